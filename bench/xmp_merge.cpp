// The sidecar merge on large packets: the program's develop settings merged into a sidecar of
// 40,000 distinct properties and into one of 1 MiB. For each, the median wall time of RUNS merges
// and the peak memory one merge adds to the process (each case in a child process of its own, so
// the high-water mark is that case's).
//   zarvo-bench-xmp-merge [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/metadata/xmp_merge.hpp"
#include "commands/params/lightroom_params.hpp"
#include "commands/write_xmp.hpp"

namespace {

// A packet of distinct simple properties in a namespace of its own, as a tool that keeps its
// whole catalogue in the sidecar writes it: `count` of them, or as many as fill `bytes`.
std::string packet_of_properties(std::size_t count, std::size_t bytes) {
  std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\" xmlns:cat=\"http://example.com/catalogue/1.0/\">\n";
  const std::string end = "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>";
  for (std::size_t i = 0; i < count || packet.size() + end.size() < bytes; ++i) {
    const std::string property = fmt::format("   <cat:Entry{0}>value of entry {0}</cat:Entry{0}>\n", i);
    if (count == 0 && packet.size() + property.size() + end.size() > bytes) break;
    packet += property;
  }
  return packet + end;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs in a child: prints the case's size, median time and the peak memory one merge added.
void measure(const char* label, const std::string& existing, int runs) {
  zarvo::LightroomParams params;
  params.white_balance.mode = "as_shot";
  const std::string ours = zarvo::build_xmp_document("/photos/IMG_0001.CR3", params);
  const std::vector<std::string> owned = zarvo::camera_raw_properties(ours);
  const long before = peak_kib();
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto merged = zarvo::merge_xmp(existing, ours, owned);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!merged) {
      std::fprintf(stderr, "bench: the merge failed: %s\n", merged.error().c_str());
      std::exit(1);
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-22s %9zu bytes  median %9.1f ms  peak +%7.1f MiB\n", label, existing.size(),
              ms[ms.size() / 2], static_cast<double>(peak_kib() - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const struct {
    const char* label;
    std::size_t count, bytes;
  } cases[] = {{"40,000 properties", 40000, 0}, {"1 MiB sidecar", 0, std::size_t{1} << 20}};
  for (const auto& c : cases) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      measure(c.label, packet_of_properties(c.count, c.bytes), runs);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 1;
  }
  return 0;
}
