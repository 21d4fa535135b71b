#include "common/version_resource.h"

// Every block: its length (children included), the length of its value
// (in bytes, or in characters for a text value), its type (1: text), its
// key, zero-terminated; then, each at the next multiple of four from the
// resource's start, its value and its children.
struct VersionBlock {
  size_t end;
  size_t key;  // offset of the key's first unit
  size_t key_units;
  size_t value;
  size_t value_length;  // in bytes
  size_t children;
};

static uint16_t load_u16(const uint8_t* bytes, size_t at) {
  return (uint16_t)(bytes[at] | (bytes[at + 1] << 8));
}

static size_t aligned4(size_t at) { return (at + 3) & ~(size_t)3; }

// The block at `at`, which must end by `limit`.
static bool read_block(const uint8_t* bytes, size_t limit, size_t at,
                       VersionBlock* block) {
  if (at > limit || limit - at < 6) return false;
  size_t length = load_u16(bytes, at);
  size_t value_length = load_u16(bytes, at + 2);
  bool text = load_u16(bytes, at + 4) == 1;
  if (length < 6 || length > limit - at) return false;
  block->end = at + length;
  block->key = at + 6;
  size_t unit = block->key;
  for (;; unit += 2) {
    if (unit + 2 > block->end) return false;
    if (load_u16(bytes, unit) == 0) break;
  }
  block->key_units = (unit - block->key) / 2;
  block->value = aligned4(unit + 2);
  block->value_length = text ? value_length * 2 : value_length;
  if (block->value > block->end ||
      block->value_length > block->end - block->value) {
    return false;
  }
  block->children = aligned4(block->value + block->value_length);
  return true;
}

static bool key_is(const uint8_t* bytes, const VersionBlock& block,
                   const char16_t* name) {
  size_t i = 0;
  for (; i < block.key_units; i++) {
    if (name[i] == 0 || load_u16(bytes, block.key + 2 * i) != name[i]) {
      return false;
    }
  }
  return name[i] == 0;
}

// The first child of `parent` whose key is `name` (any key when null).
static bool find_child(const uint8_t* bytes, const VersionBlock& parent,
                       const char16_t* name, VersionBlock* found) {
  for (size_t at = parent.children; at < parent.end;
       at = aligned4(found->end)) {
    if (!read_block(bytes, parent.end, at, found)) return false;
    if (name == nullptr || key_is(bytes, *found, name)) return true;
  }
  return false;
}

bool version_resource_string(const uint8_t* bytes, size_t size,
                             const char16_t* name, char16_t* out,
                             size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  VersionBlock root, file_info, table, string;
  if (bytes == nullptr || !read_block(bytes, size, 0, &root) ||
      !key_is(bytes, root, u"VS_VERSION_INFO") ||
      !find_child(bytes, root, u"StringFileInfo", &file_info) ||
      !find_child(bytes, file_info, nullptr, &table) ||
      !find_child(bytes, table, name, &string)) {
    return false;
  }
  size_t units = string.value_length / 2;
  // The text ends at its terminator, if it carries one within its length.
  size_t length = 0;
  while (length < units && load_u16(bytes, string.value + 2 * length) != 0) {
    length++;
  }
  if (length == 0 || length + 1 > capacity) return false;
  for (size_t i = 0; i < length; i++) {
    out[i] = (char16_t)load_u16(bytes, string.value + 2 * i);
  }
  out[length] = 0;
  return true;
}
