#include "commands/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "commands/image/large_buffer.hpp"
#include "commands/image/row_pipe.hpp"
#include "commands/image/sample_math.hpp"
#include "commands/platform/worker_pool.hpp"

namespace zarvo {
namespace {

constexpr float kPi = 3.14159265358979323846f;

float sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float a = x * kPi;
  return std::sin(a) / a;
}

float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// Rows decoded in one call: enough to keep lock traffic low, few enough to keep the ring small.
constexpr std::uint32_t kDecodeBatch = 8;

// The column pass: acc = sum over the taps, in order, of weight x input row. Four taps are added
// per trip through memory (still one after another, so the order of additions is unchanged), in
// blocks that keep the sums in the first-level cache while the tap rows stream past.
template <class T>
ZARVO_VECTOR_CLONES void column_pass(float* acc, const T* const* rows, const float* weights,
                                     std::uint32_t taps, std::size_t length) {
  constexpr std::size_t kBlock = 2048;
  for (std::size_t begin = 0; begin < length; begin += kBlock) {
    const std::size_t end = std::min(length, begin + kBlock);
    const T* row = rows[0];
    const float w0 = weights[0];
    for (std::size_t i = begin; i < end; ++i) acc[i] = w0 * static_cast<float>(row[i]);
    std::uint32_t k = 1;
    for (; k + 4 <= taps; k += 4) {
      const T *r0 = rows[k], *r1 = rows[k + 1], *r2 = rows[k + 2], *r3 = rows[k + 3];
      const float a = weights[k], b = weights[k + 1], c = weights[k + 2], d = weights[k + 3];
      for (std::size_t i = begin; i < end; ++i)
        acc[i] = (((acc[i] + a * static_cast<float>(r0[i])) + b * static_cast<float>(r1[i])) +
                  c * static_cast<float>(r2[i])) +
                 d * static_cast<float>(r3[i]);
    }
    for (; k < taps; ++k) {
      const T* r = rows[k];
      const float w = weights[k];
      for (std::size_t i = begin; i < end; ++i) acc[i] += w * static_cast<float>(r[i]);
    }
  }
}

// Column sums of RGB pixels are spread to four floats a pixel, so the row pass below adds whole
// pixels as one vector.
constexpr unsigned padded_channels(unsigned channels) { return channels == 3 ? 4 : channels; }

void pad_rgb(const float* in, float* out, std::size_t pixels) {
  for (std::size_t x = 0; x < pixels; ++x) {
    out[x * 4] = in[x * 3];
    out[x * 4 + 1] = in[x * 3 + 1];
    out[x * 4 + 2] = in[x * 3 + 2];
    out[x * 4 + 3] = 0.0f;
  }
}

// The row pass over one row of column sums (S floats a pixel), clamped and rounded into the sample type.
template <class T, unsigned C, unsigned S>
void row_pass(const float* in, T* out, const AxisWeights& cols) {
  const std::size_t width = cols.first.size();
  for (std::size_t j = 0; j < width; ++j) {
    const float* w = cols.weights.data() + cols.offset[j];
    const float* p = in + std::size_t{cols.first[j]} * S;
    float sum[S] = {};
    for (std::uint32_t k = 0; k < cols.count[j]; ++k, p += S)
      for (unsigned c = 0; c < S; ++c) sum[c] += w[k] * p[c];
    for (unsigned c = 0; c < C; ++c) out[j * C + c] = SampleTraits<T>::from_float(sum[c]);
  }
}

template <class T, unsigned C>
void row_to_rgba(const T* in, std::uint8_t* rgba, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, in += C, rgba += 4) {
    if constexpr (C <= 2) {
      const std::uint8_t g = SampleTraits<T>::to_u8(in[0]);
      rgba[0] = rgba[1] = rgba[2] = g;
      rgba[3] = C == 2 ? SampleTraits<T>::to_u8(in[1]) : 255;
    } else {
      rgba[0] = SampleTraits<T>::to_u8(in[0]);
      rgba[1] = SampleTraits<T>::to_u8(in[1]);
      rgba[2] = SampleTraits<T>::to_u8(in[2]);
      rgba[3] = C == 4 ? SampleTraits<T>::to_u8(in[3]) : 255;
    }
  }
}

// Streams the decoder's rows through a ring that holds only the rows still needed. The calling
// thread decodes; helpers (the shared pool's idle workers) claim result rows in order, wait until
// their source rows are in the ring, and run both passes for that row, so filtering overlaps
// decoding and no full-size frame is ever allocated. Whenever the ring is full the calling thread
// filters the rows that are ready itself, so with no idle worker at all (commands side by side)
// it does the whole job alone and no extra thread is started.
template <class T, unsigned C>
class RgbaResampler {
 public:
  RgbaResampler(ImageReader& reader, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba)
      : pool_(shared_worker_pool()),
        reader_(reader),
        in_(reader.layout()),
        out_width_(width),
        out_height_(height),
        rgba_(rgba),
        rows_(lanczos3_weights(in_.height, height, true)),
        cols_(lanczos3_weights(in_.width, width, true)),
        done_(height, 0) {}

  Status run() {
    // The calling thread is one of the cores the pool stands for.
    HelperTeam helpers(
        pool_, pool_.size() - 1, [this] { work(true); }, [this] { stop(); });
    try {
      Status reserved = success();
      {
        // Helpers touch the ring only after rows were decoded into it, so it can be sized now, for
        // the rows that many row workers keep in flight.
        std::lock_guard lock(mutex_);
        const std::uint32_t stride =
            static_cast<std::uint32_t>(std::ceil(double(in_.height) / out_height_)) + 1;
        const std::uint64_t wanted =
            std::uint64_t{rows_.max_taps} + std::uint64_t{helpers.size() + 3} * stride + 2 * kDecodeBatch;
        ring_rows_ = static_cast<std::uint32_t>(
            (std::min<std::uint64_t>(wanted, in_.height + kDecodeBatch) + kDecodeBatch - 1) / kDecodeBatch *
            kDecodeBatch);
        row_bytes_ = in_.row_bytes();
        auto ring = reserve_buffer("the resampler's rows", std::uint64_t{ring_rows_} * row_bytes_);
        if (ring)
          ring_ = std::move(*ring);
        else
          reserved = ring.failure();
      }
      if (!reserved) {
        stop();
        return reserved;
      }
      Status decoded = decode();
      if (decoded) work(false);
      helpers.join();
      return decoded;
    } catch (...) {
      // Whatever failed on this thread (an allocation, the decoder) stops the helpers before the
      // team waits for them.
      stop();
      throw;
    }
  }

 private:
  // Buffers of one row worker.
  struct Scratch {
    explicit Scratch(const RgbaResampler& r)
        : sums(std::size_t{r.in_.width} * C),
          padded(padded_channels(C) != C ? std::size_t{r.in_.width} * padded_channels(C) : 0),
          out_row(std::size_t{r.out_width_} * C),
          tap_rows(r.rows_.max_taps) {}
    std::vector<float> sums;
    std::vector<float> padded;
    std::vector<T> out_row;
    std::vector<const T*> tap_rows;
  };

  std::uint64_t needed_from() const {
    return first_incomplete_ < out_height_ ? rows_.first[first_incomplete_]
                                           : std::numeric_limits<std::uint32_t>::max();
  }

  std::uint32_t last_source_row(std::uint32_t o) const { return rows_.first[o] + rows_.count[o]; }

  Status decode() {
    std::optional<Scratch> scratch;
    for (std::uint32_t k = 0; k < in_.height; k += kDecodeBatch) {
      const std::uint32_t n = std::min(kDecodeBatch, in_.height - k);
      {
        std::unique_lock lock(mutex_);
        while (std::uint64_t{k} + n > needed_from() + ring_rows_) {
          // The ring is full: filter a row whose sources are all in it rather than wait.
          if (next_out_ < out_height_ && decoded_ >= last_source_row(next_out_)) {
            const std::uint32_t o = next_out_++;
            lock.unlock();
            if (!scratch) scratch.emplace(*this);
            filter_row(o, *scratch);
            lock.lock();
            finish_row(o);
            continue;
          }
          // A helper failed: its exception is what join() rethrows, not this text.
          if (failed_) return fail("A row worker stopped");
          freed_.wait(lock);
        }
      }
      Status status = reader_.read_rows(ring_.data() + std::size_t{k % ring_rows_} * row_bytes_, n);
      if (!status) {
        stop();
        return status;
      }
      std::lock_guard lock(mutex_);
      decoded_ = k + n;
      // Wake the workers only when the earliest of them has its rows; the others recheck then.
      if (decoded_ >= wake_at_) {
        wake_at_ = std::numeric_limits<std::uint32_t>::max();
        decoded_cv_.notify_all();
      }
    }
    return success();
  }

  // Filters result rows one after another; a helper gives its worker back, between rows, to a task
  // that waits for one (the calling thread then filters the rest).
  void work(bool helper) {
    Scratch scratch(*this);
    for (;;) {
      if (helper && pool_.task_waiting()) return;
      std::uint32_t o = 0;
      {
        std::unique_lock lock(mutex_);
        if (failed_ || next_out_ >= out_height_) return;
        o = next_out_++;
        const std::uint32_t last = last_source_row(o);
        // Every wait registers again: a wake-up meant for an earlier row clears the mark.
        while (!failed_ && decoded_ < last) {
          wake_at_ = std::min(wake_at_, last);
          decoded_cv_.wait(lock);
        }
        if (failed_) return;
      }
      filter_row(o, scratch);
      std::lock_guard lock(mutex_);
      finish_row(o);
    }
  }

  // Both passes for result row `o`, whose source rows are in the ring.
  void filter_row(std::uint32_t o, Scratch& scratch) {
    constexpr unsigned S = padded_channels(C);
    for (std::uint32_t k = 0; k < rows_.count[o]; ++k)
      scratch.tap_rows[k] = reinterpret_cast<const T*>(
          ring_.data() + std::size_t{(rows_.first[o] + k) % ring_rows_} * row_bytes_);
    column_pass(scratch.sums.data(), scratch.tap_rows.data(), rows_.weights.data() + rows_.offset[o],
                rows_.count[o], scratch.sums.size());
    if constexpr (S != C) {
      pad_rgb(scratch.sums.data(), scratch.padded.data(), in_.width);
      row_pass<T, C, S>(scratch.padded.data(), scratch.out_row.data(), cols_);
    } else {
      row_pass<T, C, S>(scratch.sums.data(), scratch.out_row.data(), cols_);
    }
    row_to_rgba<T, C>(scratch.out_row.data(), rgba_ + std::size_t{o} * out_width_ * 4, out_width_);
  }

  // The job failed: every part that waits returns.
  void stop() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    decoded_cv_.notify_all();
    freed_.notify_all();
  }

  // Marks row `o` done and frees the ring rows no unfinished row needs; called under the mutex.
  void finish_row(std::uint32_t o) {
    done_[o] = 1;
    const std::uint32_t before = first_incomplete_;
    while (first_incomplete_ < out_height_ && done_[first_incomplete_]) ++first_incomplete_;
    if (first_incomplete_ != before) freed_.notify_all();
  }

  WorkerPool& pool_;
  ImageReader& reader_;
  const PixelLayout in_;
  const std::uint32_t out_width_;
  const std::uint32_t out_height_;
  std::uint8_t* const rgba_;
  const AxisWeights rows_;
  const AxisWeights cols_;
  LargeBuffer ring_;
  std::uint32_t ring_rows_ = 0;
  std::size_t row_bytes_ = 0;

  std::mutex mutex_;
  std::condition_variable decoded_cv_;
  std::condition_variable freed_;
  std::uint32_t decoded_ = 0;
  std::uint32_t next_out_ = 0;
  std::uint32_t first_incomplete_ = 0;
  std::uint32_t wake_at_ = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint8_t> done_;
  bool failed_ = false;
};

// A picture that keeps its size is only converted, a batch of rows at a time.
template <class T, unsigned C>
Status convert_to_rgba(ImageReader& reader, std::uint8_t* rgba) {
  const PixelLayout& in = reader.layout();
  std::vector<T> rows(std::size_t{kDecodeBatch} * in.width * C);
  for (std::uint32_t y = 0; y < in.height; y += kDecodeBatch) {
    const std::uint32_t n = std::min(kDecodeBatch, in.height - y);
    if (auto status = reader.read_rows(reinterpret_cast<std::uint8_t*>(rows.data()), n); !status)
      return status;
    for (std::uint32_t i = 0; i < n; ++i)
      row_to_rgba<T, C>(rows.data() + std::size_t{i} * in.width * C,
                        rgba + (std::size_t{y} + i) * in.width * 4, in.width);
  }
  return success();
}

template <class T, unsigned C>
Status resample_typed(ImageReader& reader, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba) {
  if (reader.layout().width == width && reader.layout().height == height)
    return convert_to_rgba<T, C>(reader, rgba);
  return RgbaResampler<T, C>(reader, width, height, rgba).run();
}

template <class T>
Status resample_channels(ImageReader& reader, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba) {
  switch (reader.layout().channels) {
    case 1:
      return resample_typed<T, 1>(reader, width, height, rgba);
    case 2:
      return resample_typed<T, 2>(reader, width, height, rgba);
    case 3:
      return resample_typed<T, 3>(reader, width, height, rgba);
    default:
      return resample_typed<T, 4>(reader, width, height, rgba);
  }
}

// The grey rule: weighted sum in single precision, truncated; 16-bit grey keeps its high byte;
// float grey (0 to 1) is scaled to 0..255 and truncated, which keeps the order of levels.
struct GreyWeights {
  // For 8-bit samples each product is one of 256 values, so it is looked up; the sum is formed
  // exactly as written.
  float red[256], green[256], blue[256];
  GreyWeights() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.2126f * static_cast<float>(v);
      green[v] = 0.7152f * static_cast<float>(v);
      blue[v] = 0.0722f * static_cast<float>(v);
    }
  }
};

template <class T, unsigned C>
void row_to_grey(const T* in, std::uint8_t* grey, std::size_t width, const GreyWeights& table) {
  for (std::size_t x = 0; x < width; ++x, in += C) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      if constexpr (C >= 3) {
        const float level = (table.red[in[0]] + table.green[in[1]]) + table.blue[in[2]];
        grey[x] = static_cast<std::uint8_t>(std::min(level, 255.0f));
      } else {
        grey[x] = in[0];
      }
    } else {
      float level = static_cast<float>(in[0]);
      if constexpr (C >= 3)
        level = (0.2126f * static_cast<float>(in[0]) + 0.7152f * static_cast<float>(in[1])) +
                0.0722f * static_cast<float>(in[2]);
      if constexpr (std::is_same_v<T, std::uint16_t>)
        grey[x] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(std::min(level, 65535.0f)) >> 8);
      else
        grey[x] = static_cast<std::uint8_t>(clamp_sample(level, 0.0f, 1.0f) * 255.0f);
    }
  }
}

ZARVO_VECTOR_CLONES void add_weighted(float* acc, const std::uint8_t* grey, float w, std::size_t length) {
  for (std::size_t x = 0; x < length; ++x) acc[x] += w * static_cast<float>(grey[x]);
}

template <class T, unsigned C>
Outcome<std::array<std::uint8_t, 72>> grey_grid_typed(ImageReader& reader) {
  constexpr std::uint32_t kColumns = 9, kRows = 8;
  const PixelLayout& in = reader.layout();
  const AxisWeights rows = lanczos3_weights(in.height, kRows, false);
  const AxisWeights cols = lanczos3_weights(in.width, kColumns, false);
  const GreyWeights table;

  // Each decoded row is added at once into the result rows whose taps include it, so only eight
  // rows of sums are kept, never the full grey picture; the decoder runs ahead on an idle worker.
  std::vector<float> sums(std::size_t{kRows} * in.width, 0.0f);
  std::vector<std::uint8_t> grey(in.width);
  const std::size_t row_bytes = in.row_bytes();
  Status piped = pipe_rows(
      in.height, row_bytes, 16,
      [&](std::uint8_t* out, std::uint32_t, std::uint32_t count) { return reader.read_rows(out, count); },
      [&](const std::uint8_t* batch, std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint32_t k = first + i;
          row_to_grey<T, C>(reinterpret_cast<const T*>(batch + i * row_bytes), grey.data(), in.width, table);
          for (std::uint32_t o = 0; o < kRows; ++o) {
            if (k < rows.first[o] || k >= rows.first[o] + rows.count[o]) continue;
            add_weighted(sums.data() + std::size_t{o} * in.width, grey.data(),
                         rows.weights[rows.offset[o] + (k - rows.first[o])], in.width);
          }
        }
        return success();
      });
  if (!piped) return piped.failure();

  std::vector<std::uint8_t> reduced(std::size_t{kRows} * in.width);
  for (std::uint32_t o = 0; o < kRows; ++o)
    for (std::uint32_t x = 0; x < in.width; ++x)
      reduced[std::size_t{o} * in.width + x] =
          SampleTraits<std::uint8_t>::from_float(sums[std::size_t{o} * in.width + x] / rows.sums[o]);

  std::array<std::uint8_t, 72> grid{};
  for (std::uint32_t o = 0; o < kRows; ++o) {
    const std::uint8_t* row = reduced.data() + std::size_t{o} * in.width;
    for (std::uint32_t j = 0; j < kColumns; ++j) {
      const float* w = cols.weights.data() + cols.offset[j];
      float sum = 0.0f;
      for (std::uint32_t k = 0; k < cols.count[j]; ++k)
        sum += w[k] * static_cast<float>(row[cols.first[j] + k]);
      grid[o * kColumns + j] = SampleTraits<std::uint8_t>::from_float(sum / cols.sums[j]);
    }
  }
  return grid;
}

template <class T>
Outcome<std::array<std::uint8_t, 72>> grey_grid_channels(ImageReader& reader) {
  switch (reader.layout().channels) {
    case 1:
      return grey_grid_typed<T, 1>(reader);
    case 2:
      return grey_grid_typed<T, 2>(reader);
    case 3:
      return grey_grid_typed<T, 3>(reader);
    default:
      return grey_grid_typed<T, 4>(reader);
  }
}

}  // namespace

AxisWeights lanczos3_weights(std::uint32_t in_size, std::uint32_t out_size, bool normalise) {
  AxisWeights axis;
  axis.first.resize(out_size);
  axis.count.resize(out_size);
  axis.offset.resize(out_size);
  axis.sums.resize(out_size);
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  const float scale = std::max(ratio, 1.0f);
  const float support = 3.0f * scale;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    axis.offset[o] = static_cast<std::uint32_t>(axis.weights.size());
    if (in_size == out_size) {
      // An axis that keeps its size is copied: the kernel is 1 at 0 and 0 at every other whole
      // offset, which single-precision sine would only approximate.
      axis.first[o] = o;
      axis.count[o] = 1;
      axis.weights.push_back(1.0f);
      axis.sums[o] = 1.0f;
      axis.max_taps = 1;
      continue;
    }
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto last_index = static_cast<std::int64_t>(in_size) - 1;
    const std::int64_t left =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0, last_index);
    const std::int64_t right =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1, in_size);
    const float sample_centre = centre - 0.5f;
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = lanczos3((static_cast<float>(i) - sample_centre) / scale);
      axis.weights.push_back(w);
      sum += w;
    }
    if (normalise)
      for (std::size_t i = axis.offset[o]; i < axis.weights.size(); ++i) axis.weights[i] /= sum;
    axis.first[o] = static_cast<std::uint32_t>(left);
    axis.count[o] = static_cast<std::uint32_t>(right - left);
    axis.sums[o] = normalise ? 1.0f : sum;
    axis.max_taps = std::max(axis.max_taps, axis.count[o]);
  }
  return axis;
}

Status resample_to_rgba(ImageReader& reader, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba) {
  switch (reader.layout().sample) {
    case SampleType::u8:
      return resample_channels<std::uint8_t>(reader, width, height, rgba);
    case SampleType::u16:
      return resample_channels<std::uint16_t>(reader, width, height, rgba);
    case SampleType::f32:
      return resample_channels<float>(reader, width, height, rgba);
  }
  return fail("unknown sample type");
}

Outcome<std::array<std::uint8_t, 72>> reduce_to_grey_grid(ImageReader& reader) {
  // A picture without pixels has no brightness pattern: a uniform grid.
  if (reader.layout().width == 0 || reader.layout().height == 0) return std::array<std::uint8_t, 72>{};
  switch (reader.layout().sample) {
    case SampleType::u8:
      return grey_grid_channels<std::uint8_t>(reader);
    case SampleType::u16:
      return grey_grid_channels<std::uint16_t>(reader);
    case SampleType::f32:
      return grey_grid_channels<float>(reader);
  }
  return fail("unknown sample type");
}

}  // namespace zarvo
