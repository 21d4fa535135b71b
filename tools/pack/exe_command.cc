// onefile-pack exe: the archive of a folder written into a copy of a ready
// launcher, with the identity and icon given.
#include <algorithm>
#include <set>

#include "archive_format.h"
#include "archive_writer.h"
#include "commands.h"
#include "exe_image.h"
#include "file_io.h"
#include "icons.h"
#include "launcher_marker.h"
#include "name_rules.h"
#include "output_file.h"
#include "pack_plan.h"
#include "progress.h"
#include "tool_location.h"
#include "utf.h"
#include "version_info.h"

namespace onefile {
namespace {

// Every refusal goes through here, so each error line carries the tool's prefix and ends by saying
// that no output was made.
int refuse(Console& console, const std::string& message) {
  console.err << kToolName << ": " << message << "; nothing was written\n";
  return kExitFailure;
}

// The name the executable goes by when no product is given: its file name
// without ".exe".
std::u16string output_stem(const std::u16string& file_name) {
  const std::u16string extension = u".exe";
  // The size must exceed four, so a name that is just ".exe" is kept whole. The test ignores
  // letter case: "MyApp.EXE" gives "MyApp".
  if (file_name.size() > extension.size() &&
      fold_case(file_name.substr(file_name.size() - extension.size())) ==
          extension) {
    return file_name.substr(0, file_name.size() - extension.size());
  }
  return file_name;
}

// Options given on the command line, already converted to UTF-16; an empty optional keeps the
// launcher's value or the output-name default.
struct Identity {
  std::optional<std::u16string> company, product, original_filename;
  std::optional<VersionNumber> version;
};

// The launcher's version resource with the identity given: options not
// given keep the launcher's values, but the product and the original file
// name follow the output's name unless given, so that two executables made
// without options do not pass for the same application.
VersionInfo with_identity(VersionInfo info, const Identity& identity,
                          const std::u16string& output_name) {
  if (identity.company) info.set(u"CompanyName", *identity.company);
  const std::u16string product =
      identity.product.value_or(output_stem(output_name));
  info.set(u"FileDescription", product);
  info.set(u"InternalName", product);
  info.set(u"ProductName", product);
  info.set(u"OriginalFilename",
           identity.original_filename.value_or(output_name));
  // Both the binary version fields and the two version strings are set, so they cannot disagree.
  // version_text gives digits and dots only, which is why widening char by char is enough.
  if (identity.version) {
    info.file_version = info.product_version = *identity.version;
    const std::string text = version_text(*identity.version);
    const std::u16string wide(text.begin(), text.end());
    info.set(u"FileVersion", wide);
    info.set(u"ProductVersion", wide);
  }
  return info;
}

// Replaces the launcher's icon group, and the icons it lists, by `images`.
void replace_icons(std::vector<Resource>& resources,
                   const std::vector<IconImage>& images, uint16_t language) {
  const ResourceKey group_type = ResourceKey::number(kResourceTypeGroupIcon);
  const ResourceKey icon_type = ResourceKey::number(kResourceTypeIcon);
  ResourceKey group_name = ResourceKey::number(1);
  std::set<uint32_t> old_icons;
  // Only the first icon group is replaced. Its name and language are reused, so the new group
  // takes its place. Without one, the group is named 1 and takes the language passed in.
  if (const Resource* group = first_of_type(resources, group_type)) {
    group_name = group->name;
    language = group->language;
    for (uint16_t id :
         icon_group_ids(group->bytes()).value_or(std::vector<uint16_t>{})) {
      old_icons.insert(id);
    }
  }
  // Only the numbered icons that the old group listed are dropped. Icons of other groups, and
  // named ones, stay.
  resources.erase(
      std::remove_if(resources.begin(), resources.end(),
                     [&](const Resource& r) {
                       return (r.type == group_type && r.name == group_name) ||
                              (r.type == icon_type && !r.name.text &&
                               old_icons.count(r.name.id) != 0);
                     }),
      resources.end());
  // The new icons take the lowest ids still free. With ids 1 and 2 kept by another group, two
  // images get 3 and 4.
  std::set<uint32_t> taken;
  for (const Resource& r : resources) {
    if (r.type == icon_type && !r.name.text) taken.insert(r.name.id);
  }
  std::vector<uint16_t> ids;
  for (uint16_t id = 1; ids.size() < images.size(); id++) {
    if (taken.count(id) == 0) ids.push_back(id);
  }
  for (size_t i = 0; i < images.size(); i++) {
    Resource icon;
    icon.type = icon_type;
    icon.name = ResourceKey::number(ids[i]);
    icon.language = language;
    icon.set_bytes(
        std::vector<uint8_t>(images[i].bytes.data(),
                             images[i].bytes.data() + images[i].bytes.size()));
    resources.push_back(std::move(icon));
  }
  Resource group;
  group.type = group_type;
  group.name = group_name;
  group.language = language;
  // The group lists the ids in the same order as the images it describes.
  group.set_bytes(encode_icon_group(images, ids));
  resources.push_back(std::move(group));
}

// Each failing option overwrites `error`, and success never clears it. The caller therefore checks
// once after all three, and the message names the last invalid option.
std::optional<std::u16string> wide_option(
    const std::optional<std::string>& text, const char* option,
    std::string* error) {
  if (!text) return std::nullopt;
  std::optional<std::u16string> wide = utf8_to_utf16(*text);
  if (!wide) *error = std::string("--") + option + " is not valid UTF-8 text";
  return wide;
}

}  // namespace

int run_exe(const ExeOptions& options, Console& console) {
  // The folder is planned and reported first, so a bad folder or main module refuses before the
  // launcher is even read.
  const PackPlan plan = plan_pack(options.folder, options.main_module,
                                  options.output, options.allowed_missing_dlls);
  if (!report_plan(plan, console)) return kExitFailure;

  std::string error;
  Identity identity;
  identity.company = wide_option(options.company, "company", &error);
  identity.product = wide_option(options.product, "product", &error);
  identity.original_filename =
      wide_option(options.original_filename, "original-filename", &error);
  if (!error.empty()) return refuse(console, error);
  if (options.version) {
    identity.version = parse_version_number(*options.version);
    if (!identity.version) {
      return refuse(console,
                    "--version must be four numbers of at most "
                    "65535, as 1.4.0.0");
    }
  }

  // An empty path from default_launcher_path means this program's own location is unknown.
  const fs::path launcher = options.launcher
                                ? *options.launcher
                                : default_launcher_path(options.cached);
  if (launcher.empty()) {
    return refuse(console,
                  "cannot tell where onefile-pack is installed, to find its "
                  "launcher: give --launcher <file>");
  }
  const std::string shown = "launcher " + display_path(launcher);
  std::vector<uint8_t> launcher_bytes;
  if (!read_whole_file(launcher, &launcher_bytes, &error)) {
    return refuse(console, shown + " " + error);
  }
  const ByteView launcher_view(launcher_bytes.data(), launcher_bytes.size());
  const std::optional<PeImage> image = PeImage::parse(launcher_view, &error);
  if (!image) {
    return refuse(console, shown + " is not a onefile launcher: " + error);
  }
  std::optional<std::vector<Resource>> resources =
      read_resources(*image, &error);
  if (!resources) return refuse(console, shown + " " + error);
  const std::optional<LauncherMode> mode = launcher_mode(*resources, &error);
  if (!mode) return refuse(console, shown + " " + error);
  // Only a mismatch with --cached is refused. Without it, the launcher's own mode decides, and a
  // cached launcher is accepted.
  if (options.cached && *mode != LauncherMode::kCached) {
    return refuse(console,
                  "--cached asks for a launcher of the cached mode, "
                  "but " +
                      shown + " is a " + mode_name(*mode) + " one");
  }
  // A non-zero certificate table entry marks the image as signed. Any rewrite would change the
  // hashed bytes.
  const PeDataDirectory signature = image->directory(kSecurityDirectory);
  if (signature.rva != 0 || signature.size != 0) {
    return refuse(console,
                  shown +
                      " is signed: writing an archive into it would "
                      "change the signed image and break the signature. "
                      "Use the unsigned launcher, and sign the "
                      "executable made");
  }
  const ResourceKey rcdata = ResourceKey::number(kResourceTypeRcdata);
  const ResourceKey archive_id = ResourceKey::number(kArchiveResourceId);
  // With --replace, the existing archive passes here and is removed below, before the new one is
  // added.
  if (find_in(*resources, rcdata, archive_id) && !options.replace) {
    return refuse(console, shown + " already carries an archive (RT_RCDATA " +
                               std::to_string(kArchiveResourceId) +
                               "); give --replace to replace it");
  }
  // The rewrite plan checks that the layout allows rewriting the image, and it fixes where the new
  // resource section starts.
  const std::optional<ExeRewrite> rewrite = ExeRewrite::plan(*image, &error);
  if (!rewrite) return refuse(console, shown + " " + error);

  const Resource* version_resource =
      first_of_type(*resources, ResourceKey::number(kResourceTypeVersion));
  if (version_resource == nullptr) {
    return refuse(console, shown + " has no version resource");
  }
  std::optional<VersionInfo> version =
      parse_version_info(version_resource->bytes(), &error);
  if (!version) return refuse(console, shown + "'s " + error);
  // An output name that cannot be converted falls back to "app.exe" for the identity.
  const std::u16string output_name =
      host_name_to_utf16(options.output.filename()).value_or(u"app.exe");
  const std::vector<uint8_t> version_bytes =
      encode_version_info(with_identity(*version, identity, output_name));
  // A version resource records its whole length in a 16-bit field, so the encoded result must stay
  // within 0xFFFF bytes.
  if (version_bytes.size() > 0xFFFF) {
    return refuse(console,
                  "the identity's texts are too long for a version resource "
                  "(64 KiB in all)");
  }
  // The version resource's language is used for the archive, and for the icons when the launcher
  // has no icon group.
  const uint16_t language = version_resource->language;
  // Every language variant with that type and name gets the same new bytes.
  for (Resource& resource : *resources) {
    if (resource.type == version_resource->type &&
        resource.name == version_resource->name) {
      resource.set_bytes(version_bytes);
    }
  }

  std::vector<uint8_t> icon_bytes;
  if (options.icon) {
    const std::string shown_icon = "icon " + display_path(*options.icon);
    if (!read_whole_file(*options.icon, &icon_bytes, &error)) {
      return refuse(console, shown_icon + " " + error);
    }
    const std::optional<std::vector<IconImage>> images =
        parse_icon_file(ByteView(icon_bytes.data(), icon_bytes.size()), &error);
    if (!images) return refuse(console, shown_icon + " " + error);
    replace_icons(*resources, *images, language);
  }

  // The archive: the one resource streamed, in the language of the
  // launcher's other resources, as the build's resource compiler gives it.
  resources->erase(std::remove_if(resources->begin(), resources->end(),
                                  [&](const Resource& r) {
                                    return r.type == rcdata &&
                                           r.name == archive_id;
                                  }),
                   resources->end());
  Resource archive;
  archive.type = rcdata;
  archive.name = archive_id;
  archive.language = language;
  // Only the size is given here. The archive's bytes are produced later by write_archive, when the
  // rewrite reaches that resource during output.
  archive.streamed_size = plan.archive_bytes;
  resources->push_back(std::move(archive));
  // The section is laid out at the address the rewrite plan chose, which lets size_fault check its
  // end against the image's limits before anything is written.
  const ResourceSection section =
      lay_out_resources(std::move(*resources), rewrite->resource_rva());
  const std::string size_fault = rewrite->size_fault(section.size);
  if (!size_fault.empty()) return refuse(console, size_fault);

  Progress progress(console.err, console.show_progress, "packing",
                    plan.files.size(), plan.total_bytes);
  // The rewrite writes the image and calls the inner callback at the archive's place.
  // write_archive then streams the planned files and advances the progress display.
  const bool written = write_output_file(
      options.output,
      [&](std::ostream& out, std::string* why) {
        return rewrite->write(
            out, section,
            [&](std::ostream& sink, std::string* archive_error) {
              return write_archive(plan.files, sink, progress, archive_error);
            },
            why);
      },
      &error);
  // The progress display is finished before either outcome is reported, so its line does not mix
  // with the message.
  progress.finish();
  if (!written) return refuse(console, error);
  console.out << "made " << display_path(options.output) << ": a "
              << mode_name(*mode) << " launcher with " << plan.files.size()
              << " files, " << plan.total_bytes << " bytes\n";
  return kExitSuccess;
}

}  // namespace onefile
