// A source replaced by a FIFO between the path check and the reading must neither block a command
// nor be read in place of the file: every command opens its source once, without blocking, and
// reads only through that descriptor. A thread swaps the path between a photo and a FIFO with
// nothing at its other end while the commands run; the child running them is ended after a
// bound that only a stuck command reaches.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/image/decode.hpp"
#include "commands/upload_file_to_signed_url.hpp"
#include "unit/commands/hostile_images.hpp"
#include "unit/temp_dir.hpp"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kBoundSeconds = 20;
constexpr int kRounds = 150;

template <class T>
bool answered(const Outcome<T>& outcome) {
  return outcome.ok() || !outcome.error().empty();
}

// Runs `body` in a child ended after kBoundSeconds; its exit status, or 128 plus the signal.
int run_bounded(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(kBoundSeconds);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the commands call after the path check, given the path as it is once the swap happened.
TEST(SourceSwap, EveryReaderRefusesAFifoWithoutWaitingForAWriter) {
  fixtures::TempDir dir("source-fifo");
  const struct {
    const char* name;
    std::function<std::string(const fs::path&)> read;
  } readers[] = {
      {"x.jpg", [](const fs::path& p) { return open_image(p).error(); }},
      {"x.png", [](const fs::path& p) { return open_image(p).error(); }},
      {"x.tif", [](const fs::path& p) { return open_image(p).error(); }},
      {"x.webp", [](const fs::path& p) { return open_image(p).error(); }},
      {"x.webp", [](const fs::path& p) { return probe_image_size(p).error(); }},
      {"x.jpg", [](const fs::path& p) { return probe_image_size(p).error(); }},
      {"x.nef", [](const fs::path& p) { return open_image(p).error(); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    const fs::path fifo = dir.path() / reader.name;
    if (!fs::exists(fifo)) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    EXPECT_EQ(run_bounded([&] { return reader.read(fifo) == "Not a regular file" ? 0 : 1; }), 0)
        << "1: another answer, 142: it waited for a writer";
  }
}

TEST(SourceSwap, AFifoSwappedInAfterTheCheckBlocksNoCommand) {
  fixtures::TempDir dir("source-swap");
  const fs::path photo = dir.path() / "photo.jpg";
  const fs::path original = dir.path() / "original.jpg";
  const hostile::Bytes jpeg = hostile::jpeg_claiming(64, 64);
  std::ofstream(original, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  fs::copy_file(original, photo);

  const int status = run_bounded([&] {
    std::atomic<bool> done = false;
    std::thread swapper([&] {
      const fs::path spare = dir.path() / "spare";
      for (bool fifo = true; !done; fifo = !fifo) {
        if (fifo) {
          if (mkfifo(spare.c_str(), 0600) != 0) _exit(20);
        } else {
          fs::copy_file(original, spare, fs::copy_options::overwrite_existing);
        }
        std::rename(spare.c_str(), photo.c_str());
      }
    });
    const std::string path = photo.native();
    const std::function<bool()> commands[] = {
        [&] { return answered(generate_webp(path, 32, 80)); },
        [&] { return answered(compute_phash(path)); },
        [&] { return answered(extract_exif(path)); },
        [&] { return answered(upload_file_to_signed_url(path, "http://127.0.0.1:9/", "{}")); },
    };
    bool all_answered = true;
    for (int round = 0; round < kRounds; ++round)
      for (const auto& command : commands) all_answered = command() && all_answered;
    done = true;
    swapper.join();
    return all_answered ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "1: a command answered with an empty error, 142: a command did not finish";
}

}  // namespace
}  // namespace zarvo
