/*
 * Plans and writes a copy of a 64-bit Windows executable whose resource section is replaced by a
 * new one of any size. ExeRewrite::plan inspects the parsed image once. It refuses any layout
 * where the change would shift anything but an optional trailing base-relocation section, and it
 * records both section headers plus a page-aligned file offset for the new data. size_fault and
 * output_size use that plan to size the result. write copies the untouched prefix, patches headers
 * in that copy, streams the new section through a checksumming buffer, appends the moved
 * relocations, then seeks back to store the checksum.
 */
#include "exe_image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pe_checksum.h"

namespace onefile {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Rounds up to a multiple of a nonzero alignment, e.g. align_up(0x5400, 0x1000) = 0x6000; an
// already aligned value is unchanged.
uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Zero is excluded explicitly because 0 & (0 - 1) is also zero.
bool is_power_of_two(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// 24 characters hold "0x", up to 16 hex digits and the terminator.
std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX",
                static_cast<unsigned long long>(value));
  return text;
}

// Stores the value little-endian, the PE byte order, in bytes at..at+3, which must already exist
// in the vector.
void set_u32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = (value >> (8 * i)) & 0xFF;
}

// Reads bytes at..at+3 as a little-endian value, shifting in from the most significant byte at
// at+3.
uint32_t get_u32(const std::vector<uint8_t>& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; i--) value = (value << 8) | bytes[at + i];
  return value;
}

// Writes count zero bytes in page-sized pieces from one static buffer, so padding of any length
// needs no allocation; the result is the stream's state after the last piece.
bool write_zeros(std::ostream& out, uint64_t count) {
  static const char zeros[kPageSize] = {};
  while (count > 0) {
    const uint64_t piece = std::min<uint64_t>(count, sizeof zeros);
    out.write(zeros, static_cast<std::streamsize>(piece));
    count -= piece;
  }
  return static_cast<bool>(out);
}

}  // namespace

std::optional<ExeRewrite> ExeRewrite::plan(const PeImage& image,
                                           std::string* error) {
  // Every layout refusal shares this message prefix, and returning nullopt lets each check return
  // the lambda's result directly.
  const auto refuse = [&](const std::string& why) {
    *error = "has a layout this tool cannot rewrite safely: " + why;
    return std::nullopt;
  };
  if (image.machine() != kMachineAmd64 || image.is_dll()) {
    *error = "is not a 64-bit Windows executable";
    return std::nullopt;
  }
  // A certificate entry of any kind, even one with only a size, refuses the image.
  if (image.directory(kSecurityDirectory).rva != 0 ||
      image.directory(kSecurityDirectory).size != 0) {
    *error = "is signed";
    return std::nullopt;
  }
  const uint32_t section_alignment = image.section_alignment();
  const uint32_t file_alignment = image.file_alignment();
  // Both alignments must be powers of two, with section alignment at least a page and file
  // alignment from 512 up to the section alignment.
  if (!is_power_of_two(section_alignment) || section_alignment < kPageSize ||
      !is_power_of_two(file_alignment) || file_alignment < 512 ||
      file_alignment > section_alignment) {
    return refuse("section alignment " + hex(section_alignment) +
                  " and file alignment " + hex(file_alignment) +
                  " (a page or more, and powers of two, are needed)");
  }
  if (image.symbol_table_offset() != 0) {
    return refuse("it carries a symbol table (link it stripped)");
  }
  const PeDataDirectory resources = image.directory(kResourceDirectory);
  const PeDataDirectory relocations = image.directory(kBaseRelocationDirectory);
  const std::vector<PeSection>& sections = image.sections();
  // Finds the section beginning exactly at rva; an rva of 0 matches nothing, so an absent
  // directory counts as not found.
  const auto at_start = [&](uint32_t rva) {
    return std::find_if(sections.begin(), sections.end(),
                        [&](const PeSection& s) {
                          return rva != 0 && s.virtual_address == rva;
                        });
  };
  const auto resource_section = at_start(resources.rva);
  if (resource_section == sections.end()) {
    return refuse("its resources do not start a section of their own");
  }
  ExeRewrite rewrite(image);
  rewrite.resources_ = *resource_section;
  const size_t index = resource_section - sections.begin();
  // Only the resource section and at most one section after it may move, and that one must start
  // at the relocation directory's rva.
  if (index + 2 < sections.size()) {
    return refuse("more than one section follows its resources");
  }
  if (index + 2 == sections.size()) {
    const PeSection& last = sections.back();
    if (relocations.rva != last.virtual_address) {
      return refuse("the section after its resources, " + last.name +
                    ", is not the base relocations");
    }
    rewrite.relocations_ = last;
  }
  const PeSection& rsrc = rewrite.resources_;
  // file_end becomes the furthest end of raw data, starting from the headers; e.g. a section at
  // raw offset 0x8000 with 0x600 bytes gives 0x8600.
  uint64_t file_end = image.size_of_headers();
  for (size_t i = 0; i < sections.size(); i++) {
    const PeSection& s = sections[i];
    if (s.raw_size != 0) {
      file_end =
          std::max<uint64_t>(file_end, uint64_t{s.raw_offset} + s.raw_size);
    }
    // Sections before the resources must end, in memory and in the file, no later than the
    // resource section starts, since the new section may grow past the old one's end.
    if (i >= index) continue;
    if (uint64_t{s.virtual_address} + s.mapped_size() > rsrc.virtual_address ||
        (s.raw_size != 0 &&
         uint64_t{s.raw_offset} + s.raw_size > rsrc.raw_offset)) {
      return refuse("section " + s.name + " lies after its resources");
    }
  }
  // The relocations must lie after all the old resource data in the file and not before its start
  // in memory.
  if (rewrite.relocations_ &&
      (rewrite.relocations_->raw_offset <
           uint64_t{rsrc.raw_offset} + rsrc.raw_size ||
       rewrite.relocations_->virtual_address < rsrc.virtual_address)) {
    return refuse("its base relocations lie inside its resources");
  }
  if (rsrc.raw_offset < image.size_of_headers() ||
      rsrc.virtual_address < image.size_of_headers() || rsrc.raw_size == 0) {
    return refuse("its resource section has no place of its own in the file");
  }
  // The file must end exactly at its last section's data, because write copies only the prefix,
  // the new section and the relocations.
  if (file_end > image.file().size()) {
    return refuse("its sections run past the end of the file");
  }
  if (file_end < image.file().size()) {
    return refuse(std::to_string(image.file().size() - file_end) +
                  " bytes follow its last section");
  }
  // Other directories must end before the resources begin, since everything from there on is
  // replaced or moved; the three skipped ones are handled separately.
  for (size_t d = 0; d < image.directory_count(); d++) {
    const int directory = static_cast<int>(d);
    if (directory == kResourceDirectory || directory == kSecurityDirectory ||
        directory == kBaseRelocationDirectory) {
      continue;
    }
    const PeDataDirectory other = image.directory(directory);
    if (other.rva != 0 &&
        uint64_t{other.rva} + other.size > rsrc.virtual_address) {
      return refuse("its data directory " + std::to_string(d) +
                    " lies in or after its resources");
    }
  }
  // The new data starts on a page in the file, e.g. old raw offset 0x5400 becomes 0x6000, matching
  // its page-aligned rva.
  rewrite.new_raw_offset_ =
      static_cast<uint32_t>(align_up(rsrc.raw_offset, kPageSize));
  return rewrite;
}

// The image ends at the resource rva plus the new size rounded to section alignment, plus the
// relocations' rounded virtual size; e.g. rva 0x9000 with 0x1234 bytes at alignment 0x1000 gives
// 0xB000 before relocations.
std::string ExeRewrite::size_fault(uint64_t section_size) const {
  const uint64_t alignment = image_.section_alignment();
  uint64_t image_end =
      uint64_t{resources_.virtual_address} + align_up(section_size, alignment);
  if (relocations_)
    image_end += align_up(relocations_->virtual_size, alignment);
  if (image_end >= kFourGiB || output_size(section_size) >= kFourGiB) {
    return "the executable would span " + std::to_string(image_end) +
           " bytes, past the 4 GiB that an image's 32-bit sizes can describe";
  }
  return "";
}

// The file size is the page-aligned start of the new section, its size rounded to file alignment,
// then the relocations' raw bytes copied unchanged.
uint64_t ExeRewrite::output_size(uint64_t section_size) const {
  uint64_t end =
      new_raw_offset_ + align_up(section_size, image_.file_alignment());
  if (relocations_) end += relocations_->raw_size;
  return end;
}

bool ExeRewrite::write(std::ostream& out, const ResourceSection& section,
                       const StreamFunction& stream, std::string* error) const {
  const ByteView file = image_.file();
  const uint64_t optional = image_.optional_header_offset();
  const uint32_t section_alignment = image_.section_alignment();
  const uint32_t raw_size =
      static_cast<uint32_t>(align_up(section.size, image_.file_alignment()));

  // Everything before the resource section, with the headers to patch.
  std::vector<uint8_t> before(file.data(), file.data() + resources_.raw_offset);
  // image_end starts as the end of the new resource section in memory and grows by the relocation
  // section when there is one.
  uint32_t image_end = static_cast<uint32_t>(
      resources_.virtual_address + align_up(section.size, section_alignment));
  // Offsets 8, 16 and 20 of a PE section header hold VirtualSize, SizeOfRawData and
  // PointerToRawData; the headers lie in this prefix because plan required the resources to start
  // after them.
  set_u32(before, resources_.header_offset + 8,
          static_cast<uint32_t>(section.size));
  set_u32(before, resources_.header_offset + 16, raw_size);
  set_u32(before, resources_.header_offset + 20, new_raw_offset_);
  // SizeOfInitializedData changes by the difference in raw size, e.g. 0x3000 with old 0x800 and
  // new 0x1200 raw bytes becomes 0x3A00.
  if (resources_.characteristics & kSectionInitializedData) {
    const uint64_t field = optional + kSizeOfInitializedDataField;
    set_u32(before, field,
            get_u32(before, field) - resources_.raw_size + raw_size);
  }
  set_u32(before, optional + kDataDirectoriesField + 8 * kResourceDirectory,
          resources_.virtual_address);
  set_u32(before, optional + kDataDirectoriesField + 8 * kResourceDirectory + 4,
          static_cast<uint32_t>(section.size));
  // The relocations move to the first section-aligned address after the new resources (header
  // offset 12) and directly after them in the file; the directory keeps the same offset into the
  // section.
  if (relocations_) {
    const uint32_t moved_to = image_end;
    const PeDataDirectory directory =
        image_.directory(kBaseRelocationDirectory);
    set_u32(before, relocations_->header_offset + 12, moved_to);
    set_u32(before, relocations_->header_offset + 20,
            new_raw_offset_ + raw_size);
    set_u32(before,
            optional + kDataDirectoriesField + 8 * kBaseRelocationDirectory,
            moved_to + (directory.rva - relocations_->virtual_address));
    image_end = static_cast<uint32_t>(
        moved_to + align_up(relocations_->virtual_size, section_alignment));
  }
  set_u32(before, optional + kSizeOfImageField, image_end);
  // The checksum is computed with its own field as zero, so the field is zeroed before any byte is
  // written and filled in after the last.
  set_u32(before, optional + kCheckSumField, 0);

  // Every byte passes through this buffer on its way to out, so its checksum and length cover the
  // whole file.
  ChecksummingBuffer buffer(out.rdbuf());
  std::ostream sink(&buffer);
  sink.write(reinterpret_cast<const char*>(before.data()),
             static_cast<std::streamsize>(before.size()));
  // Pads from the old resource offset to its page-aligned replacement.
  write_zeros(sink, new_raw_offset_ - resources_.raw_offset);
  sink.write(reinterpret_cast<const char*>(section.head.data()),
             static_cast<std::streamsize>(section.head.size()));
  // The length before streaming is kept so the bytes written by stream can be counted afterwards.
  const uint64_t streamed_from = buffer.checksum().length();
  if (!sink || !stream(sink, error)) {
    // stream may fail without giving a reason; a generic one is supplied then.
    if (error->empty()) *error = "cannot write the executable";
    return false;
  }
  const uint64_t streamed = buffer.checksum().length() - streamed_from;
  // The headers already record section.size, so the streamed count must match it exactly or every
  // later offset would be wrong.
  if (streamed != section.size - section.streamed_offset) {
    *error = "the archive came out at " + std::to_string(streamed) +
             " bytes, not the " +
             std::to_string(section.size - section.streamed_offset) +
             " planned";
    return false;
  }
  // Pads the section to the file-aligned raw size written into its header.
  write_zeros(sink, raw_size - section.size);
  if (relocations_) {
    const ByteView moved =
        *file.sub(relocations_->raw_offset, relocations_->raw_size);
    sink.write(reinterpret_cast<const char*>(moved.data()),
               static_cast<std::streamsize>(moved.size()));
  }
  sink.flush();
  if (!sink) {
    *error = "cannot write the executable";
    return false;
  }
  // After the flush the buffer has seen every byte; the value goes little-endian into the zeroed
  // field, then the position returns to the end.
  const uint32_t checksum = buffer.checksum().value();
  char field[4];
  for (int i = 0; i < 4; i++) field[i] = static_cast<char>(checksum >> (8 * i));
  out.seekp(static_cast<std::streamoff>(optional + kCheckSumField));
  out.write(field, 4);
  out.seekp(0, std::ios::end);
  if (!out) {
    *error = "cannot write the executable's checksum";
    return false;
  }
  return true;
}

}  // namespace onefile
