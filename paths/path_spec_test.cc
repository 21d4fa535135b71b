/*
 * Checks expand_path_spec against the fake machine. A table of specs covers literal text,
 * placeholder names, the program, temp and home folders, the parent marker and start stamp, and
 * whether running out of room fails or aborts. Further tests cover the TMP and TEMP fallback when
 * the system refuses a long temp folder, and the start time being read but never published. They
 * also cover shell folder lookups, a missing argv[0] and an overlong placeholder name.
 */
#include "paths/path_spec.h"

#include <string>

#include "tests/unit/launcher_fixture.h"

using PathSpecTest = LauncherTest;

namespace {

// One table row. Fields left out take the defaults below, so most rows name only what they change.
struct ExpansionCase {
  const char* what;
  std::u16string spec;
  // The machine: argv[0], temporary folder, parent marker and start stamp
  // (absent when null).
  std::u16string program = u"C:\\Apps\\Tool.EXE";
  std::u16string temp = u"C:\\Temp\\";
  const char16_t* marker = nullptr;
  const char16_t* stamp = nullptr;
  // The capacity passed to expand_path_spec. The test buffer has one unit more, holding a
  // sentinel.
  size_t capacity = 4096;
  // Expected: the result, or an abort; the text in the destination.
  enum { succeeds, fails, aborts } result = succeeds;
  std::u16string text = u"";
};

// Worked rows: "temp with its terminator fits exactly" gets capacity 6 and the 5-unit "C:\T\", so
// the result 5 is below the room. "temp that does not fit" has room 6 left after "ab" for the
// 8-unit "C:\Temp\". "literal that does not fit" stops after "abc", since one unit is left and
// each literal needs two. In "{AB{PID}" the second brace resets the name to PID.
const ExpansionCase expansion_cases[] = {
    {.what = "empty spec", .spec = u"", .text = u""},
    {.what = "literal text", .spec = u"abc", .text = u"abc"},
    {.what = "temp", .spec = u"{TEMP}", .text = u"C:\\Temp"},
    {.what = "names ignore case",
     .spec = u"{temp}|{Temp}|{program_dir}",
     .text = u"C:\\Temp|C:\\Temp|C:\\Apps"},
    {.what = "temp then separator",
     .spec = u"{TEMP}\\x",
     .temp = u"C:\\T\\",
     .text = u"C:\\T\\x"},
    {.what = "unpack spec",
     .spec = u"{TEMP}\\onefile_{PID}_{TIME}",
     .marker = u"4242",
     .stamp = u"134100000000000001",
     .text = u"C:\\Temp\\onefile_4242_134100000000000001"},
    {.what = "a failed temp lookup fails",
     .spec = u"a\\\\{TEMP}",
     .temp = u"",
     .result = ExpansionCase::fails,
     .text = u"a\\\\"},
    {.what = "temp that does not fit fails",
     .spec = u"ab{TEMP}",
     .capacity = 8,
     .result = ExpansionCase::fails,
     .text = u"ab"},
    {.what = "temp with its terminator fits exactly",
     .spec = u"{TEMP}",
     .temp = u"C:\\T\\",
     .capacity = 6,
     .text = u"C:\\T"},
    {.what = "unknown name fails",
     .spec = u"x{TMP}",
     .result = ExpansionCase::fails,
     .text = u"x"},
    {.what = "empty name fails",
     .spec = u"{}",
     .result = ExpansionCase::fails,
     .text = u""},
    {.what = "a blank makes a name unknown",
     .spec = u"{TEMP }",
     .result = ExpansionCase::fails},
    {.what = "open placeholder at the end is dropped",
     .spec = u"ab{TEMP",
     .text = u"ab"},
    {.what = "a second brace restarts the name",
     .spec = u"{AB{PID}",
     .marker = u"77",
     .text = u"77"},
    {.what = "closing brace without an open one fails",
     .spec = u"a}b",
     .result = ExpansionCase::fails,
     .text = u"a"},
    {.what = "literal that does not fit fails",
     .spec = u"abcd",
     .capacity = 4,
     .result = ExpansionCase::fails,
     .text = u"abc"},
    {.what = "value that does not fit aborts",
     .spec = u"{VERSION}",
     .capacity = 4,
     .result = ExpansionCase::aborts},
    {.what = "identity",
     .spec = u"{COMPANY}/{PRODUCT}/{VERSION}",
     .text = u"Omsery/vorel/2.2.2.0"},
    {.what = "program", .spec = u"{PROGRAM}", .text = u"C:\\Apps\\Tool.EXE"},
    {.what = "program base drops .exe in any case",
     .spec = u"{PROGRAM_BASE}",
     .text = u"C:\\Apps\\Tool"},
    {.what = "program base without extension",
     .spec = u"{PROGRAM_BASE}",
     .program = u"tool",
     .text = u"tool"},
    {.what = "program base of exactly .exe",
     .spec = u"[{PROGRAM_BASE}]",
     .program = u".exe",
     .text = u"[]"},
    {.what = "program base keeps .exe inside the path",
     .spec = u"{PROGRAM_BASE}",
     .program = u"C:\\A.exe\\tool",
     .text = u"C:\\A.exe\\tool"},
    {.what = "program dir without backslash",
     .spec = u"{PROGRAM_DIR}",
     .program = u"Tool.exe",
     .text = u"Tool.exe"},
    {.what = "program dir at a drive root",
     .spec = u"{PROGRAM_DIR}",
     .program = u"C:\\Tool.exe",
     .text = u"C:"},
    {.what = "program dir counts only the value's backslashes",
     .spec = u"x\\{PROGRAM_DIR}",
     .program = u"Tool.exe",
     .text = u"x\\Tool.exe"},
    {.what = "program that does not fit aborts",
     .spec = u"{PROGRAM}",
     .capacity = 8,
     .result = ExpansionCase::aborts},
    {.what = "marker with leading zeros is copied unchanged",
     .spec = u"{PID}",
     .marker = u"0123",
     .text = u"0123"},
    {.what = "empty marker gives the own id",
     .spec = u"{PID}",
     .marker = u"",
     .text = u"4242"},
    {.what = "absent marker gives the own id",
     .spec = u"{PID}",
     .text = u"4242"},
    {.what = "marker with a letter aborts",
     .spec = u"{PID}",
     .marker = u"12a",
     .result = ExpansionCase::aborts},
    {.what = "marker with a blank aborts",
     .spec = u"{PID}",
     .marker = u" 12",
     .result = ExpansionCase::aborts},
    {.what = "marker with a sign aborts",
     .spec = u"{PID}",
     .marker = u"+12",
     .result = ExpansionCase::aborts},
    {.what = "stamp with a leading zero is copied unchanged",
     .spec = u"{TIME}",
     .stamp = u"0134",
     .text = u"0134"},
    {.what = "stamp with a backslash aborts",
     .spec = u"{TIME}",
     .stamp = u"1\\2",
     .result = ExpansionCase::aborts},
    {.what = "stamp with a sign aborts",
     .spec = u"{TIME}",
     .stamp = u"-1",
     .result = ExpansionCase::aborts},
    {.what = "home at a drive root loses its backslash",
     .spec = u"{HOME}",
     .text = u"C:"},
};

}  // namespace

TEST_F(PathSpecTest, ExpansionTable) {
  for (const ExpansionCase& c : expansion_cases) {
    SCOPED_TRACE(c.what);
    reset_launcher_and_machine();
    // The program value becomes argv[0], which {PROGRAM} and its trimmed forms read.
    fake_machine().argv = {c.program};
    fake_machine().temp_path = c.temp;
    // A drive-root profile lets the HOME row show the trailing backslash stripped down to "C:".
    fake_machine().profile_folder = u"C:\\";
    // The empty u"" literal joined with the macro makes the variable name a wide literal.
    if (c.marker) fake_set_env(u"" ONEFILE_ENV_PARENT, c.marker);
    if (c.stamp) fake_set_env(u"" ONEFILE_ENV_START, c.stamp);
    // One unit past the capacity holds '#'. It is checked below to prove nothing was written
    // beyond the capacity.
    std::u16string buffer(c.capacity + 1, u'#');
    Outcome outcome = run_to_end([&] {
      return expand_path_spec(buffer.data(), c.spec.c_str(), c.capacity);
    });
    EXPECT_EQ(u'#', buffer.back()) << "wrote past the capacity";
    if (c.result == ExpansionCase::aborts) {
      EXPECT_EQ(aborted(), outcome);
      continue;
    }
    // The bool result is compared as 1 for success and 0 for failure.
    EXPECT_EQ(returned(c.result == ExpansionCase::succeeds ? 1 : 0), outcome);
    // A failing row with no expected text, such as a blank inside the name, leaves what was
    // written unchecked.
    if (c.result == ExpansionCase::succeeds || !c.text.empty()) {
      EXPECT_EQ(utf8(c.text), utf8(buffer.c_str()));
    }
  }
}

// The system gives no temporary folder longer than MAX_PATH; the variable
// it read, TMP before TEMP, is then taken in its absolute form.
TEST_F(PathSpecTest, TempLongerThanMaxPathComesFromTheVariables) {
  // 3 + 326 units plus the trailing backslash added below make a 330-unit temp path, beyond
  // MAX_PATH of 260.
  const std::u16string long_temp = u"D:\\" + std::u16string(326, u't');
  struct Case {
    const char* what;
    const char16_t* tmp;
    const char16_t* temp;
    size_t capacity;
    bool succeeds;
    std::u16string text;
  };
  // In the last row, "D:\from-tmp" is 11 units and the room is 11, so with its terminator it
  // cannot fit and the destination is left empty. In the first row, the trailing backslash of TMP
  // is stripped before "\x".
  const Case cases[] = {
      {"TMP first", u"D:\\from-tmp\\", u"D:\\from-temp", 4096, true,
       u"D:\\from-tmp\\x"},
      {"TEMP without TMP", nullptr, u"D:\\from-temp", 4096, true,
       u"D:\\from-temp\\x"},
      {"a relative value is made absolute", u"rel\\tmp", nullptr, 4096, true,
       u"C:\\rel\\tmp\\x"},
      {"neither", nullptr, nullptr, 4096, false, u""},
      {"a value that does not fit", u"D:\\from-tmp", nullptr, 11, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_launcher_and_machine();
    fake_machine().temp_path = long_temp + u"\\";
    if (c.tmp) fake_set_env(u"TMP", c.tmp);
    if (c.temp) fake_set_env(u"TEMP", c.temp);
    // There is no sentinel here; the whole buffer is the capacity.
    std::u16string buffer(c.capacity, u'#');
    EXPECT_EQ(c.succeeds,
              expand_path_spec(buffer.data(), u"{TEMP}\\x", c.capacity));
    // On failure the destination is empty, since nothing came before {TEMP}.
    EXPECT_EQ(utf8(c.text), utf8(buffer.c_str()));
  }
  // A lookup that fails for any other reason is not second-guessed.
  reset_launcher_and_machine();
  fake_set_env(u"TMP", u"D:\\from-tmp");
  // Access denied is not the long-name error, so the variables are not consulted and no full-path
  // call is made.
  fake_fail_call(FakeCall::get_temp_path, 1, OS_ERROR_ACCESS_DENIED);
  char16_t buffer[64];
  EXPECT_FALSE(expand_path_spec(buffer, u"{TEMP}\\x", 64));
  EXPECT_EQ(0, fake_count(FakeCall::get_full_path_name));
}

// The role decision publishes the stamp; the expansion only reads it, or,
// when there is none (an empty one counts as none), takes the time now.
TEST_F(PathSpecTest, TimeIsThePublishedStampOrTheTimeNowAndPublishesNothing) {
  // An empty stamp must act like an absent one and take the fake clock.
  for (const char16_t* stamp : {(const char16_t*)nullptr, u""}) {
    SCOPED_TRACE(stamp == nullptr ? "absent" : "empty");
    reset_launcher_and_machine();
    if (stamp != nullptr) fake_set_env(u"" ONEFILE_ENV_START, stamp);
    char16_t first[64], second[64];
    ASSERT_TRUE(expand_path_spec(first, u"{TIME}", 64));
    // Moving the fake clock shows that each expansion reads the time anew.
    fake_machine().filetime += 1000;
    ASSERT_TRUE(expand_path_spec(second, u"{TIME}", 64));
    EXPECT_EQ(std::u16string(u"134100000000000000"), first);
    EXPECT_EQ(std::u16string(u"134100000000001000"), second);
    // Reading the time must not publish a stamp for later expansions.
    EXPECT_EQ(0, fake_count(FakeCall::set_environment_variable));
  }
}

TEST_F(PathSpecTest, ShellFoldersFailOrAppend) {
  char16_t buffer[64] = u"";
  fake_machine().local_app_data = u"C:\\Users\\ann\\AppData\\Local\\";
  // CACHE_DIR reads the local application data folder. Its trailing backslash is stripped before
  // the literal "\x".
  EXPECT_TRUE(expand_path_spec(buffer, u"{CACHE_DIR}\\x", 64));
  EXPECT_EQ(std::u16string(u"C:\\Users\\ann\\AppData\\Local\\x"), buffer);
  ASSERT_EQ(1u, fake_calls_of(FakeCall::get_folder_path).size());
  EXPECT_EQ((uint64_t)OS_CSIDL_LOCAL_APPDATA,
            fake_calls_of(FakeCall::get_folder_path)[0].number);

  // Failing the next folder lookup makes HOME fail, leaving only the "a" written before it.
  fake_fail_call(FakeCall::get_folder_path, 1, 0);
  EXPECT_FALSE(expand_path_spec(buffer, u"a{HOME}", 64));
  EXPECT_EQ(std::u16string(u"a"), buffer);

  // Five units hold "x" and a terminator. With capacity 4, only three units remain for the profile
  // folder, so the append is expected to abort rather than return false.
  std::u16string small(5, u'#');
  small[0] = u'x';
  small[1] = 0;
  EXPECT_EQ(aborted(), run_void_to_end([&] {
              append_shell_folder(small.data(), OS_CSIDL_PROFILE, 4);
            }));
}

TEST_F(PathSpecTest, ProgramPlaceholdersAbortWithoutArgv0) {
  // Without argv[0] the program lookup aborts. PROGRAM_BASE and PROGRAM_DIR reach it by expanding
  // {PROGRAM} themselves.
  fake_machine().argv_missing = true;
  for (const char16_t* spec :
       {u"{PROGRAM}", u"{PROGRAM_BASE}", u"{PROGRAM_DIR}"}) {
    char16_t buffer[64];
    EXPECT_EQ(aborted(),
              run_to_end([&] { return expand_path_spec(buffer, spec, 64); }));
  }
}

TEST_F(PathSpecTest, OverlongPlaceholderNameFails) {
  // Example: the name buffer holds 1023 units and a terminator, so the 1024th letter fails before
  // the closing brace is seen.
  std::u16string spec =
      u"{" + std::u16string(PLACEHOLDER_NAME_CAPACITY, u'A') + u"}";
  char16_t buffer[16];
  EXPECT_FALSE(expand_path_spec(buffer, spec.c_str(), 16));
}
