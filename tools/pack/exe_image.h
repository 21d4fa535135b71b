// A copy of a ready launcher with a new resource section. The section takes
// the place of the launcher's own, starting on a page in the file and in
// memory (so that the loader maps the archive in it rather than copying it);
// the base relocations, when they followed the resources, move behind it.
// Every other byte of the launcher stays as it was; the headers get the new
// sizes and a new checksum.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "pe_image.h"
#include "resource_tree.h"

namespace onefile {

inline constexpr uint32_t kPageSize = 4096;

class ExeRewrite {
 public:
  // Checks that the launcher's layout is one this tool can rewrite safely;
  // nothing, with the reason in `error`, when it is not.
  static std::optional<ExeRewrite> plan(const PeImage& launcher,
                                        std::string* error);

  // Where the new resource section is loaded.
  uint32_t resource_rva() const { return resources_.virtual_address; }
  // Why a resource section of `size` bytes cannot be written: the image or
  // the file would pass the 4 GiB that their 32-bit fields can describe.
  // Empty when it can.
  std::string size_fault(uint64_t section_size) const;
  // The size of the file written for a section of `size` bytes.
  uint64_t output_size(uint64_t section_size) const;

  // Writes the new image to `out`, which must allow seeking back (to write
  // the checksum). `stream` writes the section's streamed part, exactly
  // section.size - section.streamed_offset bytes. False, with the reason in
  // `error`, when writing failed.
  using StreamFunction = std::function<bool(std::ostream&, std::string*)>;
  bool write(std::ostream& out, const ResourceSection& section,
             const StreamFunction& stream, std::string* error) const;

 private:
  explicit ExeRewrite(const PeImage& image) : image_(image) {}

  PeImage image_;
  PeSection resources_;
  std::optional<PeSection> relocations_;
  uint32_t new_raw_offset_ = 0;
};

}  // namespace onefile
