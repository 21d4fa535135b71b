/*
 * Tests version_resource_string on resources built in memory. Block trees are written out as the
 * reader expects: lengths, type, terminated key, then value and children at four-byte boundaries.
 * resource puts the given strings in the first table under StringFileInfo, beside a VarFileInfo,
 * all below a VS_VERSION_INFO root. The checks cover the first table only, whole keys, empty,
 * overlong and unterminated values, a foreign root, and damaged or truncated bytes.
 */
#include "common/version_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes version blocks as the resource compiler lays them out.
struct Block {
  std::u16string key;
  // For a text block these bytes are UTF-16 units with the terminator, and write_block records
  // half the byte count as the value length.
  std::vector<uint8_t> value;  // raw bytes
  bool text = false;
  std::vector<Block> children;
};

void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = (uint8_t)value;
  out[at + 1] = (uint8_t)(value >> 8);
}

void pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// The total length at the block's start is stored last, once the value and every child are in
// place, so it covers the whole subtree. Padding is measured from the vector's start, which is the
// resource's start.
void write_block(std::vector<uint8_t>& out, const Block& block) {
  size_t start = out.size();
  out.resize(start + 6);
  size_t value_length =
      block.text ? block.value.size() / 2 : block.value.size();
  put_u16(out, start + 2, (uint16_t)value_length);
  put_u16(out, start + 4, block.text ? 1 : 0);
  for (char16_t unit : block.key + u'\0') {
    out.push_back((uint8_t)unit);
    out.push_back((uint8_t)(unit >> 8));
  }
  pad4(out);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const Block& child : block.children) {
    pad4(out);
    write_block(out, child);
  }
  put_u16(out, start, (uint16_t)(out.size() - start));
}

std::vector<uint8_t> text_value(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text + u'\0') {
    bytes.push_back((uint8_t)unit);
    bytes.push_back((uint8_t)(unit >> 8));
  }
  return bytes;
}

Block string(const std::u16string& key, const std::u16string& value) {
  return Block{key, text_value(value), true, {}};
}

std::vector<uint8_t> resource(const std::vector<Block>& strings,
                              const std::vector<Block>& more_tables = {}) {
  // The wanted strings go into the first table; tables in more_tables follow it, so their values
  // must never be read.
  Block table{u"040904B0", {}, true, strings};
  Block file_info{u"StringFileInfo", {}, true, {table}};
  for (const Block& other : more_tables) file_info.children.push_back(other);
  Block translation{u"Translation", {0x09, 0x04, 0xB0, 0x04}, false, {}};
  Block var_info{u"VarFileInfo", {}, true, {translation}};
  // The reader steps over this value by its length alone and never checks its bytes.
  std::vector<uint8_t> fixed(52, 0);
  fixed[0] = 0xBD, fixed[1] = 0x04, fixed[2] = 0xEF, fixed[3] = 0xFE;
  Block root{u"VS_VERSION_INFO", fixed, false, {file_info, var_info}};
  std::vector<uint8_t> out;
  write_block(out, root);
  return out;
}

std::u16string read(const std::vector<uint8_t>& bytes, const char16_t* name,
                    size_t capacity = 64) {
  std::vector<char16_t> out(capacity, u'#');
  if (!version_resource_string(bytes.data(), bytes.size(), name, out.data(),
                               capacity)) {
    return u"<none>";
  }
  return out.data();
}

const std::vector<Block> kStrings = {
    string(u"CompanyName", u"Example Ltd"), string(u"FileVersion", u"1.4.0.0"),
    string(u"ProductName", u"MyApp"), string(u"ProductVersion", u"1.4.0.0")};

}  // namespace

TEST(VersionResource, ReadsTheStringsOfTheFirstTable) {
  std::vector<uint8_t> bytes = resource(
      kStrings,
      {Block{
          u"040704B0", {}, true, {string(u"CompanyName", u"Beispiel GmbH")}}});
  EXPECT_EQ(u"Example Ltd", read(bytes, u"CompanyName"));
  EXPECT_EQ(u"MyApp", read(bytes, u"ProductName"));
  EXPECT_EQ(u"1.4.0.0", read(bytes, u"ProductVersion"));
  // "Product" is a prefix of two keys, but key_is also requires the key to end where the name
  // does.
  EXPECT_EQ(u"<none>", read(bytes, u"Product")) << "whole keys only";
  EXPECT_EQ(u"<none>", read(bytes, u"InternalName"));
}

TEST(VersionResource, EmptyOrTooLongValuesAreRefused) {
  std::vector<uint8_t> bytes =
      resource({string(u"CompanyName", u""), string(u"ProductName", u"MyApp")});
  EXPECT_EQ(u"<none>", read(bytes, u"CompanyName"));
  EXPECT_EQ(u"MyApp", read(bytes, u"ProductName", 6));
  EXPECT_EQ(u"<none>", read(bytes, u"ProductName", 5));
}

TEST(VersionResource, AValueWithoutItsTerminatorEndsAtItsLength) {
  // The value is two units with no terminator, so the reader stops at the value's length and gives
  // "AB".
  Block unterminated{u"ProductName", {'A', 0, 'B', 0}, true, {}};
  std::vector<uint8_t> bytes = resource({unterminated});
  EXPECT_EQ(u"AB", read(bytes, u"ProductName"));
}

TEST(VersionResource, AnotherResourceIsNotRead) {
  std::vector<uint8_t> bytes = resource(kStrings);
  // Offset 6 is the root key's first unit, after three 16-bit fields, so the key no longer matches
  // VS_VERSION_INFO.
  bytes[6] = 'X';  // the root's key
  EXPECT_EQ(u"<none>", read(bytes, u"CompanyName"));
  EXPECT_FALSE(version_resource_string(nullptr, 0, u"CompanyName", nullptr, 0));
}

// Cut short anywhere, or with a length field that claims more than there
// is: refused, and never read past the end (the vector is exactly as long
// as the bytes, so a read beyond them is caught).
TEST(VersionResource, DamagedResourcesAreRefusedWithoutReadingPastThem) {
  const std::vector<uint8_t> whole = resource(kStrings);
  // Every prefix, from empty up to one byte short, must be refused or give the exact value, never
  // part of it.
  for (size_t length = 0; length < whole.size(); length++) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    std::u16string value = read(cut, u"ProductVersion");
    EXPECT_TRUE(value == u"<none>" || value == u"1.4.0.0") << length;
  }
  // Each 16-bit field in turn becomes 0xFFFF; only the absence of a read past the vector is
  // checked, not the result.
  for (size_t at = 0; at + 1 < whole.size(); at += 2) {
    std::vector<uint8_t> damaged = whole;
    damaged[at] = 0xFF;
    damaged[at + 1] = 0xFF;
    read(damaged, u"ProductVersion");
  }
}
