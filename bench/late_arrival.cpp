// A quick command that arrives while a large decode runs, through the program's own scheduler on
// the shared pool: compute_phash of SMALL alone, then submitted 400 ms after generate_webp of
// LARGE. Prints the hash's latency (submission to answer) for both, medians of RUNS runs. With
// PHOTO (a large JPEG), also a small generate_webp of SMALL submitted 100 ms after 80 display
// copies of PHOTO, once with the copies as the scheduler's display work and once with them posted
// straight to the pool as plain tasks ahead of the command (what the scheduler's ranks spare it),
// and how long the 80 copies took. With HEAVY files (JPEGs that take seconds to decode each), also
// a small generate_webp submitted 100 ms after one display copy of each.
//   zarvo-bench-late-arrival LARGE SMALL [RUNS] [PHOTO [HEAVY...]]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "shell/scheduler/command_scheduler.hpp"
#include "shell/serving/local_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class Answers {
 public:
  void arrived() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  void wait_for(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int kCopies = 80;
constexpr std::string_view kOrigin = "zarvo://localhost";
// The results card asks for copies of this short side.
constexpr std::uint32_t kShortSide = 300;

zarvo::LocalFileRequest display_request(const std::string& photo) {
  return {"/" + photo, std::nullopt, "GET", "shortSide=" + std::to_string(kShortSide)};
}

// The display work of one copy of `photo`, as the window hands it to the scheduler; each copy
// made or dropped counts in `copies`. Nothing when the file cannot be served.
std::optional<zarvo::CommandScheduler::DisplayWork> display_copy_work(const std::string& photo,
                                                                      Answers& copies) {
  zarvo::LocalFileScope scope;
  scope.allow(photo);
  const zarvo::LocalFileRequest request = display_request(photo);
  const auto found = zarvo::find_local_file(request, scope, kOrigin);
  const auto* target = std::get_if<zarvo::LocalFileTarget>(&found);
  if (target == nullptr) {
    std::fprintf(stderr, "bench: %s cannot be served\n", photo.c_str());
    return std::nullopt;
  }
  return zarvo::CommandScheduler::DisplayWork{
      [target = *target] { return zarvo::display_copy_memory(target, kShortSide); }, [] { return false; },
      [&copies, request, target = *target] {
        const zarvo::LocalFileAnswer answer = zarvo::open_local_file(request, target, kOrigin);
        if (answer.head.content_type != "image/jpeg") std::fprintf(stderr, "bench: a copy failed\n");
        copies.arrived();
      },
      [&copies] { copies.arrived(); }};
}

// A small generate_webp of `small` submitted now: how long until it was answered.
template <class Submit>
double small_command_latency(const Submit& submit, const std::string& small) {
  Answers command;
  const Clock::time_point submitted = Clock::now();
  Clock::time_point answered;
  submit("generate_webp", "{\"path\":\"" + small + "\",\"maxEdge\":256,\"quality\":62}", [&] {
    answered = Clock::now();
    command.arrived();
  });
  command.wait_for(1);
  return milliseconds(answered - submitted);
}

// 80 display copies of `photo`, then 100 ms later a small generate_webp; as display work and
// posted straight to the pool.
template <class Submit>
void display_copies_beside_a_command(zarvo::CommandScheduler& scheduler, const Submit& submit,
                                     const std::string& photo, const std::string& small) {
  for (const bool as_display_work : {true, false}) {
    Answers copies;
    const std::optional<zarvo::CommandScheduler::DisplayWork> work = display_copy_work(photo, copies);
    if (!work) return;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kCopies; ++i) {
      if (as_display_work)
        scheduler.submit_display(*work);
      else
        zarvo::shared_worker_pool().post(work->run);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double latency = small_command_latency(submit, small);
    copies.wait_for(kCopies);
    std::printf("generate_webp 100 ms into %d copies, %s: %8.1f ms (copies took %.1f s)\n", kCopies,
                as_display_work ? "as display work" : "on the pool    ", latency,
                milliseconds(Clock::now() - start) / 1000);
  }
}

// One display copy of each heavy picture, then 100 ms later a small generate_webp.
template <class Submit>
void heavy_copies_beside_a_command(zarvo::CommandScheduler& scheduler, const Submit& submit,
                                   const std::vector<std::string>& heavy, const std::string& small) {
  Answers copies;
  const Clock::time_point start = Clock::now();
  for (const std::string& photo : heavy) {
    std::optional<zarvo::CommandScheduler::DisplayWork> work = display_copy_work(photo, copies);
    if (!work) return;
    scheduler.submit_display(std::move(*work));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double latency = small_command_latency(submit, small);
  copies.wait_for(static_cast<int>(heavy.size()));
  std::printf("generate_webp 100 ms into %zu heavy copies:  %8.1f ms (copies took %.1f s)\n", heavy.size(),
              latency, milliseconds(Clock::now() - start) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zarvo-bench-late-arrival LARGE SMALL [RUNS] [PHOTO [HEAVY...]]\n");
    return 64;
  }
  const std::string large = argv[1], small = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // The answers are taken on the thread that gives them: this bench has no main loop to wait for.
  zarvo::CommandScheduler scheduler(zarvo::prepare_command, [](std::function<void()> task) { task(); });
  const auto submit = [&](const char* name, const std::string& json, std::function<void()> done) {
    scheduler.submit(
        {name, zarvo::JsonBody{json}}, [done = std::move(done)](std::optional<zarvo::CommandAnswer> answer) {
          if (!answer || !answer->ok)
            std::fprintf(stderr, "bench: a command failed: %s\n", answer ? answer->json.c_str() : "declined");
          done();
        });
  };
  const std::string hash = "{\"path\":\"" + small + "\"}";
  const std::string proxy = "{\"path\":\"" + large + "\",\"maxEdge\":1080,\"quality\":62}";

  std::vector<double> alone, late, decode;
  for (int run = 0; run <= runs; ++run) {  // the first round warms the file cache and is not counted
    Answers answers;
    Clock::time_point answered;
    Clock::time_point start = Clock::now();
    submit("compute_phash", hash, [&] {
      answered = Clock::now();
      answers.arrived();
    });
    answers.wait_for(1);
    const double hash_alone = milliseconds(answered - start);

    Clock::time_point proxy_answered;
    const Clock::time_point proxy_start = Clock::now();
    submit("generate_webp", proxy, [&] {
      proxy_answered = Clock::now();
      answers.arrived();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    start = Clock::now();
    submit("compute_phash", hash, [&] {
      answered = Clock::now();
      answers.arrived();
    });
    answers.wait_for(3);
    if (run == 0) continue;
    alone.push_back(hash_alone);
    late.push_back(milliseconds(answered - start));
    decode.push_back(milliseconds(proxy_answered - proxy_start));
  }
  std::printf("compute_phash alone:                    %8.1f ms\n", median(alone));
  std::printf("compute_phash 400 ms into generate_webp: %8.1f ms\n", median(late));
  std::printf("generate_webp of the large picture:     %8.1f ms\n", median(decode));
  if (argc > 4) display_copies_beside_a_command(scheduler, submit, argv[4], small);
  if (argc > 5) heavy_copies_beside_a_command(scheduler, submit, {argv + 5, argv + argc}, small);
  return 0;
}
