/*
 * Exercises run_exe end to end on a small application folder and a launcher built by the test
 * support code. Each executable made is read back through Made, which parses the image, its
 * resources and its version resource. Made lets the tests compare the embedded archive with what
 * run_pack writes for the same folder. The tests cover the rewritten layout and headers, identical
 * output for identical inputs, identity and icon replacement, --replace, and the launcher's mode.
 * They also check that every refusal leaves the output folder empty. The last two tests call
 * ExeRewrite directly to check its size and layout limits.
 */
#include <gtest/gtest.h>

#include <functional>

#include "archive_source.h"
#include "archive_writer.h"
#include "commands.h"
#include "exe_image.h"
#include "icons.h"
#include "launcher_marker.h"
#include "pe_checksum.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"
#include "version_info.h"

namespace onefile {
namespace {

using test_support::CapturedConsole;
using test_support::read_file;
using test_support::TempFolder;

ByteView view(const std::string& bytes) {
  return ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// An .ico file with one image.
std::string one_image_icon(const std::string& image) {
  // Six header bytes, then one 16-byte directory entry: eight bytes, then two four-byte
  // little-endian values.
  std::string file("\0\0\1\0\1\0", 6);
  file += std::string{32, 32, 0, 0, 1, 0, 32, 0};
  // The second value, 22, is where the image starts: the 6 header bytes plus the 16-byte entry, so
  // the image follows at once.
  for (uint32_t v : {static_cast<uint32_t>(image.size()), 22u}) {
    for (int i = 0; i < 4; i++) file += static_cast<char>(v >> (8 * i));
  }
  return file + image;
}

// What a test reads back from an executable.
struct Made {
  std::string bytes;
  std::optional<PeImage> image;
  std::vector<Resource> resources;
  VersionInfo version;

  // Fatal assertions cannot be used in a constructor, so failures are recorded with EXPECT and
  // construction stops early, leaving the later fields empty. Callers then ASSERT on `image`.
  explicit Made(const fs::path& file) : bytes(read_file(file)) {
    std::string error;
    image = PeImage::parse(view(bytes), &error);
    EXPECT_TRUE(image) << error;
    if (!image) return;
    std::optional<std::vector<Resource>> read = read_resources(*image, &error);
    EXPECT_TRUE(read) << error;
    if (read) resources = *read;
    // Type 16 is the standard Windows version resource type.
    const Resource* v = first_of_type(resources, ResourceKey::number(16));
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return;
    std::optional<VersionInfo> parsed = parse_version_info(v->bytes(), &error);
    EXPECT_TRUE(parsed) << error;
    if (parsed) version = *parsed;
  }
  std::string text(const Resource* resource) const {
    // A recognizable text, so a missing resource shows plainly in a failed comparison.
    if (resource == nullptr) return "(missing)";
    const ByteView b = resource->bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::string resource(uint32_t type, uint32_t id) const {
    return text(
        find_in(resources, ResourceKey::number(type), ResourceKey::number(id)));
  }
  std::string value(const char16_t* key) const {
    const std::u16string v = version.value(key);
    // Each UTF-16 unit is narrowed as it stands, which is only faithful for ASCII values.
    return std::string(v.begin(), v.end());
  }
};

class ExeCommand : public ::testing::Test {
 protected:
  // The folder holds two files: the main module and a three-byte data file. This gives the "2
  // files" and the module size plus 3 in the expected summary.
  ExeCommand() {
    app.write("app.dll", test_support::valid_main_module());
    app.write("data/x.txt", "xyz");
    launcher = tools.write("onefile-launcher.exe",
                           test_support::ready_launcher("per-run"));
  }

  ExeOptions options(const std::string& name = "MyApp.exe") {
    ExeOptions o;
    o.folder = app.path();
    o.main_module = "app.dll";
    o.output = out.path() / name;
    o.launcher = launcher;
    return o;
  }

  int exe(const ExeOptions& o) { return run_exe(o, captured.console); }

  // The archive pack writes of the same folder.
  std::string packed() {
    CapturedConsole quiet;
    EXPECT_EQ(
        run_pack(app.path(), "app.dll", tools.path() / "a.qzx", quiet.console),
        kExitSuccess);
    return read_file(tools.path() / "a.qzx");
  }

  TempFolder app;
  TempFolder tools;
  TempFolder out;
  fs::path launcher;
  CapturedConsole captured;
};

TEST_F(ExeCommand, WritesTheArchiveIntoACopyOfTheLauncher) {
  ASSERT_EQ(exe(options()), kExitSuccess) << captured.err.str();
  EXPECT_EQ(captured.out.str(),
            "made " + display_path(out.path() / "MyApp.exe") +
                ": a per-run launcher with 2 files, " +
                std::to_string(test_support::valid_main_module().size() + 3) +
                " bytes\n");
  const Made made(out.path() / "MyApp.exe");
  ASSERT_TRUE(made.image);
  // The archive is pack's, found as the launcher finds it.
  std::string error;
  // The archive is found through the launcher's own lookup on the executable's bytes, not through
  // the resource list.
  const std::optional<ArchiveSource> source =
      locate_archive(view(made.bytes), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source->archive.data()),
                        source->archive.size()),
            packed());
  // In the language of the launcher's other resources.
  const Resource* archive =
      find_in(made.resources, ResourceKey::number(10), ResourceKey::number(27));
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->language, 0x409);
  // Every other resource of the launcher is kept.
  EXPECT_EQ(made.resource(24, 1), "<assembly/>");
  EXPECT_EQ(made.resource(3, 1), "icon image one");
  EXPECT_EQ(made.text(find_in(made.resources, ResourceKey::number(10),
                              ResourceKey::named(kLauncherMarkerName))),
            "onefile-launcher 1 per-run");
}

TEST_F(ExeCommand, KeepsTheImageSoundAndTheArchivesSectionOnAPage) {
  ASSERT_EQ(exe(options()), kExitSuccess) << captured.err.str();
  const std::string before = read_file(launcher);
  std::string error;
  const PeImage old_image = *PeImage::parse(view(before), &error);
  const Made made(out.path() / "MyApp.exe");
  ASSERT_TRUE(made.image);
  const PeImage& image = *made.image;
  // The fixture launcher has three sections: code, resources and base relocations.
  ASSERT_EQ(image.sections().size(), 3u);
  const PeSection& text = image.sections()[0];
  const PeSection& rsrc = image.sections()[1];
  const PeSection& reloc = image.sections()[2];
  // The code is untouched, byte for byte.
  EXPECT_EQ(made.bytes.substr(text.raw_offset, text.raw_size),
            before.substr(text.raw_offset, text.raw_size));
  EXPECT_EQ(rsrc.raw_offset % kPageSize, 0u);
  EXPECT_EQ(rsrc.virtual_address % kPageSize, 0u);
  EXPECT_EQ(image.directory(kResourceDirectory).rva, rsrc.virtual_address);
  EXPECT_EQ(image.directory(kResourceDirectory).size, rsrc.virtual_size);
  // The base relocations moved behind the resources, with their directory.
  EXPECT_GE(reloc.virtual_address, rsrc.virtual_address + rsrc.virtual_size);
  EXPECT_EQ(reloc.virtual_address % kPageSize, 0u);
  EXPECT_EQ(reloc.raw_offset, rsrc.raw_offset + rsrc.raw_size);
  EXPECT_EQ(image.directory(kBaseRelocationDirectory).rva,
            reloc.virtual_address);
  const PeSection& old_reloc = old_image.sections()[2];
  // The relocation bytes are copied unchanged from the launcher's third section. Nothing follows
  // them in the file.
  EXPECT_EQ(made.bytes.substr(reloc.raw_offset, reloc.raw_size),
            before.substr(old_reloc.raw_offset, old_reloc.raw_size));
  EXPECT_EQ(made.bytes.size(), reloc.raw_offset + reloc.raw_size);
  // Headers: the image's size, the initialized data and the checksum.
  const ByteView file = view(made.bytes);
  const uint64_t optional = image.optional_header_offset();
  // The image ends one page after the relocations start, since the fixture's relocations fit in a
  // page.
  EXPECT_EQ(*file.u32le(optional + kSizeOfImageField),
            reloc.virtual_address + kPageSize);
  EXPECT_EQ(*file.u32le(optional + kSizeOfInitializedDataField),
            text.raw_size + rsrc.raw_size + reloc.raw_size);
  // The PE checksum is computed over the file with its own four-byte field zeroed, so the test
  // zeroes a copy before recomputing it.
  std::string zeroed = made.bytes;
  for (int i = 0; i < 4; i++) zeroed[optional + kCheckSumField + i] = 0;
  PeChecksum checksum;
  checksum.add(reinterpret_cast<const uint8_t*>(zeroed.data()), zeroed.size());
  EXPECT_EQ(*file.u32le(optional + kCheckSumField), checksum.value());
}

TEST_F(ExeCommand, GivesTheSameBytesForTheSameInputs) {
  ASSERT_EQ(exe(options("one.exe")), kExitSuccess) << captured.err.str();
  // The two unnamed runs only show that both succeed. Their names differ, so the product and
  // original name differ too, and their bytes are not compared.
  ASSERT_EQ(exe(options("one-again.exe")), kExitSuccess);
  // The output's name becomes the product's: give both the same.
  ExeOptions a = options("a.exe");
  ExeOptions b = options("b.exe");
  a.product = b.product = "Same";
  a.original_filename = b.original_filename = "same.exe";
  ASSERT_EQ(exe(a), kExitSuccess);
  ASSERT_EQ(exe(b), kExitSuccess);
  EXPECT_EQ(read_file(out.path() / "a.exe"), read_file(out.path() / "b.exe"));
  // Differs from a.exe because one.exe carries its own name as product and original name.
  EXPECT_NE(read_file(out.path() / "one.exe"), read_file(out.path() / "a.exe"));
}

TEST_F(ExeCommand, WritesTheIdentityGivenAndKeepsTheLaunchersOtherwise) {
  struct Case {
    const char* what;
    std::function<void(ExeOptions&)> set;
    // Company, product (also description and internal name), original
    // file name, version.
    std::vector<std::string> expected;
  };
  // The expected company and version in the first and third cases are the fixture launcher's own,
  // kept because no option replaces them.
  const Case cases[] = {
      {"nothing given: the output's name",
       [](ExeOptions&) {},
       {"Omsery", "MyApp", "MyApp.exe", "2.2.2.0"}},
      {"everything given",
       [](ExeOptions& o) {
         o.company = "Example Ltd";
         o.product = "Caf\xC3\xA9 App";
         o.original_filename = "cafe.exe";
         o.version = "1.4.0.7";
       },
       {"Example Ltd", "Caf\xC3\xA9 App", "cafe.exe", "1.4.0.7"}},
      {"product only",
       [](ExeOptions& o) { o.product = "Tool"; },
       {"Omsery", "Tool", "MyApp.exe", "2.2.2.0"}},
  };
  for (const Case& test : cases) {
    ExeOptions o = options();
    test.set(o);
    ASSERT_EQ(exe(o), kExitSuccess) << test.what << captured.err.str();
    const Made made(o.output);
    // Re-encodes the UTF-16 value as UTF-8 to compare with the expected texts. The two-byte form
    // used for non-ASCII units is correct only below 0x800.
    const auto utf8 = [&](const char16_t* key) {
      const std::u16string v = made.version.value(key);
      std::string text;
      for (char16_t c : v) {
        if (c < 0x80) {
          text += static_cast<char>(c);
        } else {  // two bytes are enough for the texts here
          text += static_cast<char>(0xC0 | (c >> 6));
          text += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return text;
    };
    EXPECT_EQ(utf8(u"CompanyName"), test.expected[0]) << test.what;
    EXPECT_EQ(utf8(u"ProductName"), test.expected[1]) << test.what;
    EXPECT_EQ(utf8(u"FileDescription"), test.expected[1]) << test.what;
    EXPECT_EQ(utf8(u"InternalName"), test.expected[1]) << test.what;
    EXPECT_EQ(utf8(u"OriginalFilename"), test.expected[2]) << test.what;
    EXPECT_EQ(utf8(u"FileVersion"), test.expected[3]) << test.what;
    EXPECT_EQ(utf8(u"ProductVersion"), test.expected[3]) << test.what;
    EXPECT_EQ(version_text(made.version.file_version), test.expected[3]);
    EXPECT_EQ(version_text(made.version.product_version), test.expected[3]);
    // Exactly the seven keys checked above, so no case adds or leaves extra strings.
    EXPECT_EQ(made.version.strings.size(), 7u) << test.what;
    // The table key and translation list are expected alike in every case, whatever identity is
    // given.
    EXPECT_EQ(made.version.table_key, u"040904B0");
    EXPECT_EQ(made.version.translations, std::vector<uint32_t>{0x04B00409});
  }
}

TEST_F(ExeCommand, ReplacesTheIconGroupAndItsIcons) {
  ExeOptions o = options();
  o.icon = tools.write("app.ico", one_image_icon("NEW-IMAGE"));
  ASSERT_EQ(exe(o), kExitSuccess) << captured.err.str();
  const Made made(o.output);
  std::vector<std::string> icons;
  // Only one RT_ICON should remain, so the launcher's old icon image, which the first test finds,
  // must be gone.
  for (const Resource& r : made.resources) {
    if (r.type == ResourceKey::number(3)) icons.push_back(made.text(&r));
  }
  EXPECT_EQ(icons, std::vector<std::string>{"NEW-IMAGE"});
  const Resource* group =
      find_in(made.resources, ResourceKey::number(14), ResourceKey::number(1));
  ASSERT_NE(group, nullptr);
  const std::optional<std::vector<uint16_t>> ids =
      icon_group_ids(group->bytes());
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  // The group's single id must name the new image, which ties the group to the icon written beside
  // it.
  EXPECT_EQ(made.resource(3, (*ids)[0]), "NEW-IMAGE");
}

TEST_F(ExeCommand, ReplacesAnArchiveWhenAsked) {
  ASSERT_EQ(exe(options("first.exe")), kExitSuccess);
  // An added file makes the new archive differ from the one first.exe carries, so the comparison
  // with packed() shows that the old archive was replaced.
  app.write("more.txt", "more");
  ExeOptions again = options("second.exe");
  again.launcher = out.path() / "first.exe";
  again.replace = true;
  ASSERT_EQ(exe(again), kExitSuccess) << captured.err.str();
  const Made made(again.output);
  size_t archives = 0;
  for (const Resource& r : made.resources) {
    archives +=
        r.type == ResourceKey::number(10) && r.name == ResourceKey::number(27);
  }
  EXPECT_EQ(archives, 1u);
  std::string error;
  const std::optional<ArchiveSource> source =
      locate_archive(view(made.bytes), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source->archive.data()),
                        source->archive.size()),
            packed());
}

// --cached only asks for a cached launcher; the one given decides.
TEST_F(ExeCommand, UsesTheModeItsLauncherCarries) {
  // The launcher is cached both times. The output must say cached whether or not --cached was
  // given.
  for (const bool cached_asked : {true, false}) {
    CapturedConsole console;
    ExeOptions o = options();
    o.launcher =
        tools.write("cached.exe", test_support::ready_launcher("cached"));
    o.cached = cached_asked;
    ASSERT_EQ(run_exe(o, console.console), kExitSuccess) << console.err.str();
    EXPECT_NE(console.out.str().find("a cached launcher"), std::string::npos);
    const Made made(o.output);
    EXPECT_EQ(made.text(find_in(made.resources, ResourceKey::number(10),
                                ResourceKey::named(kLauncherMarkerName))),
              "onefile-launcher 1 cached");
  }
}

struct Refusal {
  const char* what;
  std::function<void(ExeOptions&, TempFolder& tools)> set;
  std::string message;
};

// Builds the fixture launcher's options, lets a case alter them, and returns the built image's
// bytes.
std::vector<uint8_t> launcher_with(
    std::function<void(test_support::PeOptions&)> change) {
  test_support::PeOptions options = test_support::launcher_options("per-run");
  change(options);
  return test_support::build_pe(options).bytes;
}

TEST_F(ExeCommand, RefusesAndWritesNothing) {
  const Refusal refusals[] = {
      {"launcher missing",
       [](ExeOptions& o, TempFolder& t) { o.launcher = t.path() / "none.exe"; },
       "none.exe cannot be opened"},
      {"launcher not a program",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher = t.write("text.exe", "just text");
       },
       "text.exe is not a onefile launcher: no \"MZ\" header"},
      {"launcher of another kind",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher = t.write("other.exe", test_support::ready_launcher(""));
       },
       "other.exe is not a onefile launcher: it has no marker resource"},
      {"marker of an unknown kind",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher =
             t.write("future.exe", test_support::ready_launcher("streaming"));
       },
       "carries a launcher marker this onefile-pack does not know: "
       "\"onefile-launcher 1 streaming\""},
      {"cached asked of a per-run launcher",
       [](ExeOptions& o, TempFolder&) { o.cached = true; },
       "--cached asks for a launcher of the cached mode, but launcher "},
      {"launcher signed",
       [](ExeOptions& o, TempFolder& t) {
         // The 11 trailing bytes ("certificate") stand in the place a signature occupies.
         std::vector<uint8_t> signed_launcher = launcher_with(
             [](auto& options) { options.trailing_bytes = "certificate"; });
         const size_t optional =
             test_support::build_pe(test_support::launcher_options("per-run"))
                 .optional_header_offset;
         // In a PE32+ optional header, the data directories start at offset 112 with eight bytes
         // each; entry 4 is the certificate table. It is pointed at the trailing 11 bytes by their
         // file offset and size.
         test_support::put_u32(
             signed_launcher, optional + 112 + 8 * 4,
             static_cast<uint32_t>(signed_launcher.size() - 11));
         test_support::put_u32(signed_launcher, optional + 112 + 8 * 4 + 4, 11);
         o.launcher = t.write("signed.exe", signed_launcher);
       },
       "signed.exe is signed: writing an archive into it would change the "
       "signed image and break the signature"},
      {"launcher with an archive",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher =
             t.write("full.exe", launcher_with([](auto& options) {
                       options.resources.push_back({10, 27, "QZX archive"});
                     }));
       },
       "full.exe already carries an archive (RT_RCDATA 27); give --replace"},
      {"bytes after the last section",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher = t.write("overlay.exe", launcher_with([](auto& options) {
                                options.trailing_bytes = "extra";
                              }));
       },
       "overlay.exe has a layout this tool cannot rewrite safely: 5 bytes "
       "follow its last section"},
      {"resources sharing the code's section",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher =
             t.write("one-section.exe", launcher_with([](auto& options) {
                       // With the launcher layout turned off, the resources share the code's
                       // section, which the rewrite refuses.
                       options.launcher_layout = false;
                     }));
       },
       "cannot rewrite safely: its resources do not start a section of "
       "their own"},
      {"launcher without a version resource",
       [](ExeOptions& o, TempFolder& t) {
         o.launcher =
             t.write("unversioned.exe", launcher_with([](auto& options) {
                       // Drops the fixture's fourth resource; the expected message shows that this
                       // is its version resource.
                       options.resources.erase(options.resources.begin() + 3);
                     }));
       },
       "unversioned.exe has no version resource"},
      {"icon that is not one",
       [](ExeOptions& o, TempFolder& t) { o.icon = t.write("x.ico", "BM"); },
       "x.ico is not an icon file (.ico)"},
      {"version that is not one",
       [](ExeOptions& o, TempFolder&) { o.version = "1.2"; },
       "--version must be four numbers"},
      {"main module missing",
       [](ExeOptions& o, TempFolder&) { o.main_module = "none.dll"; },
       "main module \"none.dll\" is missing"},
  };
  // Each refusal gets fresh output and scratch folders. Together with the captured console, this
  // checks that nothing was written, not even a partial file.
  for (const Refusal& refusal : refusals) {
    TempFolder target;
    TempFolder scratch;
    ExeOptions o = options();
    o.output = target.path() / "app.exe";
    refusal.set(o, scratch);
    CapturedConsole console;
    EXPECT_EQ(run_exe(o, console.console), kExitFailure) << refusal.what;
    EXPECT_NE(console.err.str().find(refusal.message), std::string::npos)
        << refusal.what << " gave:\n"
        << console.err.str();
    EXPECT_NE(console.err.str().find("nothing was written"), std::string::npos)
        << refusal.what;
    EXPECT_EQ(console.out.str(), "") << refusal.what;
    EXPECT_TRUE(fs::is_empty(target.path())) << refusal.what;
  }
}

// Calls ExeRewrite directly, because an archive near 4 GiB cannot be packed in a test.
TEST(ExeRewrite, RefusesAnImagePast4GiB) {
  const std::vector<uint8_t> launcher = test_support::ready_launcher();
  std::string error;
  const PeImage image =
      *PeImage::parse(ByteView(launcher.data(), launcher.size()), &error);
  const std::optional<ExeRewrite> rewrite = ExeRewrite::plan(image, &error);
  ASSERT_TRUE(rewrite) << error;
  // The largest archive a resource can hold does not fit beside the code.
  EXPECT_NE(rewrite->size_fault(0xFFFFFFFFu).find("past the 4 GiB"),
            std::string::npos);
  // The resources start at 0x2000 and the relocations take a page after
  // them: the image ends at 4 GiB less a page at most.
  const uint64_t largest = (uint64_t{1} << 32) - 0x4000;
  // From 0x2000, a section of this size ends 0x2000 short of 4 GiB. The relocation page then ends
  // the image at 4 GiB less 0x1000, and one byte more is refused.
  EXPECT_EQ(rewrite->size_fault(largest), "");
  EXPECT_NE(rewrite->size_fault(largest + 1), "");
}

// A virtual size of 0 stands for the raw size, as the loader takes it: from
// 0x1040 the code's section spans the first bytes of the resources, which
// the rewrite would then not own.
TEST(ExeRewrite, RefusesASectionReachingIntoTheResources) {
  test_support::BuiltPe pe =
      test_support::build_pe(test_support::launcher_options("per-run"));
  // In the first section header, offset 8 is the virtual size and offset 12 the virtual address.
  test_support::put_u32(pe.bytes, pe.section_table_offset + 8, 0);
  test_support::put_u32(pe.bytes, pe.section_table_offset + 12, 0x1040);
  std::string error;
  const PeImage image =
      *PeImage::parse(ByteView(pe.bytes.data(), pe.bytes.size()), &error);
  // Parsing still succeeds; it is the rewrite plan that refuses the layout.
  EXPECT_FALSE(ExeRewrite::plan(image, &error));
  EXPECT_EQ(error,
            "has a layout this tool cannot rewrite safely: section .text lies "
            "after its resources");
}

}  // namespace
}  // namespace onefile
