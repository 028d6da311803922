/*
 * Maps anonymous private memory with `MAP_NORESERVE` and unmaps it on release, move-assignment or
 * destruction. A request of at least 2 MiB maps one spare 2 MiB page, so the data can start on a 2
 * MiB boundary, and marks the aligned span with `MADV_HUGEPAGE`. `grow` maps a larger buffer,
 * copies the old contents and moves the new buffer over this one.
 */
#include "commands/image/large_buffer.hpp"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace zarvo {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// For 5 MiB in steps of 2 MiB this gives 6 MiB.
std::size_t round_up(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) {
  // `mmap` rejects a length of 0, so a zero request maps one byte.
  if (bytes == 0) bytes = 1;
  // One spare huge page lets the data start on a huge-page boundary, where the kernel can back it
  // with huge pages from the first touch.
  const bool huge = bytes >= kHugePage;
  // For 5 MiB: 6 MiB rounded plus 2 MiB spare is 8 MiB mapped. The aligned start lies at most 2
  // MiB in, leaving the full 6 MiB after it.
  const std::size_t mapping_size = huge ? round_up(bytes, kHugePage) + kHugePage : bytes;
  void* mapping =
      mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return;
  auto* start = static_cast<std::uint8_t*>(mapping);
  if (huge) {
    start = reinterpret_cast<std::uint8_t*>(round_up(reinterpret_cast<std::uintptr_t>(mapping), kHugePage));
    madvise(start, round_up(bytes, kHugePage), MADV_HUGEPAGE);
  }
  // `mapping_` can differ from `data_` after alignment; `munmap` needs the original address and
  // length.
  mapping_ = mapping;
  mapping_size_ = mapping_size;
  data_ = start;
  size_ = bytes;
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() { release(); }

void LargeBuffer::release() {
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

bool LargeBuffer::grow(std::size_t bytes) {
  if (bytes <= size_) return true;
  // When the new mapping is refused, this buffer is left unchanged.
  LargeBuffer larger(bytes);
  if (larger.empty()) return false;
  if (size_ > 0) std::memcpy(larger.data(), data_, size_);
  *this = std::move(larger);
  return true;
}

}  // namespace zarvo
