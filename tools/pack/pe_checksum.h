// The checksum of a PE image's optional header: the ones' complement sum of
// the file's 16-bit little-endian words (the checksum field counted as
// zero), folded to 16 bits, plus the file's length. Computed as the bytes
// go by, in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace onefile {

class PeChecksum {
 public:
  void add(const uint8_t* bytes, size_t length);
  uint64_t length() const { return length_; }
  uint32_t value() const;

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
};

// A stream buffer that passes everything on to `target` and sums it.
class ChecksummingBuffer : public std::streambuf {
 public:
  explicit ChecksummingBuffer(std::streambuf* target) : target_(target) {}
  const PeChecksum& checksum() const { return checksum_; }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int_type overflow(int_type c) override;
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  PeChecksum checksum_;
};

}  // namespace onefile
