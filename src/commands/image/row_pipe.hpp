#pragma once
// Two-stage row pipeline: a helper produces batches of rows (decoding) while the calling thread
// consumes the batches before them (filtering, encoding), in order, through a few reused buffers.
// The decoders are single-threaded, so this is how their work overlaps the rest. The helper is an
// idle worker of the shared pool; when every worker is busy (commands side by side), the calling
// thread produces and consumes each batch in turn, which gives the same rows in the same order.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "commands/image/large_buffer.hpp"
#include "commands/outcome.hpp"
#include "commands/platform/worker_pool.hpp"

namespace zarvo {

// produce(rows, first_row, count) and consume(rows, first_row, count) each return a Status; the
// first failure stops both stages and is returned.
template <class Produce, class Consume>
Status pipe_rows(std::uint32_t total_rows, std::size_t row_bytes, std::uint32_t batch_rows, Produce&& produce,
                 Consume&& consume) {
  constexpr unsigned kDepth = 4;
  batch_rows = std::max<std::uint32_t>(batch_rows, 1);
  LargeBuffer buffers(std::max<std::size_t>(row_bytes * batch_rows * kDepth, 1));
  if (buffers.empty()) return fail("Memory limit exceeded");
  const std::uint32_t batches = (total_rows + batch_rows - 1) / batch_rows;
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t produced = 0, consumed = 0;
  bool stop = false;
  Status producer_status = success();

  const auto slot = [&](std::uint32_t batch) {
    return buffers.data() + (batch % kDepth) * row_bytes * batch_rows;
  };
  const auto rows_in = [&](std::uint32_t batch) {
    return std::min(batch_rows, total_rows - batch * batch_rows);
  };

  const auto produce_all = [&] {
    for (std::uint32_t b = 0; b < batches; ++b) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || b < consumed + kDepth; });
        if (stop) return;
      }
      Status status = produce(slot(b), b * batch_rows, rows_in(b));
      std::lock_guard lock(mutex);
      if (!status) {
        producer_status = std::move(status);
        stop = true;
      } else {
        produced = b + 1;
      }
      changed.notify_all();
      if (stop) return;
    }
  };
  HelperTeam producer(shared_worker_pool(), 1, produce_all);
  if (producer.size() == 0) {
    for (std::uint32_t b = 0; b < batches; ++b) {
      if (Status status = produce(slot(b), b * batch_rows, rows_in(b)); !status) return status;
      if (Status status = consume(slot(b), b * batch_rows, rows_in(b)); !status) return status;
    }
    return success();
  }

  Status result = success();
  for (std::uint32_t b = 0; b < batches; ++b) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stop || b < produced; });
      if (b >= produced) break;  // the producer failed
    }
    Status status = consume(slot(b), b * batch_rows, rows_in(b));
    std::lock_guard lock(mutex);
    if (!status) {
      result = std::move(status);
      stop = true;
      changed.notify_all();
      break;
    }
    consumed = b + 1;
    changed.notify_all();
  }
  producer.join();
  if (!producer_status) return producer_status;
  return result;
}

}  // namespace zarvo
