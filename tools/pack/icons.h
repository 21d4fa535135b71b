// Icons: the images of an .ico file, and the group resource (RT_GROUP_ICON)
// that lists a program's icon images (RT_ICON) by resource id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_view.h"

namespace onefile {

struct IconImage {
  uint8_t width = 0;  // 0 stands for 256
  uint8_t height = 0;
  uint8_t colors = 0;
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  ByteView bytes;  // a bitmap without its file header, or a PNG
};

// The images of an .ico file, in file order; nothing, with the reason in
// `error`, when it is not one.
std::optional<std::vector<IconImage>> parse_icon_file(ByteView file,
                                                      std::string* error);

// The group resource listing `images`, the i-th as RT_ICON `ids[i]`.
std::vector<uint8_t> encode_icon_group(const std::vector<IconImage>& images,
                                       const std::vector<uint16_t>& ids);

// The RT_ICON ids a group resource lists; nothing when it is damaged.
std::optional<std::vector<uint16_t>> icon_group_ids(ByteView group);

}  // namespace onefile
