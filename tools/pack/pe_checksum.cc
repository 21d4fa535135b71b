#include "pe_checksum.h"

#include <algorithm>
#include <cstring>

namespace onefile {

namespace {

bool host_is_little_endian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

const bool kLittleEndian = host_is_little_endian();

}  // namespace

void PeChecksum::add(const uint8_t* bytes, size_t length) {
  size_t i = 0;
  // A byte at an odd offset is the high half of its word.
  if (length_ % 2 == 1 && length > 0) {
    sum_ += uint64_t{bytes[0]} << 8;
    i = 1;
  }
  // Since 65536 leaves 1 when divided by 65535, a 32-bit word adds the same
  // as its two halves to a sum folded at the end. Eight bytes at a time on
  // a little-endian host: the two 32-bit words of one load.
  if (kLittleEndian) {
    while (i + 8 <= length) {
      const size_t end = i + std::min<size_t>((length - i) / 8, 1 << 20) * 8;
      for (; i < end; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        sum_ += (word & 0xFFFFFFFF) + (word >> 32);
      }
      while (sum_ >> 48) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
  }
  for (; i + 4 <= length; i += 4) {
    sum_ += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
            uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
    if (sum_ >> 48) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  for (; i + 2 <= length; i += 2) {
    sum_ += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
  }
  if (i < length) sum_ += bytes[i];
  length_ += length;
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
