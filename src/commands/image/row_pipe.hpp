#pragma once
// Two-stage row pipeline: a helper produces batches of rows (decoding) while the calling thread
// consumes the batches before them (filtering, encoding), in order, through a few reused buffers.
// The decoders are single-threaded, so this is how their work overlaps the rest. The helper is an
// idle worker of the shared pool; when every worker is busy (commands side by side), the calling
// thread produces and consumes each batch in turn, which gives the same rows in the same order;
// so it does, from that batch on, when the helper gives its worker back to a task that waits.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "commands/image/reader_support.hpp"
#include "commands/outcome.hpp"
#include "commands/platform/worker_pool.hpp"

namespace zarvo {

// produce(rows, first_row, count) and consume(rows, first_row, count) each return a Status; the
// first failure stops both stages and is returned. What either stage throws stops the other and
// is rethrown on the calling thread.
template <class Produce, class Consume>
Status pipe_rows(std::uint32_t total_rows, std::size_t row_bytes, std::uint32_t batch_rows, Produce&& produce,
                 Consume&& consume) {
  constexpr unsigned kDepth = 4;
  batch_rows = std::max<std::uint32_t>(batch_rows, 1);
  auto reserved =
      reserve_buffer("the rows between the stages", std::uint64_t{row_bytes} * batch_rows * kDepth);
  if (!reserved) return reserved.failure();
  const LargeBuffer buffers = std::move(*reserved);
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

  // The helper produces until every batch is made, the job fails, or the pool wants its worker
  // back (the calling thread then produces the batches it left).
  WorkerPool& pool = shared_worker_pool();
  bool producer_left = false;
  const auto produce_all = [&] {
    for (std::uint32_t b = 0; b < batches; ++b) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || b < consumed + kDepth; });
        if (stop) return;
      }
      if (pool.task_waiting()) {
        std::lock_guard lock(mutex);
        producer_left = true;
        changed.notify_all();
        return;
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
  const auto stop_all = [&] {
    std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  };
  HelperTeam producer(pool, 1, produce_all, stop_all);

  try {
    Status result = success();
    for (std::uint32_t b = 0; b < batches; ++b) {
      bool produce_here = producer.size() == 0;
      if (!produce_here) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || b < produced || producer_left; });
        if (stop) break;  // the producer failed
        produce_here = b >= produced;
      }
      if (produce_here) {
        if (Status status = produce(slot(b), b * batch_rows, rows_in(b)); !status) {
          result = std::move(status);
          break;
        }
      }
      Status status = consume(slot(b), b * batch_rows, rows_in(b));
      if (!status) {
        result = std::move(status);
        stop_all();
        break;
      }
      std::lock_guard lock(mutex);
      consumed = b + 1;
      changed.notify_all();
    }
    producer.join();
    if (!producer_status) return producer_status;
    return result;
  } catch (...) {
    // A stage that threw on this thread stops the producer before the team waits for it.
    stop_all();
    throw;
  }
}

}  // namespace zarvo
