/*
 * Reads a whole PE resource directory into a flat list and writes such a list back as a resource
 * section. TreeReader walks the type, name and language directories depth first, sharing a count
 * of directories read and an error string. It checks each level and turns every language entry's
 * data entry into a Resource that views the image. lay_out_resources sorts and dedupes, then plans
 * directories breadth first. It assigns offsets to directories, then strings, data entries and
 * data, and fills a buffer up to the streamed resource's bytes.
 */
#include "resource_tree.h"

#include <algorithm>

#include "utf.h"

namespace onefile {
namespace {

constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kDirectoryEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
// Bounds on what a damaged directory can make the reader do: its entries may
// all lead to the same subdirectories.
constexpr size_t kMostResources = 65536;
// Counts every directory read, repeats included, so shared or looping subdirectories still stop
// the walk.
constexpr size_t kMostDirectories = 65536;

struct DirectoryEntry {
  ResourceKey key;
  uint32_t target = 0;  // the high bit set for a subdirectory
};

class TreeReader {
 public:
  TreeReader(const PeImage& image, uint64_t root, std::string* error)
      : image_(image), root_(root), error_(error) {}

  // Walks depth first, so resources come out in directory order; it stops at the first failure,
  // leaving what was already appended in `out`.
  bool read(std::vector<Resource>& out) {
    std::vector<DirectoryEntry> types;
    if (!entries(0, types)) return false;
    for (const DirectoryEntry& type : types) {
      std::vector<DirectoryEntry> names;
      if (!subdirectory(type, names)) return false;
      for (const DirectoryEntry& name : names) {
        std::vector<DirectoryEntry> languages;
        if (!subdirectory(name, languages)) return false;
        for (const DirectoryEntry& language : languages) {
          // A language must be a number, lead to a data entry and fit in 16 bits, because
          // Resource::language is a uint16_t.
          if (language.key.text || (language.target & kHighBit) ||
              language.key.id > 0xFFFF) {
            return damaged("a language entry is not a number leading to data");
          }
          // The check comes before the push, so the list never holds more than kMostResources
          // entries.
          if (out.size() == kMostResources) {
            return damaged("it lists more than " +
                           std::to_string(kMostResources) + " resources");
          }
          Resource resource;
          resource.type = type.key;
          resource.name = name.key;
          resource.language = static_cast<uint16_t>(language.key.id);
          if (!data(language.target, resource)) return false;
          out.push_back(std::move(resource));
        }
      }
    }
    return true;
  }

 private:
  bool damaged(const std::string& why) {
    *error_ = "has a damaged resource directory: " + why;
    return false;
  }

  bool subdirectory(const DirectoryEntry& entry,
                    std::vector<DirectoryEntry>& list) {
    if ((entry.target & kHighBit) == 0) {
      return damaged("an entry of resource type or name leads to data");
    }
    // With the flag masked off, the value is the subdirectory's offset from the root.
    return entries(entry.target & ~kHighBit, list);
  }

  bool entries(uint64_t offset, std::vector<DirectoryEntry>& list) {
    // The root counts too, so the 65537th read of any directory fails.
    if (++directories_read_ > kMostDirectories) {
      return damaged("its directories lead to more than " +
                     std::to_string(kMostDirectories) + " directories");
    }
    const std::optional<ByteView> header =
        image_.at_rva(root_ + offset, kDirectoryHeaderSize);
    if (!header) return damaged("a directory lies outside the file");
    // The two 16-bit counts are summed in 64 bits, for at most 131070 entries.
    const uint64_t count = uint64_t{*header->u16le(12)} + *header->u16le(14);
    const std::optional<ByteView> table = image_.at_rva(
        root_ + offset + kDirectoryHeaderSize, count * kDirectoryEntrySize);
    if (!table) return damaged("a directory's entries lie outside the file");
    for (uint64_t i = 0; i < count; i++) {
      DirectoryEntry entry;
      const uint32_t name = *table->u32le(i * kDirectoryEntrySize);
      entry.target = *table->u32le(i * kDirectoryEntrySize + 4);
      // With the high bit set, the name field is the root-relative offset of a length-prefixed
      // UTF-16 string.
      if (name & kHighBit) {
        const std::optional<std::u16string> text = string_at(name & ~kHighBit);
        if (!text) return damaged("a name lies outside the file");
        entry.key = ResourceKey::named(*text);
      } else {
        entry.key = ResourceKey::number(name);
      }
      list.push_back(std::move(entry));
    }
    return true;
  }

  // Reads a 16-bit count of units followed by that many little-endian UTF-16 units, all relative
  // to the root.
  std::optional<std::u16string> string_at(uint64_t offset) {
    const std::optional<ByteView> length = image_.at_rva(root_ + offset, 2);
    if (!length) return std::nullopt;
    const uint64_t units = *length->u16le(0);
    const std::optional<ByteView> text =
        image_.at_rva(root_ + offset + 2, units * 2);
    if (!text) return std::nullopt;
    std::u16string out;
    for (uint64_t i = 0; i < units; i++) out += *text->u16le(i * 2);
    return out;
  }

  bool data(uint32_t offset, Resource& resource) {
    const std::optional<ByteView> entry =
        image_.at_rva(root_ + offset, kDataEntrySize);
    if (!entry) return damaged("a data entry lies outside the file");
    const uint32_t rva = *entry->u32le(0);
    const uint32_t size = *entry->u32le(4);
    // The code page is kept so that a later layout can write it back into the data entry.
    resource.code_page = *entry->u32le(8);
    const std::optional<ByteView> bytes = image_.at_rva(rva, size);
    // A failed read and a view shorter than the declared size are both refused.
    if (!bytes || bytes->size() != size) {
      *error_ = "has resource type " + resource.type.describe() + " name " +
                resource.name.describe() + " outside the file's stored bytes";
      return false;
    }
    resource.stored = *bytes;
    return true;
  }

  const PeImage& image_;
  uint64_t root_;
  std::string* error_;
  size_t directories_read_ = 0;
};

// Orders by type, then name, then language, using ResourceKey's order for the first two.
bool by_key(const Resource& a, const Resource& b) {
  if (a.type != b.type) return a.type < b.type;
  if (a.name != b.name) return a.name < b.name;
  return a.language < b.language;
}

bool same_key(const Resource& a, const Resource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language;
}

// For example, 13 rounded up to 8 gives (13 + 7) / 8 * 8 = 16, and a multiple stays unchanged.
uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Writes little-endian; `out` must already be large enough for the bytes written.
void put_u16(std::vector<uint8_t>& out, uint64_t at, uint16_t value) {
  out[at] = value & 0xFF;
  out[at + 1] = value >> 8;
}

void put_u32(std::vector<uint8_t>& out, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) out[at + i] = (value >> (8 * i)) & 0xFF;
}

// One directory of the laid-out tree: its entries' keys and, for each, the
// index of a subdirectory or of a resource.
struct PlannedDirectory {
  std::vector<ResourceKey> keys;
  // For an upper-level directory these index other directories; when leads_to_data is set they
  // index resources.
  std::vector<size_t> targets;
  bool leads_to_data = false;
  // Offset from the start of the section.
  uint64_t offset = 0;
};

}  // namespace

bool ResourceKey::operator<(const ResourceKey& other) const {
  if (text && other.text) return *text < *other.text;
  // When only one key has text, this one is less exactly when it is the one with text, which puts
  // strings first.
  if (text || other.text) return text.has_value();
  return id < other.id;
}

std::string ResourceKey::describe() const {
  if (text) return "\"" + display_utf16(*text) + "\"";
  return std::to_string(id);
}

std::optional<std::vector<Resource>> read_resources(const PeImage& image,
                                                    std::string* error) {
  std::vector<Resource> resources;
  const PeDataDirectory directory = image.directory(kResourceDirectory);
  // An image with no resource directory gives an empty list, not an error.
  if (directory.rva == 0) return resources;
  if (!TreeReader(image, directory.rva, error).read(resources)) {
    return std::nullopt;
  }
  return resources;
}

const Resource* find_in(const std::vector<Resource>& resources,
                        const ResourceKey& type, const ResourceKey& name) {
  for (const Resource& resource : resources) {
    // Returns the first match in list order, which for a list from read_resources is the first
    // language.
    if (resource.type == type && resource.name == name) return &resource;
  }
  return nullptr;
}

const Resource* first_of_type(const std::vector<Resource>& resources,
                              const ResourceKey& type) {
  for (const Resource& resource : resources) {
    if (resource.type == type) return &resource;
  }
  return nullptr;
}

ResourceSection lay_out_resources(std::vector<Resource> resources,
                                  uint32_t section_rva) {
  // A stable sort followed by unique keeps, among equal keys, the resource that came first in the
  // input.
  std::stable_sort(resources.begin(), resources.end(), by_key);
  resources.erase(std::unique(resources.begin(), resources.end(), same_key),
                  resources.end());
  // The streamed resource's data go last.
  const auto streamed =
      std::find_if(resources.begin(), resources.end(),
                   [](const Resource& r) { return r.streamed_size; });
  // Without a streamed resource the index equals the size, so it matches no resource; only the
  // first streamed one found is set aside.
  const size_t streamed_index = streamed == resources.end()
                                    ? resources.size()
                                    : streamed - resources.begin();

  // Directories in breadth-first order: the root, each type's directory of
  // names, then each name's directory of languages.
  std::vector<PlannedDirectory> directories(1);
  // The first pass adds a root entry for each type and a name directory per type. Each name's
  // language target is a placeholder 0 until the second pass.
  for (size_t i = 0; i < resources.size(); i++) {
    const Resource& r = resources[i];
    const bool new_type = i == 0 || r.type != resources[i - 1].type;
    if (new_type) {
      directories[0].keys.push_back(r.type);
      // The index the new name directory is about to take.
      directories[0].targets.push_back(directories.size());
      directories.emplace_back();
    }
    if (new_type || r.name != resources[i - 1].name) {
      directories.back().keys.push_back(r.name);
      directories.back().targets.push_back(0);  // its languages, below
    }
  }
  size_t type_slot = 0;
  size_t name_slot = 0;
  // The second pass appends language directories after all name directories and patches the
  // placeholders. For example, (A,x,0), (A,x,9), (A,y,0) and (B,x,0) give name directories 1 and
  // 2, then languages at 3 (x: 0 and 9), 4 and 5. Directory 1's targets become 3 and 4, and
  // directory 2's becomes 5.
  for (size_t i = 0; i < resources.size(); i++) {
    const Resource& r = resources[i];
    const bool new_type = i == 0 || r.type != resources[i - 1].type;
    const bool new_name = new_type || r.name != resources[i - 1].name;
    if (i != 0 && new_type) {
      type_slot++;
      name_slot = 0;
    } else if (i != 0 && new_name) {
      name_slot++;
    }
    if (new_name) {
      directories[directories[0].targets[type_slot]].targets[name_slot] =
          directories.size();
      directories.emplace_back();
      directories.back().leads_to_data = true;
    }
    // Languages are always numeric keys.
    directories.back().keys.push_back(ResourceKey::number(r.language));
    directories.back().targets.push_back(i);
  }

  uint64_t at = 0;
  for (PlannedDirectory& directory : directories) {
    directory.offset = at;
    // Each directory takes 16 bytes plus 8 per entry; for example, a root with two types takes 32.
    at += kDirectoryHeaderSize + kDirectoryEntrySize * directory.keys.size();
  }
  // Strings, each a length and its units.
  std::vector<std::pair<const std::u16string*, uint64_t>> strings;
  for (const PlannedDirectory& directory : directories) {
    for (const ResourceKey& key : directory.keys) {
      if (!key.text) continue;
      // Strings are placed in the same order the writing loop below visits keys, so string_index
      // pairs each key with its offset.
      strings.push_back({&*key.text, at});
      // Each string takes a 2-byte length plus 2 bytes per unit.
      at += 2 + 2 * key.text->size();
    }
  }
  // The data entries start 4-aligned.
  at = align_up(at, 4);
  const uint64_t data_entries = at;
  at += kDataEntrySize * resources.size();
  std::vector<uint64_t> data_offsets(resources.size());
  for (size_t i = 0; i < resources.size(); i++) {
    // The streamed resource is skipped here so that its data go after all the others.
    if (i == streamed_index) continue;
    at = align_up(at, 8);
    data_offsets[i] = at;
    at += resources[i].size();
  }
  ResourceSection section;
  if (streamed_index < resources.size()) {
    at = align_up(at, 8);
    data_offsets[streamed_index] = at;
    section.streamed_offset = at;
    section.size = at + resources[streamed_index].size();
  } else {
    section.streamed_offset = at;
    section.size = at;
  }

  std::vector<uint8_t>& out = section.head;
  // A zero-filled head keeps the padding between the parts at zero and leaves out the streamed
  // bytes.
  out.assign(section.streamed_offset, 0);
  size_t string_index = 0;
  for (const PlannedDirectory& directory : directories) {
    uint16_t named = 0;
    // Keys are sorted with strings first, which matches the entry order of named entries before
    // numbered ones.
    for (const ResourceKey& key : directory.keys) named += key.text ? 1 : 0;
    put_u16(out, directory.offset + 12, named);
    put_u16(out, directory.offset + 14,
            static_cast<uint16_t>(directory.keys.size() - named));
    for (size_t e = 0; e < directory.keys.size(); e++) {
      const uint64_t slot =
          directory.offset + kDirectoryHeaderSize + e * kDirectoryEntrySize;
      const ResourceKey& key = directory.keys[e];
      if (key.text) {
        put_u32(out, slot,
                kHighBit | static_cast<uint32_t>(strings[string_index].second));
        string_index++;
      } else {
        put_u32(out, slot, key.id);
      }
      const size_t target = directory.targets[e];
      // Leaf entries point to their data entry without the high bit; other entries point to a
      // subdirectory with it set.
      put_u32(
          out, slot + 4,
          directory.leads_to_data
              ? static_cast<uint32_t>(data_entries + kDataEntrySize * target)
              : kHighBit | static_cast<uint32_t>(directories[target].offset));
    }
  }
  for (const auto& [text, offset] : strings) {
    put_u16(out, offset, static_cast<uint16_t>(text->size()));
    for (size_t u = 0; u < text->size(); u++) {
      put_u16(out, offset + 2 + 2 * u, (*text)[u]);
    }
  }
  for (size_t i = 0; i < resources.size(); i++) {
    const uint64_t entry = data_entries + kDataEntrySize * i;
    // Data entries hold RVAs; for example, section_rva 0x5000 and offset 0x1A8 give 0x51A8.
    put_u32(out, entry, section_rva + static_cast<uint32_t>(data_offsets[i]));
    put_u32(out, entry + 4, static_cast<uint32_t>(resources[i].size()));
    put_u32(out, entry + 8, resources[i].code_page);
    // The streamed resource gets its data entry but no bytes in the head.
    if (i == streamed_index) continue;
    const ByteView bytes = resources[i].bytes();
    std::copy(bytes.data(), bytes.data() + bytes.size(),
              out.begin() + data_offsets[i]);
  }
  return section;
}

}  // namespace onefile
