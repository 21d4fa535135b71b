// Bounds-checked reading of untrusted bytes. Every offset and length is
// compared with the size before any byte is touched, in a form that cannot
// overflow, so the parsers built on it never read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace onefile {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // True when [offset, offset + length) lies inside the view.
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // The bytes [offset, offset + length), or nothing when out of bounds.
  std::optional<ByteView> sub(uint64_t offset, uint64_t length) const {
    if (!contains(offset, length)) return std::nullopt;
    return ByteView(data_ + offset, static_cast<size_t>(length));
  }

  std::optional<uint8_t> u8(uint64_t offset) const {
    if (!contains(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<uint16_t> u16le(uint64_t offset) const {
    if (!contains(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::optional<uint32_t> u32le(uint64_t offset) const {
    if (!contains(offset, 4)) return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = (value << 8) | data_[offset + i];
    return value;
  }
  std::optional<uint64_t> u64le(uint64_t offset) const {
    if (!contains(offset, 8)) return std::nullopt;
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) value = (value << 8) | data_[offset + i];
    return value;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace onefile
