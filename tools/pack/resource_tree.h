// The whole resource directory of a PE32+ image: read into a flat list of
// resources, and laid out again as the bytes of a resource section.
//
// A resource directory has three levels: type, name and language. Types and
// names are numbers or strings; each leaf is a data entry giving the RVA,
// size and code page of the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe_image.h"

namespace onefile {

inline constexpr uint32_t kResourceTypeIcon = 3;
inline constexpr uint32_t kResourceTypeGroupIcon = 14;
inline constexpr uint32_t kResourceTypeVersion = 16;

// A type or a name: a number, or a string when `text` is set.
struct ResourceKey {
  uint32_t id = 0;
  std::optional<std::u16string> text;

  static ResourceKey number(uint32_t id) { return {id, std::nullopt}; }
  static ResourceKey named(std::u16string text) { return {0, std::move(text)}; }

  bool operator==(const ResourceKey& other) const {
    return text == other.text && (text || id == other.id);
  }
  bool operator!=(const ResourceKey& other) const { return !(*this == other); }
  // The directory's order: strings first, by their UTF-16 units, then
  // numbers in ascending order.
  bool operator<(const ResourceKey& other) const;
  // "27" or "\"ONEFILE_LAUNCHER\"", for messages.
  std::string describe() const;
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t code_page = 0;
  // The bytes: those stored in the image read, unless `made` is in use.
  ByteView stored;
  std::vector<uint8_t> made;
  bool is_made = false;
  // When set, the bytes are not held at all: the section leaves this many
  // for its writer to stream in, after everything else.
  std::optional<uint64_t> streamed_size;

  ByteView bytes() const {
    return is_made ? ByteView(made.data(), made.size()) : stored;
  }
  uint64_t size() const {
    return streamed_size ? *streamed_size : bytes().size();
  }
  void set_bytes(std::vector<uint8_t> bytes) {
    made = std::move(bytes);
    is_made = true;
    streamed_size.reset();
  }
};

// Every resource of the image, in directory order; their `stored` bytes point
// into the image's file. An image without resources gives an empty list.
// Nothing, with the reason in `error`, when the directory is damaged.
std::optional<std::vector<Resource>> read_resources(const PeImage& image,
                                                    std::string* error);

// The first resource of `type` and `name` in directory order (its first
// language), or nullptr.
const Resource* find_in(const std::vector<Resource>& resources,
                        const ResourceKey& type, const ResourceKey& name);
// The first resource of `type`, or nullptr.
const Resource* first_of_type(const std::vector<Resource>& resources,
                              const ResourceKey& type);

struct ResourceSection {
  // The section's bytes up to the streamed resource's data, or all of them
  // when no resource is streamed.
  std::vector<uint8_t> head;
  uint64_t streamed_offset = 0;  // where the streamed data start
  uint64_t size = 0;             // of the whole section
};

// Lays out a resource section that is to be loaded at `section_rva`:
// directories, names, data entries, then each resource's bytes 8-aligned,
// the streamed one (at most one) last. Duplicate keys keep the first.
ResourceSection lay_out_resources(std::vector<Resource> resources,
                                  uint32_t section_rva);

}  // namespace onefile
