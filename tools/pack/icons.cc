/*
 * Reads and writes the icon structures a Windows program carries. parse_icon_file splits an .ico
 * file into images that view its bytes. encode_icon_group writes the group resource listing those
 * images under chosen resource ids, and icon_group_ids reads the ids back from such a group. All
 * values are little-endian: the file's 16-byte entries end in a size and an offset, the group's
 * 14-byte entries in a size and a 2-byte id.
 */
#include "icons.h"

namespace onefile {
namespace {

// The header holds a reserved word, the type and the image count.
constexpr uint64_t kDirectorySize = 6;
constexpr uint64_t kFileEntrySize = 16;
constexpr uint64_t kGroupEntrySize = 14;
constexpr uint16_t kIconType = 1;

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  // Low byte first.
  out.push_back(value & 0xFF);
  out.push_back(value >> 8);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

}  // namespace

std::optional<std::vector<IconImage>> parse_icon_file(ByteView file,
                                                      std::string* error) {
  // A read past the end gives no value, which also compares unequal, so an empty or short input is
  // refused here.
  if (file.u16le(0) != uint16_t{0} || file.u16le(2) != kIconType) {
    *error = "is not an icon file (.ico)";
    return std::nullopt;
  }
  const uint16_t count = *file.u16le(4);
  if (count == 0) {
    *error = "is an icon file without images";
    return std::nullopt;
  }
  const std::optional<ByteView> entries =
      file.sub(kDirectorySize, count * kFileEntrySize);
  if (!entries) {
    *error = "is an icon file cut short in its list of images";
    return std::nullopt;
  }
  std::vector<IconImage> images;
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t at = i * kFileEntrySize;
    IconImage image;
    image.width = *entries->u8(at);
    image.height = *entries->u8(at + 1);
    image.colors = *entries->u8(at + 2);
    image.planes = *entries->u16le(at + 4);
    image.bit_count = *entries->u16le(at + 6);
    const uint32_t size = *entries->u32le(at + 8);
    const uint32_t offset = *entries->u32le(at + 12);
    const std::optional<ByteView> bytes = file.sub(offset, size);
    // A zero-size image is refused along with one whose range runs past the end.
    if (!bytes || size == 0) {
      *error = "is an icon file whose image " + std::to_string(i + 1) +
               " lies outside the file";
      return std::nullopt;
    }
    // Each image views file's bytes, so those bytes must outlive the result.
    image.bytes = *bytes;
    images.push_back(image);
  }
  return images;
}

std::vector<uint8_t> encode_icon_group(const std::vector<IconImage>& images,
                                       const std::vector<uint16_t>& ids) {
  std::vector<uint8_t> out;
  put_u16(out, 0);
  put_u16(out, kIconType);
  put_u16(out, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    const IconImage& image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colors);
    // Reserved byte.
    out.push_back(0);
    put_u16(out, image.planes);
    put_u16(out, image.bit_count);
    put_u32(out, static_cast<uint32_t>(image.bytes.size()));
    // ids needs an entry for every image. The id takes the place of the file's 4-byte offset,
    // which makes entries 14 bytes instead of 16.
    put_u16(out, ids[i]);
  }
  return out;
}

std::optional<std::vector<uint16_t>> icon_group_ids(ByteView group) {
  // The reserved word is not checked; a group too short to hold its type is refused.
  if (group.u16le(2) != kIconType) return std::nullopt;
  const uint16_t count = *group.u16le(4);
  std::vector<uint16_t> ids;
  for (uint64_t i = 0; i < count; i++) {
    const std::optional<uint16_t> id =
        group.u16le(kDirectorySize + i * kGroupEntrySize + 12);
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace onefile
