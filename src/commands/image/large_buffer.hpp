#pragma once
// Anonymous memory for pixel rows and encoded files. The first touch of fresh pages is the
// dominant cost of a large buffer here, so big buffers ask for transparent huge pages, and a
// buffer that must grow is reserved up front and only pays for the pages it touches.

#include <cstddef>
#include <cstdint>

namespace zarvo {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Maps `bytes` of zero-filled memory; an empty buffer when the system refuses.
  explicit LargeBuffer(std::size_t bytes);
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

  // Grows the buffer to at least `bytes`, keeping its contents; false when the system refuses.
  bool grow(std::size_t bytes);

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

}  // namespace zarvo
