#include "pe_checksum.h"

namespace onefile {

void PeChecksum::add(const uint8_t* bytes, size_t length) {
  size_t i = 0;
  // A byte at an odd offset is the high half of its word.
  if (length_ % 2 == 1 && length > 0) {
    sum_ += uint64_t{bytes[0]} << 8;
    i = 1;
  }
  // Since 65536 leaves 1 when divided by 65535, a 32-bit word adds the same
  // as its two halves to a sum folded at the end.
  for (; i + 4 <= length; i += 4) {
    sum_ += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
            uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
  }
  for (; i + 2 <= length; i += 2) {
    sum_ += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
  }
  if (i < length) sum_ += bytes[i];
  length_ += length;
  // Far from overflowing even for the largest piece; keeps it so.
  while (sum_ >> 48) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
}

uint32_t PeChecksum::value() const {
  uint64_t folded = sum_;
  while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
  return static_cast<uint32_t>(folded + length_);
}

std::streamsize ChecksummingBuffer::xsputn(const char* bytes,
                                           std::streamsize count) {
  const std::streamsize written = target_->sputn(bytes, count);
  if (written > 0) {
    checksum_.add(reinterpret_cast<const uint8_t*>(bytes),
                  static_cast<size_t>(written));
  }
  return written;
}

ChecksummingBuffer::int_type ChecksummingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

}  // namespace onefile
