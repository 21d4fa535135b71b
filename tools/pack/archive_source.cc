/*
 * Decides where the archive lies in a given file: the whole file, unless it starts with "MZ", in
 * which case it is the archive resource inside a parsed PE32+ image.
 */
#include "archive_source.h"

#include "archive_format.h"
#include "pe_image.h"
#include "pe_resources.h"

namespace onefile {

std::optional<ArchiveSource> locate_archive(ByteView file, std::string* error) {
  if (file.u8(0) != 'M' || file.u8(1) != 'Z') return ArchiveSource{file};
  const std::optional<PeImage> image = PeImage::parse(file, error);
  if (!image) {
    *error = "starts like an executable but is not a PE32+ image: " + *error;
    return std::nullopt;
  }
  const std::optional<FoundResource> resource =
      find_resource(*image, kResourceTypeRcdata, kArchiveResourceId, error);
  if (!resource) {
    *error = "is an executable that " + *error + " (RT_RCDATA " +
             std::to_string(kArchiveResourceId) + " holds the archive)";
    return std::nullopt;
  }
  // file_offset tells where the resource's bytes start within the file.
  return ArchiveSource{resource->bytes, true, resource->file_offset};
}

}  // namespace onefile
