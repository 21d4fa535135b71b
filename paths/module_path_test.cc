/*
 * Tests the module path functions against the fake platform. They cover the prefix rules and
 * capacity bounds of resolve_final_path and its fallbacks when the final-path call is missing or
 * fails. They also cover the directory-only shortening of make_short_dir_path, and check that
 * resolving then shortening maps different spellings of one file to one text. Each own-path form
 * is checked to read the module file name itself and to open the file only when it resolves.
 */
#include "paths/module_path.h"

#include <string>

#include "tests/unit/launcher_fixture.h"

using ModulePathTest = LauncherTest;

static std::u16string resolved(const std::u16string& input, uint32_t capacity,
                               Outcome* outcome = nullptr) {
  std::u16string buffer = input;
  // The '#' fill beyond the input makes any unterminated write show in the result. With capacity
  // 64 and the 8-unit "C:\a.exe", the buffer holds max(64, 9) + 1 = 65 units.
  buffer.resize(std::max<size_t>(capacity, input.size() + 1) + 1, u'#');
  buffer[input.size()] = 0;
  Outcome result =
      run_void_to_end([&] { resolve_final_path(buffer.data(), capacity); });
  if (outcome) *outcome = result;
  // c_str stops at the first terminator, so only the produced text is returned.
  return buffer.c_str();
}

TEST_F(ModulePathTest, FinalPathPrefixRules) {
  struct Case {
    const char* what;
    std::u16string final_path;
    std::u16string expected;
  };
  const Case cases[] = {
      {"drive letter loses the prefix", u"\\\\?\\C:\\Apps\\tool.exe",
       u"C:\\Apps\\tool.exe"},
      {"UNC keeps two backslashes and the server",
       u"\\\\?\\UNC\\srv\\share\\tool.exe", u"\\\\srv\\share\\tool.exe"},
      {"volume by GUID keeps its prefix",
       u"\\\\?\\Volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}\\tool.exe",
       u"\\\\?\\Volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}\\tool.exe"},
      {"no prefix stays", u"C:\\Apps\\tool.exe", u"C:\\Apps\\tool.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting per case keeps each final-path mapping and handle count from leaking into the next
    // case.
    reset_launcher_and_machine();
    fake_add_file(u"C:\\link\\tool.exe", "MZ");
    fake_set_final_path(u"C:\\link\\tool.exe", c.final_path);
    EXPECT_EQ(utf8(c.expected), utf8(resolved(u"C:\\link\\tool.exe", 4097)));
    // A handle left open would show up as a nonzero count in the fake.
    EXPECT_EQ(0, fake_open_handles()) << "the query handle is closed";
  }
}

TEST_F(ModulePathTest, FinalPathOfCapacityMinusOneFitsAndOneMoreAborts) {
  const uint32_t capacity = 64;
  fake_add_file(u"C:\\a.exe", "MZ");
  // Example: 63 units fit in capacity 64 with their terminator, and stripping the four prefix
  // units leaves 59. 64 units would need 65, so that case aborts.
  for (size_t length : {(size_t)capacity - 1, (size_t)capacity}) {
    std::u16string final_path =
        u"\\\\?\\C:\\" + std::u16string(length - 7, u'x');
    ASSERT_EQ(length, final_path.size());
    fake_set_final_path(u"C:\\a.exe", final_path);
    Outcome outcome;
    std::u16string result = resolved(u"C:\\a.exe", capacity, &outcome);
    if (length == capacity - 1) {
      EXPECT_EQ(returned(0), outcome);
      EXPECT_EQ(final_path.substr(4), result);
    } else {
      EXPECT_EQ(aborted(), outcome);
    }
  }
}

TEST_F(ModulePathTest, MissingOrFailingFinalPathFunctionKeepsTheInput) {
  fake_add_file(u"C:\\Apps\\tool.exe", "MZ");
  // The open still happens without the final-path function, and the input stays as given.
  fake_machine().final_path_available = false;
  EXPECT_EQ(u"C:\\Apps\\tool.exe", resolved(u"C:\\Apps\\tool.exe", 4097));
  // The prefix rules apply to the copy as well.
  fake_add_file(u"C:\\Apps\\x.exe", "MZ");
  // The fake maps the prefixed name to the same file, so the open succeeds and the unchanged input
  // still loses its prefix.
  EXPECT_EQ(u"C:\\Apps\\x.exe", resolved(u"\\\\?\\C:\\Apps\\x.exe", 4097));

  fake_machine().final_path_available = true;
  // Only the next final-path call fails, and the input must come back unchanged.
  fake_fail_call(FakeCall::final_path_by_handle, 1, 5);
  EXPECT_EQ(u"C:\\Apps\\tool.exe", resolved(u"C:\\Apps\\tool.exe", 4097));
}

TEST_F(ModulePathTest, UnopenableInputAborts) {
  Outcome outcome;
  // No file was added, so the open fails before any final-path call.
  resolved(u"C:\\missing.exe", 4097, &outcome);
  EXPECT_EQ(aborted(), outcome);
}

static std::u16string shortened(const std::u16string& path) {
  std::u16string buffer = path;
  // 4097 zeros match MODULE_PATH_CAPACITY and keep the text terminated.
  buffer.resize(4097, 0);
  make_short_dir_path(buffer.data(), 4097);
  return buffer.c_str();
}

TEST_F(ModulePathTest, ShortPathChangesOnlyTheDirectoryPart) {
  fake_add_file(u"C:\\Program Files\\My App\\Tool.EXE", "MZ");
  fake_set_short_directory(u"C:\\Program Files", u"C:\\PROGRA~1");
  // Both levels are mapped. The longer match decides the whole directory part.
  fake_set_short_directory(u"C:\\Program Files\\My App",
                           u"C:\\PROGRA~1\\MYAPP~1");
  EXPECT_EQ(u"C:\\PROGRA~1\\MYAPP~1\\Tool.EXE",
            shortened(u"C:\\Program Files\\My App\\Tool.EXE"));
  // Already short: the same text again.
  EXPECT_EQ(u"C:\\PROGRA~1\\MYAPP~1\\Tool.EXE",
            shortened(u"C:\\PROGRA~1\\MYAPP~1\\Tool.EXE"));
  // The last component is never looked up, even when it does not exist.
  EXPECT_EQ(u"C:\\PROGRA~1\\MYAPP~1\\Missing File.exe",
            shortened(u"C:\\Program Files\\My App\\Missing File.exe"));
}

TEST_F(ModulePathTest, ShortPathLeavesMissingDirectoriesAndBareNames) {
  EXPECT_EQ(u"C:\\No Such\\tool.exe", shortened(u"C:\\No Such\\tool.exe"));
  // A bare name has no backslash, so it is looked up whole. That takes one size query and one fill
  // call, both with the name itself.
  fake_add_file(u"tool.exe", "");
  int before = fake_count(FakeCall::get_short_path_name);
  EXPECT_EQ(u"tool.exe", shortened(u"tool.exe"));
  EXPECT_EQ(before + 2, fake_count(FakeCall::get_short_path_name));
  EXPECT_EQ(u"tool.exe",
            fake_calls_of(FakeCall::get_short_path_name).back().text);
}

TEST_F(ModulePathTest, ShortPathSecondCallFailingKeepsThePath) {
  fake_add_directory(u"C:\\Long Dir");
  fake_set_short_directory(u"C:\\Long Dir", u"C:\\LONGDI~1");
  // The second call is the fill call after the size query. Its failure must leave the long
  // directory part in place.
  fake_fail_call(FakeCall::get_short_path_name, 2, 5);
  EXPECT_EQ(u"C:\\Long Dir\\a.exe", shortened(u"C:\\Long Dir\\a.exe"));
}

TEST_F(ModulePathTest, ShortPathAbortsOnFailedAllocation) {
  fake_add_directory(u"C:\\Long Dir");
  // The first allocation is the copy of the last component, made before any lookup.
  fake_fail_call(FakeCall::allocate, 1, 8);
  EXPECT_EQ(aborted(),
            run_void_to_end([] { shortened(u"C:\\Long Dir\\a.exe"); }));
}

TEST_F(ModulePathTest, TwoSpellingsOfOneFileGiveOneCanonicalForm) {
  fake_add_file(u"C:\\Program Files\\App\\tool.exe", "MZ");
  fake_add_file(u"C:\\link\\tool.exe", "MZ");
  fake_set_short_directory(u"C:\\Program Files", u"C:\\PROGRA~1");
  fake_set_final_path(u"C:\\link\\tool.exe",
                      u"\\\\?\\C:\\Program Files\\App\\tool.exe");
  fake_add_file(u"C:\\PROGRA~1\\app\\TOOL.exe", "MZ");  // the 8.3 alias
  fake_set_final_path(u"C:\\PROGRA~1\\app\\TOOL.exe",
                      u"\\\\?\\C:\\Program Files\\App\\tool.exe");
  // Runs the same two steps as own_resolved_module_path, in the same order, on a 2048-unit buffer.
  auto canonical = [](const std::u16string& path) {
    std::u16string buffer = path;
    buffer.resize(2048, 0);
    resolve_final_path(buffer.data(), 2048);
    make_short_dir_path(buffer.data(), 2048);
    return std::u16string(buffer.c_str());
  };
  std::u16string expected = u"C:\\PROGRA~1\\App\\tool.exe";
  EXPECT_EQ(expected, canonical(u"C:\\Program Files\\App\\tool.exe"));
  EXPECT_EQ(expected, canonical(u"C:\\link\\tool.exe"));
  // The differing case and the 8.3 alias collapse to one text because the final path supplies the
  // long spelling before shortening.
  EXPECT_EQ(expected, canonical(u"C:\\PROGRA~1\\app\\TOOL.exe"));
}

// Each form comes from its own call: the launch path as the system gives
// it, the plain one with short directories, the resolved one through the
// final path as well.
TEST_F(ModulePathTest, EachFormOfTheOwnPathComesFromItsOwnCall) {
  fake_machine().module_path = u"C:\\Program Files\\link\\tool.exe";
  fake_add_file(u"C:\\Program Files\\link\\tool.exe", "MZ");
  fake_set_final_path(u"C:\\Program Files\\link\\tool.exe",
                      u"\\\\?\\C:\\Program Files\\App\\tool.exe");
  fake_add_directory(u"C:\\Program Files\\App");
  fake_set_short_directory(u"C:\\Program Files", u"C:\\PROGRA~1");
  struct Case {
    const char* what;
    void (*form)(char16_t* out);
    std::u16string expected;
    int opens;
  };
  // The plain form keeps "link", since only "Program Files" has a short name. Only the resolved
  // form follows the final path to App, and so it alone opens the file.
  const Case cases[] = {
      {"launch", own_launch_path, u"C:\\Program Files\\link\\tool.exe", 0},
      {"plain", own_plain_module_path, u"C:\\PROGRA~1\\link\\tool.exe", 0},
      {"resolved", own_resolved_module_path, u"C:\\PROGRA~1\\App\\tool.exe", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int opens_before = fake_count(FakeCall::create_file);
    std::u16string out(MODULE_PATH_CAPACITY, u'#');
    c.form(out.data());
    EXPECT_EQ(c.expected, std::u16string(out.c_str()));
    EXPECT_EQ(c.opens, fake_count(FakeCall::create_file) - opens_before);
  }
  // Three calls in total show that no form reuses another's result.
  EXPECT_EQ(3, fake_count(FakeCall::get_module_file_name));
}

TEST_F(ModulePathTest, LaunchPathAbortsWhenTheSystemGivesNone) {
  // The first module file name call fails and so yields 0.
  fake_fail_call(FakeCall::get_module_file_name, 1, 5);
  char16_t out[LAUNCH_PATH_CAPACITY];
  EXPECT_EQ(aborted(), run_void_to_end([&] { own_launch_path(out); }));
}
