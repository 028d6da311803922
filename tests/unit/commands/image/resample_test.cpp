#include "commands/image/resample.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/image/row_pipe.hpp"
#include "commands/platform/worker_pool.hpp"

// Out of memory is made to happen in one chosen place: the allocations of one size fail on the
// thread that runs the job only, or on every other thread only.
namespace {

std::atomic<std::size_t> failing_size{0};
std::atomic<bool> fail_on_caller{false};
std::atomic<std::thread::id> caller;

}  // namespace

// ThreadSanitizer keeps operator new to itself: under it, the cases that need a failing
// allocation are left out.
#if defined(__SANITIZE_THREAD__)
#define ZARVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARVO_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZARVO_THREAD_SANITIZER
constexpr bool kAllocationsCanFail = false;
#else
constexpr bool kAllocationsCanFail = true;

void* operator new(std::size_t size) {
  if (size == failing_size.load(std::memory_order_relaxed) &&
      (std::this_thread::get_id() == caller.load(std::memory_order_relaxed)) == fail_on_caller.load())
    throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The pair is replaced together; GCC cannot tell that the replaced new is the one behind `free`.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace zarvo {
namespace {

// Serves rows from memory, as a decoder would; can fail at a chosen row.
class MemoryReader final : public ImageReader {
 public:
  MemoryReader(PixelLayout layout, std::vector<std::uint8_t> bytes, std::uint32_t fail_at = UINT32_MAX)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {
    layout_ = layout;
  }
  Status read_rows(std::uint8_t* out, std::uint32_t count) override {
    if (next_ + count > fail_at_) return fail("Format error decoding Jpeg: broken");
    std::memcpy(out, bytes_.data() + next_ * layout_.row_bytes(), count * layout_.row_bytes());
    next_ += count;
    return success();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t next_ = 0;
  std::uint32_t fail_at_;
};

template <class T>
std::vector<std::uint8_t> to_bytes(const std::vector<T>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

template <class T>
std::vector<std::uint8_t> resample(PixelLayout layout, const std::vector<T>& samples, std::uint32_t width,
                                   std::uint32_t height) {
  MemoryReader reader(layout, to_bytes(samples));
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  Status status = resample_to_rgba(reader, width, height, rgba.data());
  EXPECT_TRUE(status.ok()) << status.error();
  return rgba;
}

TEST(LanczosWeightsTest, NormalisedWeightsSumToOneAndTheSupportWidensWithTheReduction) {
  const AxisWeights shrink = lanczos3_weights(6000, 1080, true);
  for (std::size_t o = 0; o < 1080; ++o) {
    const float* w = shrink.weights.data() + shrink.offset[o];
    EXPECT_NEAR(std::accumulate(w, w + shrink.count[o], 0.0), 1.0, 1e-5);
  }
  // Three source pixels on each side, times the factor 6000 / 1080.
  EXPECT_EQ(shrink.max_taps, 35u);
  // Enlarging keeps the support at three pixels on each side.
  EXPECT_LE(lanczos3_weights(1, 9, false).max_taps, 1u);
  EXPECT_LE(lanczos3_weights(100, 300, true).max_taps, 7u);
}

// The streaming, threaded resampler must give exactly what a plain full-frame separable filter
// with the same weights gives: columns first into a float picture, then rows.
template <class T>
void expect_matches_full_frame_filter(std::uint32_t channels, std::uint32_t in_w, std::uint32_t in_h,
                                      std::uint32_t out_w, std::uint32_t out_h, float max_value) {
  std::mt19937 random(7);
  std::vector<T> samples(std::size_t{in_w} * in_h * channels);
  for (T& s : samples) s = static_cast<T>(std::uniform_real_distribution<float>(0, max_value)(random));
  PixelLayout layout{in_w, in_h, channels,
                     std::is_same_v<T, std::uint8_t>    ? SampleType::u8
                     : std::is_same_v<T, std::uint16_t> ? SampleType::u16
                                                        : SampleType::f32};
  const std::vector<std::uint8_t> streamed = resample(layout, samples, out_w, out_h);

  const AxisWeights rows = lanczos3_weights(in_h, out_h, true), cols = lanczos3_weights(in_w, out_w, true);
  std::vector<float> columns(std::size_t{in_w} * out_h * channels);
  for (std::uint32_t o = 0; o < out_h; ++o)
    for (std::size_t i = 0; i < std::size_t{in_w} * channels; ++i) {
      float sum = 0;
      for (std::uint32_t k = 0; k < rows.count[o]; ++k)
        sum += rows.weights[rows.offset[o] + k] *
               static_cast<float>(samples[(rows.first[o] + k) * std::size_t{in_w} * channels + i]);
      columns[o * std::size_t{in_w} * channels + i] = sum;
    }
  for (std::uint32_t y = 0; y < out_h; ++y)
    for (std::uint32_t x = 0; x < out_w; ++x)
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::uint32_t k = 0; k < cols.count[x]; ++k)
          sum += cols.weights[cols.offset[x] + k] *
                 columns[(std::size_t{y} * in_w + cols.first[x] + k) * channels + c];
        const float clamped = std::min(std::max(sum, 0.0f), max_value);
        float value = std::is_same_v<T, float> ? clamped * 255.0f : std::round(clamped);
        if (std::is_same_v<T, std::uint16_t>) value = std::floor((value + 128) / 257);
        const auto expected = static_cast<int>(std::is_same_v<T, std::uint16_t> ? value : std::round(value));
        const std::size_t at = (std::size_t{y} * out_w + x) * 4 + (channels <= 2 && c == 1 ? 3 : c);
        ASSERT_EQ(streamed[at], expected) << x << "," << y << " channel " << c;
      }
}

TEST(ResampleTest, StreamingMatchesAFullFrameFilterForEveryDepth) {
  // Tall sources make the ring of source rows wrap many times.
  expect_matches_full_frame_filter<std::uint8_t>(3, 37, 3001, 11, 900, 255.0f);
  expect_matches_full_frame_filter<std::uint16_t>(4, 23, 1200, 9, 77, 65535.0f);
  expect_matches_full_frame_filter<float>(1, 40, 500, 40, 61, 1.0f);
}

TEST(ResampleTest, AConstantPictureStaysConstantAndColourIsNotPremultiplied) {
  // Colour (200, 100, 50) under alpha that varies from 0 to 255: a premultiplying filter would
  // darken the colour next to the transparent pixels.
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < 90; ++y)
    for (std::uint32_t x = 0; x < 120; ++x)
      rgba.insert(rgba.end(), {200, 100, 50, static_cast<std::uint8_t>((x * 37 + y) % 256)});
  const std::vector<std::uint8_t> out = resample(PixelLayout{120, 90, 4, SampleType::u8}, rgba, 31, 23);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i], 200);
    ASSERT_EQ(out[i + 1], 100);
    ASSERT_EQ(out[i + 2], 50);
  }

  // Deeper samples reach 8 bits at the nearest level; grey fills R, G and B; no alpha gives 255.
  const std::vector<std::uint16_t> grey16(200 * 150, 0x8080);
  const std::vector<std::uint8_t> mid_grey =
      resample(PixelLayout{200, 150, 1, SampleType::u16}, grey16, 7, 5);
  for (std::size_t i = 0; i < mid_grey.size(); i += 4)
    ASSERT_THAT(std::vector<int>(mid_grey.begin() + i, mid_grey.begin() + i + 4),
                ::testing::ElementsAre(128, 128, 128, 255));
  const std::vector<float> light(64 * 64 * 3, 0.6f);
  EXPECT_THAT(resample(PixelLayout{64, 64, 3, SampleType::f32}, light, 10, 10),
              ::testing::Each(::testing::AnyOf(153, 255)));
}

TEST(ResampleTest, ADecoderFailureStopsTheWorkersAndIsReturned) {
  MemoryReader reader(PixelLayout{50, 4000, 3, SampleType::u8}, std::vector<std::uint8_t>(50 * 4000 * 3),
                      2500);
  std::vector<std::uint8_t> rgba(10 * 800 * 4);
  Status status = resample_to_rgba(reader, 10, 800, rgba.data());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Format error decoding Jpeg: broken");
}

// Keeps every worker of the shared pool busy until it goes out of scope, as commands side by
// side do, so the resampler finds no idle worker to lend.
class BusyPool {
 public:
  BusyPool() : workers_(shared_worker_pool().size()) {
    for (unsigned i = 0; i < workers_; ++i)
      shared_worker_pool().post([this] {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        ++returned_;
        changed_.notify_all();
      });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_ == workers_; });
  }
  ~BusyPool() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return returned_ == workers_; });
  }

 private:
  const unsigned workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned started_ = 0, returned_ = 0;
  bool released_ = false;
};

TEST(ResampleTest, WithEveryWorkerBusyTheCallingThreadAloneGivesTheSameRows) {
  BusyPool busy;
  expect_matches_full_frame_filter<std::uint8_t>(3, 37, 3001, 11, 900, 255.0f);
  expect_matches_full_frame_filter<std::uint16_t>(2, 64, 40, 200, 7, 65535.0f);
  MemoryReader broken(PixelLayout{50, 4000, 3, SampleType::u8}, std::vector<std::uint8_t>(50 * 4000 * 3),
                      2500);
  std::vector<std::uint8_t> rgba(10 * 800 * 4);
  EXPECT_EQ(resample_to_rgba(broken, 10, 800, rgba.data()).error(), "Format error decoding Jpeg: broken");
}

TEST(ResampleTest, TheGreyGridIsTheSameWhetherTheDecoderRunsAheadOrNot) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> samples(std::size_t{300} * 700 * 3);
  for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>(random());
  const PixelLayout layout{300, 700, 3, SampleType::u8};
  MemoryReader ahead(layout, samples);
  const auto with_helper = reduce_to_grey_grid(ahead);
  ASSERT_TRUE(with_helper.ok());
  BusyPool busy;
  MemoryReader alone(layout, samples);
  const auto serial = reduce_to_grey_grid(alone);
  ASSERT_TRUE(serial.ok());
  EXPECT_EQ(*with_helper, *serial);
  MemoryReader broken(layout, samples, 350);
  EXPECT_EQ(reduce_to_grey_grid(broken).error(), "Format error decoding Jpeg: broken");
}

using namespace std::chrono_literals;

// 1000 RGB pixels a row: a row worker's column sums take 12,000 bytes, which nothing else here does.
constexpr PixelLayout kPicture{1000, 4000, 3, SampleType::u8};
constexpr std::size_t kRowWorkerSums = 1000 * 3 * sizeof(float);

void resample_failing_on(bool on_caller) {
  // The helpers are whichever workers are idle when the job starts: a worker that is only just
  // back from the last case may be missed, so the job is run until it throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    MemoryReader reader(kPicture, std::vector<std::uint8_t>(kPicture.row_bytes() * kPicture.height, 77));
    std::vector<std::uint8_t> rgba(std::size_t{90} * 360 * 4);
    fail_on_caller = on_caller;
    failing_size = kRowWorkerSums;
    const Status status = resample_to_rgba(reader, 90, 360, rgba.data());
    failing_size = 0;
    ASSERT_TRUE(status.ok()) << status.error();
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no helper ever ran";
}

void pipe_throwing_in(bool producer) {
  const auto breaks = [](std::uint32_t first) {
    if (first >= 80) throw std::runtime_error("stage broke at row " + std::to_string(first));
  };
  const Status status = pipe_rows(
      200, 64, 8,
      [&](std::uint8_t* batch, std::uint32_t first, std::uint32_t count) {
        if (producer) breaks(first);
        std::memset(batch, 1, std::size_t{count} * 64);
        return success();
      },
      [&](const std::uint8_t*, std::uint32_t first, std::uint32_t) {
        if (!producer) breaks(first);
        return success();
      });
  ADD_FAILURE() << "the pipe returned " << (status ? "its rows" : status.error());
}

// True when every worker of the shared pool takes a task within the time limit. The tasks hold
// what they share, since a worker that never came leaves the others waiting after this returns.
bool every_worker_returns() {
  WorkerPool& pool = shared_worker_pool();
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned arrived = 0;
  };
  const auto meeting = std::make_shared<Meeting>();
  const unsigned workers = pool.size();
  for (unsigned i = 0; i < workers; ++i)
    pool.post([meeting, workers] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->changed.notify_all();
      meeting->changed.wait(lock, [&] { return meeting->arrived == workers; });
    });
  std::unique_lock lock(meeting->mutex);
  return meeting->changed.wait_for(lock, 60s, [&] { return meeting->arrived == workers; });
}

// A failure in any part of a job shared with the pool's helpers ends on the calling thread, and
// every helper returns its worker.
TEST(ResampleTest, EveryPartThatFailsEndsOnTheCallerAndNoThreadIsLeftWaiting) {
  if (shared_worker_pool().size() < 2) GTEST_SKIP() << "one core: the pool lends no helper";
  struct Case {
    const char* where;
    std::function<void()> run;
    std::string error;
    bool fails_an_allocation = false;
  };
  const Case cases[] = {
      {"a resampler helper runs out of memory", [] { resample_failing_on(false); }, "std::bad_alloc", true},
      {"the resampler's calling thread runs out of memory", [] { resample_failing_on(true); },
       "std::bad_alloc", true},
      {"the pipe's producer throws", [] { pipe_throwing_in(true); }, "stage broke at row 80"},
      {"the pipe's consumer throws", [] { pipe_throwing_in(false); }, "stage broke at row 80"},
  };
  for (const Case& c : cases) {
    if (c.fails_an_allocation && !kAllocationsCanFail) continue;
    SCOPED_TRACE(c.where);
    std::packaged_task<std::string()> job([&c] {
      caller = std::this_thread::get_id();
      try {
        c.run();
      } catch (const std::exception& error) {
        failing_size = 0;
        return std::string(error.what());
      }
      failing_size = 0;
      return std::string("nothing thrown");
    });
    std::future<std::string> thrown = job.get_future();
    std::thread runner(std::move(job));
    if (thrown.wait_for(60s) != std::future_status::ready) {
      // A job that never returns: fail now instead of blocking the whole test run.
      std::fprintf(stderr, "%s: the job never returned\n", c.where);
      std::_Exit(1);
    }
    runner.join();
    EXPECT_EQ(thrown.get(), c.error);
    ASSERT_TRUE(every_worker_returns());
  }
}

}  // namespace
}  // namespace zarvo
