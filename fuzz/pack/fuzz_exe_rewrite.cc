// Feeds arbitrary bytes to exe's reading and writing of a launcher: the
// whole resource directory, the marker, the version resource and the icon
// group are read; when the layout is one exe rewrites, the new image is
// written with an archive streamed in, and must read back with that archive
// where the system would find it, and with every other resource kept.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <tuple>

#include "archive_format.h"
#include "archive_source.h"
#include "exe_image.h"
#include "icons.h"
#include "launcher_marker.h"
#include "pe_imports.h"
#include "resource_tree.h"
#include "version_info.h"

namespace {

const std::string kArchive = "QZX stands in for an archive";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace onefile;
  const ByteView bytes(data, size);
  std::string error;
  (void)parse_icon_file(bytes, &error);
  const std::optional<PeImage> image = PeImage::parse(bytes, &error);
  if (!image) return 0;
  (void)imported_dlls(*image, &error);
  std::optional<std::vector<Resource>> resources =
      read_resources(*image, &error);
  if (!resources) return 0;
  (void)launcher_mode(*resources, &error);
  for (const Resource& resource : *resources) {
    if (resource.type == ResourceKey::number(kResourceTypeGroupIcon)) {
      (void)icon_group_ids(resource.bytes());
    }
    if (resource.type != ResourceKey::number(kResourceTypeVersion)) continue;
    const std::optional<VersionInfo> version =
        parse_version_info(resource.bytes(), &error);
    if (!version) continue;
    // What it writes reads back as what it read.
    const std::vector<uint8_t> encoded = encode_version_info(*version);
    if (encoded.size() > 0xFFFF) continue;
    const std::optional<VersionInfo> again =
        parse_version_info(ByteView(encoded.data(), encoded.size()), &error);
    if (!again || again->strings != version->strings ||
        again->file_version != version->file_version) {
      std::abort();
    }
  }

  const std::optional<ExeRewrite> rewrite = ExeRewrite::plan(*image, &error);
  if (!rewrite) return 0;
  std::vector<Resource> kept = *resources;
  kept.erase(std::remove_if(
                 kept.begin(), kept.end(),
                 [](const Resource& r) {
                   return r.type == ResourceKey::number(kResourceTypeRcdata) &&
                          r.name == ResourceKey::number(kArchiveResourceId);
                 }),
             kept.end());
  std::vector<Resource> all = kept;
  Resource archive;
  archive.type = ResourceKey::number(kResourceTypeRcdata);
  archive.name = ResourceKey::number(kArchiveResourceId);
  archive.streamed_size = kArchive.size();
  all.push_back(archive);
  const ResourceSection section =
      lay_out_resources(all, rewrite->resource_rva());
  if (!rewrite->size_fault(section.size).empty()) return 0;
  std::stringstream out;
  const bool written = rewrite->write(
      out, section,
      [](std::ostream& sink, std::string*) {
        sink.write(kArchive.data(), kArchive.size());
        return static_cast<bool>(sink);
      },
      &error);
  if (!written) std::abort();
  const std::string made = out.str();
  if (made.size() != rewrite->output_size(section.size)) std::abort();
  const ByteView made_bytes(reinterpret_cast<const uint8_t*>(made.data()),
                            made.size());
  const std::optional<ArchiveSource> found = locate_archive(made_bytes, &error);
  if (!found ||
      std::string(reinterpret_cast<const char*>(found->archive.data()),
                  found->archive.size()) != kArchive) {
    std::abort();
  }
  const std::optional<PeImage> made_image = PeImage::parse(made_bytes, &error);
  if (!made_image) std::abort();
  // The resource section starts on a page, in the file and in memory.
  const PeDataDirectory directory = made_image->directory(kResourceDirectory);
  bool on_a_page = false;
  for (const PeSection& s : made_image->sections()) {
    if (s.virtual_address == directory.rva) {
      on_a_page =
          s.raw_offset % kPageSize == 0 && s.virtual_address % kPageSize == 0;
    }
  }
  if (!on_a_page) std::abort();
  // Every resource is there once: those of the launcher and the archive.
  std::set<std::tuple<bool, std::u16string, uint32_t, bool, std::u16string,
                      uint32_t, uint16_t>>
      keys;
  for (const Resource& r : all) {
    keys.insert({r.type.text.has_value(), r.type.text.value_or(u""), r.type.id,
                 r.name.text.has_value(), r.name.text.value_or(u""), r.name.id,
                 r.language});
  }
  const std::optional<std::vector<Resource>> read_back =
      read_resources(*made_image, &error);
  if (!read_back || read_back->size() != keys.size()) std::abort();
  return 0;
}
