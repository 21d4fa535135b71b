/*
 * Reads and writes the version resource as a tree of blocks, with all numbers little-endian.
 * VersionReader walks the blocks, checking each against its parent's end, and collects the fixed
 * file information, the first StringFileInfo string table and the Translation values.
 * encode_version_info writes the same tree with put_block, which reserves the length field and
 * fills it in once the block's contents are appended. Each block and value starts on a four-byte
 * boundary, counted from the start of the buffer.
 */
#include "version_info.h"

namespace onefile {
namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedInfoVersion = 0x00010000;
// 52 bytes: the thirteen 32-bit fields that encode_version_info writes, from the signature through
// date_low.
constexpr uint16_t kFixedInfoSize = 52;
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
uint64_t align4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(value & 0xFF);
  out.push_back(value >> 8);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

void set_u16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = value & 0xFF;
  out[at + 1] = value >> 8;
}

void pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void put_text(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) put_u16(out, unit);
  put_u16(out, 0);
}

// A block: length, value length, type, key, then value and children, each
// starting on four bytes. Its length ends with its last byte, before any
// padding; `fill` appends the rest.
template <typename Fill>
void put_block(std::vector<uint8_t>& out, std::u16string_view key,
               uint16_t value_length, uint16_t type, Fill fill) {
  // Padding added before a child falls inside its parent's length, because the parent measures
  // out.size() after its fill. Padding after the last child is not counted.
  pad4(out);
  const size_t start = out.size();
  put_u16(out, 0);
  put_u16(out, value_length);
  put_u16(out, type);
  put_text(out, key);
  fill();
  // Set after `fill` so the length covers header, key, value and children. Example: key "A" with
  // value "xy" is 6 + 4 + 2 padding + 6 = 18.
  set_u16(out, start, static_cast<uint16_t>(out.size() - start));
}

uint32_t high_low(uint16_t high, uint16_t low) {
  return (uint32_t{high} << 16) | low;
}

struct Block {
  uint16_t length = 0;
  uint16_t value_length = 0;
  uint16_t type = 0;
  std::u16string key;
  uint64_t value_offset = 0;  // within the whole resource
  uint64_t end = 0;
};

class VersionReader {
 public:
  VersionReader(ByteView bytes, std::string* error)
      : bytes_(bytes), error_(error) {}

  std::optional<VersionInfo> read() {
    std::optional<Block> root = block(0, bytes_.size());
    if (!root) return std::nullopt;
    if (root->key != u"VS_VERSION_INFO") return fail("no VS_VERSION_INFO key");
    if (root->value_length != kFixedInfoSize) {
      return fail("its fixed file information is missing or of another size");
    }
    const std::optional<ByteView> fixed =
        bytes_.sub(root->value_offset, kFixedInfoSize);
    // `fixed` is known to be 52 bytes long here, so every u32le read inside it below lands within
    // it.
    if (!fixed || *fixed->u32le(0) != kFixedInfoSignature) {
      return fail("its fixed file information has no signature");
    }
    VersionInfo info;
    const auto number = [&](uint64_t at) {
      // Each version is two 32-bit words with the high half first. For example, {1, 4, 0, 7} is
      // stored as 0x00010004 and then 0x00000007.
      return VersionNumber{static_cast<uint16_t>(*fixed->u32le(at) >> 16),
                           static_cast<uint16_t>(*fixed->u32le(at)),
                           static_cast<uint16_t>(*fixed->u32le(at + 4) >> 16),
                           static_cast<uint16_t>(*fixed->u32le(at + 4))};
    };
    info.file_version = number(8);
    info.product_version = number(16);
    info.flags_mask = *fixed->u32le(24);
    info.flags = *fixed->u32le(28);
    info.os = *fixed->u32le(32);
    info.type = *fixed->u32le(36);
    info.subtype = *fixed->u32le(40);
    info.date_high = *fixed->u32le(44);
    info.date_low = *fixed->u32le(48);
    info.translations.clear();
    info.table_key.clear();

    bool have_table = false;
    // With the key VS_VERSION_INFO, the value starts at 40 (6 + 32 bytes of key, aligned), so the
    // children begin at 40 + 52 = 92.
    for (uint64_t at = align4(root->value_offset + kFixedInfoSize);
         at < root->end;) {
      std::optional<Block> child = block(at, root->end);
      if (!child) return std::nullopt;
      // Only the first StringFileInfo and only its first table are read. Later StringFileInfo
      // blocks are stepped over by advancing `at`.
      if (child->key == u"StringFileInfo" && !have_table) {
        std::optional<Block> table =
            block(align4(child->value_offset), child->end);
        if (!table) return std::nullopt;
        info.table_key = table->key;
        if (!strings(*table, info)) return std::nullopt;
        have_table = true;
      } else if (child->key == u"VarFileInfo") {
        for (uint64_t v = align4(child->value_offset); v < child->end;) {
          std::optional<Block> var = block(v, child->end);
          if (!var) return std::nullopt;
          if (var->key == u"Translation") {
            // Here value_length counts bytes, as the encoder writes 4 per pair. Checking against
            // var->end stops a value_length larger than the block from reading into the next
            // sibling.
            for (uint64_t t = 0; t + 4 <= var->value_length; t += 4) {
              const std::optional<uint32_t> pair =
                  bytes_.u32le(var->value_offset + t);
              if (!pair || var->value_offset + t + 4 > var->end) {
                return fail("its Translation runs past its block");
              }
              info.translations.push_back(*pair);
            }
          }
          // block() refuses lengths below 6, so `end` always lies past `v` and every loop over
          // siblings moves forward.
          v = align4(var->end);
        }
      }
      at = align4(child->end);
    }
    if (!have_table) return fail("it has no StringFileInfo string table");
    return info;
  }

 private:
  std::nullopt_t fail(const std::string& why) {
    *error_ = "version resource: " + why;
    return std::nullopt;
  }

  // The block at `at`, which must end by `limit`.
  std::optional<Block> block(uint64_t at, uint64_t limit) {
    // Counted across the whole read, so deep nesting and long sibling lists together are held to
    // 4096 blocks.
    if (++blocks_read_ > 4096) {
      fail("it has more blocks than a version resource holds");
      return std::nullopt;
    }
    Block b;
    const std::optional<ByteView> head = bytes_.sub(at, 6);
    // `limit` must itself lie inside the resource, so every later check against a block's end also
    // keeps reads within bytes_.
    if (!head || limit > bytes_.size()) {
      fail("a block is cut short");
      return std::nullopt;
    }
    b.length = *head->u16le(0);
    b.value_length = *head->u16le(2);
    b.type = *head->u16le(4);
    b.end = at + b.length;
    if (b.length < 6 || b.end > limit) {
      fail("a block's length runs past its parent");
      return std::nullopt;
    }
    uint64_t cursor = at + 6;
    for (;;) {
      const std::optional<uint16_t> unit = bytes_.u16le(cursor);
      // Each key unit must lie inside the block. The key ends at the first zero unit, and the
      // terminator is consumed.
      if (!unit || cursor + 2 > b.end) {
        fail("a block's key is not terminated");
        return std::nullopt;
      }
      cursor += 2;
      if (*unit == 0) break;
      b.key += static_cast<char16_t>(*unit);
    }
    // The value begins at the next four-byte boundary after the key's terminator.
    b.value_offset = align4(cursor);
    return b;
  }

  bool strings(const Block& table, VersionInfo& info) {
    for (uint64_t at = align4(table.value_offset); at < table.end;) {
      std::optional<Block> entry = block(at, table.end);
      if (!entry) return false;
      std::u16string value;
      // The value's length counts UTF-16 units, its terminator included;
      // some compilers count bytes, so stop at the terminator or the end.
      for (uint64_t u = entry->value_offset; u + 2 <= entry->end; u += 2) {
        // u + 2 is at most entry->end, which block() held within the resource, so this read lands
        // inside bytes_.
        const uint16_t unit = *bytes_.u16le(u);
        if (unit == 0) break;
        value += static_cast<char16_t>(unit);
      }
      info.strings.push_back({entry->key, value});
      at = align4(entry->end);
    }
    return true;
  }

  ByteView bytes_;
  std::string* error_;
  int blocks_read_ = 0;
};

}  // namespace

// Linear search. With duplicate keys the first one wins, and a missing key gives an empty string.
std::u16string VersionInfo::value(std::u16string_view key) const {
  for (const auto& [name, text] : strings) {
    if (name == key) return text;
  }
  return u"";
}

// Only the first entry with a matching key is changed; a new key is appended, keeping the existing
// order.
void VersionInfo::set(std::u16string_view key, std::u16string_view text) {
  for (auto& [name, value] : strings) {
    if (name == key) {
      value = text;
      return;
    }
  }
  strings.push_back({std::u16string(key), std::u16string(text)});
}

std::optional<VersionInfo> parse_version_info(ByteView bytes,
                                              std::string* error) {
  return VersionReader(bytes, error).read();
}

std::vector<uint8_t> encode_version_info(const VersionInfo& info) {
  std::vector<uint8_t> out;
  put_block(out, u"VS_VERSION_INFO", kFixedInfoSize, kBinary, [&] {
    // Aligns the fixed information to offset 40, matching the reader's align4 of the key's end.
    pad4(out);
    put_u32(out, kFixedInfoSignature);
    put_u32(out, kFixedInfoVersion);
    put_u32(out, high_low(info.file_version[0], info.file_version[1]));
    put_u32(out, high_low(info.file_version[2], info.file_version[3]));
    put_u32(out, high_low(info.product_version[0], info.product_version[1]));
    put_u32(out, high_low(info.product_version[2], info.product_version[3]));
    put_u32(out, info.flags_mask);
    put_u32(out, info.flags);
    put_u32(out, info.os);
    put_u32(out, info.type);
    put_u32(out, info.subtype);
    put_u32(out, info.date_high);
    put_u32(out, info.date_low);
    put_block(out, u"StringFileInfo", 0, kText, [&] {
      put_block(out, info.table_key, 0, kText, [&] {
        for (const auto& entry : info.strings) {
          const std::u16string& value = entry.second;
          // Counts UTF-16 units with the terminator ("xy" gives 3), while Translation's
          // value_length below counts bytes.
          put_block(out, entry.first, static_cast<uint16_t>(value.size() + 1),
                    kText, [&] {
                      pad4(out);
                      put_text(out, value);
                    });
        }
      });
    });
    put_block(out, u"VarFileInfo", 0, kText, [&] {
      put_block(out, u"Translation",
                static_cast<uint16_t>(4 * info.translations.size()), kBinary,
                [&] {
                  pad4(out);
                  for (uint32_t pair : info.translations) put_u32(out, pair);
                });
    });
  });
  return out;
}

// Digits build up one part at a time; a '.' or the end of the text closes the part. Empty parts, a
// fifth part, non-digits, a sixth digit and values over 65535 all fail. For example, "1..0.0"
// fails at the second '.' because no digits came before it.
std::optional<VersionNumber> parse_version_number(std::string_view text) {
  VersionNumber number{};
  size_t part = 0;
  size_t digits = 0;
  uint32_t value = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part == 4) return std::nullopt;
      number[part++] = static_cast<uint16_t>(value);
      digits = 0;
      value = 0;
      continue;
    }
    // Capping at five digits refuses "000001" even though its value is small, and it keeps `value`
    // from growing without bound.
    if (text[i] < '0' || text[i] > '9' || digits == 5) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    digits++;
    if (value > 0xFFFF) return std::nullopt;
  }
  if (part != 4) return std::nullopt;
  return number;
}

std::string version_text(const VersionNumber& number) {
  return std::to_string(number[0]) + "." + std::to_string(number[1]) + "." +
         std::to_string(number[2]) + "." + std::to_string(number[3]);
}

}  // namespace onefile
