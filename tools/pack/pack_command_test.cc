/*
 * Tests run_pack end to end on real temporary folders, using a fixture folder that holds a valid
 * main module, a separate output folder and a captured console. The tests compare written bytes
 * with an archive built from the expected entries and check that packing is deterministic. They
 * check that each refusal prints its message and "nothing was written" and leaves no file, and how
 * imported DLLs are looked up. POSIX-only cases cover links, FIFOs, names that are not UTF-8 and
 * unreadable files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>

#include "commands.h"
#include "test_support/archive_bytes.h"
#include "test_support/pe_builder.h"
#include "test_support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace onefile {
namespace {

using test_support::CapturedConsole;
using test_support::read_file;
using test_support::TempFolder;

// Each test starts with app.dll in `app`, so pack("app.dll", ...) succeeds unless the test adds
// something wrong.
class PackCommand : public ::testing::Test {
 protected:
  PackCommand() { app.write("app.dll", test_support::valid_main_module()); }

  int pack(const std::string& main_module, const fs::path& output) {
    // Passes no allowed missing DLLs.
    return run_pack(app.path(), main_module, output, captured.console);
  }

  TempFolder app;
  TempFolder out;
  CapturedConsole captured;
};

TEST_F(PackCommand, WritesTheArchiveAndSaysSo) {
  app.write("data/x.txt", "xyz");
  // The output goes in a separate folder so it does not lie inside the folder being packed.
  const fs::path output = out.path() / "app.qzx";
  ASSERT_EQ(pack("app.dll", output), kExitSuccess) << captured.err.str();
  const std::vector<uint8_t> dll = test_support::valid_main_module();
  const std::string main_module(dll.begin(), dll.end());
  // The expected archive lists the main module first, and names use backslashes: "data/x.txt" on
  // disk becomes u"data\\x.txt".
  EXPECT_EQ(read_file(output),
            test_support::archive_of(
                {{u"app.dll", main_module}, {u"data\\x.txt", "xyz"}}));
  // The byte total counts file contents only: the module's size plus 3 for "xyz".
  EXPECT_EQ(captured.out.str(),
            "packed 2 files, " + std::to_string(main_module.size() + 3) +
                " bytes into " + display_path(output) + "\n");
  EXPECT_EQ(captured.err.str(), "");
}

TEST_F(PackCommand, GivesIdenticalBytesForTheSameFolder) {
  for (const char* name : {"z", "m/b", "m/a", "A", "e/f/g", "e/empty"}) {
    app.write(name, std::string("content ") + name);
  }
  ASSERT_EQ(pack("app.dll", out.path() / "1"), kExitSuccess);
  ASSERT_EQ(pack("app.dll", out.path() / "2"), kExitSuccess);
  EXPECT_EQ(read_file(out.path() / "1"), read_file(out.path() / "2"));
  // The same content created in another order packs the same.
  TempFolder again;
  // The same files are written in reverse order, with app.dll written last rather than first, so
  // any dependence on creation order would change the bytes.
  for (const char* name : {"e/empty", "e/f/g", "A", "m/a", "m/b", "z"}) {
    again.write(name, std::string("content ") + name);
  }
  again.write("app.dll", test_support::valid_main_module());
  ASSERT_EQ(
      run_pack(again.path(), "app.dll", out.path() / "3", captured.console),
      kExitSuccess);
  EXPECT_EQ(read_file(out.path() / "1"), read_file(out.path() / "3"));
}

// One refused setup: `setup` adds the fault to a fresh folder, and `main_module` is what the
// command line names.
struct Refusal {
  const char* what;
  std::function<void(TempFolder& app)> setup;
  // Names the file and says what is wrong with it.
  std::string message;
  std::string main_module = "app.dll";
};

// Builds a PE that exports run_code by default, then lets the case change its options.
void write_pe(TempFolder& app, const char* name,
              std::function<void(test_support::PeOptions&)> change) {
  test_support::PeOptions options;
  options.exports = {"run_code"};
  change(options);
  app.write(name, test_support::build_pe(options).bytes);
}

TEST_F(PackCommand, RefusesAndWritesNothing) {
  // Five of these folders with separators are 5*201 = 1005 units, and a 30-unit file brings the
  // name to 1035. Six folders alone are 6*200+5 = 1205 units, so no file name can fit.
  const std::string long_folder(200, 'd');
  std::vector<Refusal> refusals = {
      {"main module missing", [](TempFolder&) {},
       "main module \"nope.dll\" is missing", "nope.dll"},
      {"main module not a PE file",
       [](TempFolder& a) { a.write("text.dll", "hello"); },
       "main module \"text.dll\" is not a 64-bit Windows DLL", "text.dll"},
      {"main module 32-bit",
       [](TempFolder& a) {
         // Only the machine field changes, and the message reports it in hex.
         write_pe(a, "x86.dll", [](auto& options) { options.machine = 0x14C; });
       },
       "main module \"x86.dll\" is not a 64-bit Windows DLL: machine 0x014C",
       "x86.dll"},
      {"main module an executable",
       [](TempFolder& a) {
         // Clearing `dll` builds an executable image instead of a DLL.
         write_pe(a, "app.exe", [](auto& options) { options.dll = false; });
       },
       "main module \"app.exe\" is not a 64-bit Windows DLL: it is an "
       "executable",
       "app.exe"},
      {"main module forwarding run_code",
       [](TempFolder& a) {
         // run_code is present only as a forwarder, which does not count as exporting it.
         write_pe(a, "fwd.dll", [](auto& options) {
           options.exports = {"helper"};
           options.forwarded_exports = {{"run_code", "KERNEL32.GetTickCount"}};
         });
       },
       "main module \"fwd.dll\" exports run_code only as a forwarder "
       "(forwarded to KERNEL32.GetTickCount)",
       "fwd.dll"},
      {"main module importing a runtime it does not carry",
       [](TempFolder& a) {
         // Among these imports, libstdc++-6.dll is the one the expected message names.
         write_pe(a, "cxx.dll", [](auto& options) {
           options.imports = {"KERNEL32.dll", "libstdc++-6.dll", "msvcrt.dll"};
         });
       },
       "main module \"cxx.dll\" imports libstdc++-6.dll, which the folder "
       "does not carry and Windows does not provide",
       "cxx.dll"},
      {"main module delay-loading a DLL it does not carry",
       [](TempFolder& a) {
         write_pe(a, "late.dll", [](auto& options) {
           options.delay_imports = {"vcruntime140.dll"};
         });
       },
       "main module \"late.dll\" delay-loads vcruntime140.dll, which",
       "late.dll"},
      {"carried DLL importing a DLL nobody carries",
       [](TempFolder& a) {
         // The fault is one level down. The main module imports helper.dll, which is carried, and
         // helper.dll's own import is the one reported.
         write_pe(a, "chain.dll",
                  [](auto& options) { options.imports = {"helper.dll"}; });
         write_pe(a, "helper.dll", [](auto& options) {
           options.imports = {"libgcc_s_seh-1.dll"};
         });
       },
       "\"helper.dll\" imports libgcc_s_seh-1.dll, which the folder does not "
       "carry",
       "chain.dll"},
      {"main module without run_code",
       [](TempFolder& a) {
         // run_code is matched exactly, so "RunCode" does not count.
         write_pe(a, "lib.dll",
                  [](auto& options) { options.exports = {"RunCode"}; });
       },
       "main module \"lib.dll\" does not export run_code", "lib.dll"},
      {"main module given as an absolute path", [](TempFolder&) {},
       "main module \"/app.dll\" must name a file inside the folder",
       "/app.dll"},
      {"main module outside the folder", [](TempFolder&) {},
       "main module \"../app.dll\" must name a file inside the folder",
       "../app.dll"},
      {"backslash in a name", [](TempFolder& a) { a.write("a\\b", ""); },
       "a\\b: name has a backslash inside the name"},
      {"colon", [](TempFolder& a) { a.write("c:x", ""); }, "c:x: name has ':'"},
      {"question mark", [](TempFolder& a) { a.write("sub/why?", ""); },
       "sub/why?: name has '?'"},
      {"less-than", [](TempFolder& a) { a.write("a<b", ""); },
       "a<b: name has '<'"},
      {"pipe", [](TempFolder& a) { a.write("a|b", ""); }, "a|b: name has '|'"},
      {"star", [](TempFolder& a) { a.write("a*", ""); }, "a*: name has '*'"},
      {"quote", [](TempFolder& a) { a.write("a\"", ""); },
       "a\": name has '\"'"},
      {"control character", [](TempFolder& a) { a.write("c\x01", ""); },
       "c<0x01>: name has control character U+0001"},
      {"trailing dot", [](TempFolder& a) { a.write("x.", ""); },
       "x.: name has \"x.\" ending in a dot"},
      {"trailing space", [](TempFolder& a) { a.write("dir /x", ""); },
       "dir : name has \"dir \" ending in a space"},
      {"device name", [](TempFolder& a) { a.write("CON", ""); },
       "CON: name has \"CON\", a reserved device name"},
      {"device name with extension",
       [](TempFolder& a) { a.write("lib/aux.txt", ""); },
       "lib/aux.txt: name has \"aux.txt\", a reserved device name"},
      {"device name as a folder", [](TempFolder& a) { a.write("LPT1/x", ""); },
       "LPT1: name has \"LPT1\", a reserved device name"},
      {"names equal but for case",
       [](TempFolder& a) {
         // The two files exist apart only on a file system that tells letter case apart.
         a.write("Readme", "");
         a.write("README", "");
       },
       "Readme: name differs only in letter case from \"README\""},
      {"folders equal but for case",
       [](TempFolder& a) {
         // The clash is reported for the folder component, not the whole name.
         a.write("Lib/a", "");
         a.write("lib/b", "");
       },
       "lib/b: name differs only in letter case from \"Lib\""},
      {"name too long",
       [&](TempFolder& a) {
         // Five 200-unit folders plus a 30-unit file make 1035 units.
         std::string path;
         for (int i = 0; i < 5; i++) path += long_folder + "/";
         a.write(path + std::string(30, 'f'), "");
       },
       ": name is 1035 UTF-16 units long; the launcher takes at most 1023"},
      {"folder too deep for any file",
       [&](TempFolder& a) {
         // Six 200-unit folders make 1205 units before any file name is added.
         std::string path;
         for (int i = 0; i < 6; i++) path += long_folder + "/";
         a.write(path + "f", "");
       },
       ": folder name is 1205 UTF-16 units long, leaving no room"},
      {"output inside the folder", [](TempFolder&) {},
       "lies inside the folder being packed"},
  };
#ifndef _WIN32
  // These cases need a POSIX file system: names made of raw bytes, symbolic links and FIFOs.
  std::vector<Refusal> posix_refusals = {
      {"name not UTF-8", [](TempFolder& a) { a.write("bad\xFF.bin", ""); },
       "bad<0xFF>.bin: name is not valid Unicode text"},
      {"link leading out",
       [](TempFolder& a) {
         // An absolute link target outside the folder.
         fs::create_symlink("/etc/hostname", a.path() / "out-link");
       },
       "out-link: symbolic link leads out of the folder, to /etc/hostname"},
      {"relative link leading out",
       [](TempFolder& a) {
         // At the top of the folder, ".." leads to the folder's parent.
         fs::create_directory_symlink("..", a.path() / "sub-parent");
       },
       "sub-parent: symbolic link leads out of the folder"},
      {"link loop",
       [](TempFolder& a) {
         // Inside "d", ".." leads back to the folder being packed.
         fs::create_directory_symlink("..", a.path() / "d" / "loop");
       },
       "d/loop: symbolic link loops back"},
      {"broken link",
       [](TempFolder& a) { fs::create_symlink("gone", a.path() / "broken"); },
       "broken: symbolic link cannot be followed"},
      {"fifo",
       [](TempFolder& a) {
         // On failure, ASSERT here returns only from the lambda.
         ASSERT_EQ(mkfifo((a.path() / "pipe").c_str(), 0600), 0);
       },
       "pipe: is neither a regular file nor a folder"},
  };
  refusals.insert(refusals.end(), posix_refusals.begin(), posix_refusals.end());
#endif
  // Each case gets a fresh folder holding app.dll and an empty folder "d".
  for (const Refusal& refusal : refusals) {
    TempFolder folder;
    folder.write("app.dll", test_support::valid_main_module());
    folder.make_folder("d");
    refusal.setup(folder);
    TempFolder target;
    // Any message that contains "inside the folder", including the main-module path cases, puts
    // the output under folder/d.
    const fs::path output =
        refusal.message.find("inside the folder") != std::string::npos
            ? folder.path() / "d" / "out.qzx"
            : target.path() / "out.qzx";
    CapturedConsole console;
    EXPECT_EQ(
        run_pack(folder.path(), refusal.main_module, output, console.console),
        kExitFailure)
        << refusal.what;
    const std::string errors = console.err.str();
    EXPECT_NE(errors.find(refusal.message), std::string::npos)
        << refusal.what << " gave:\n"
        << errors;
    EXPECT_NE(errors.find("nothing was written"), std::string::npos);
    EXPECT_EQ(console.out.str(), "") << refusal.what;
    // The target folder must also stay empty, so no partial file may be left behind.
    EXPECT_FALSE(fs::exists(output)) << refusal.what;
    EXPECT_TRUE(fs::is_empty(target.path())) << refusal.what;
  }
}

// Imports are found among the DLLs Windows provides, whatever their case,
// beside the importer or at the top of the folder.
TEST_F(PackCommand, AcceptsDllsTheFolderCarriesOrWindowsProvides) {
  // The import names differ in case from the files, as with Top.dll and TOP.DLL, and User32.dll is
  // delay-loaded.
  write_pe(app, "main.dll", [](auto& options) {
    options.imports = {"KERNEL32.DLL", "api-ms-win-crt-runtime-l1-1-0.dll",
                       "Top.dll"};
    options.delay_imports = {"User32.dll"};
  });
  write_pe(app, "TOP.DLL", [](auto&) {});
  // plugin.dll finds beside.dll next to itself and top.dll at the top of the folder.
  write_pe(app, "lib/plugin.dll", [](auto& options) {
    options.imports = {"beside.dll", "top.dll", "ucrtbase.dll"};
  });
  write_pe(app, "lib/beside.dll", [](auto&) {});
  // Not a program: data that happens to be named .dll.
  app.write("data/random.dll", "not a program");
  EXPECT_EQ(pack("main.dll", out.path() / "o"), kExitSuccess)
      << captured.err.str();
  EXPECT_EQ(captured.err.str(), "");
  // The same DLL elsewhere than beside its importer or at the top is not
  // where the loader looks.
  fs::rename(app.path() / "lib" / "beside.dll",
             app.path() / "data" / "beside.dll");
  // After the move, beside.dll is still carried, but only in data. The plugin's import now fails,
  // and the message shows the name with a backslash.
  CapturedConsole moved;
  EXPECT_EQ(run_pack(app.path(), "main.dll", out.path() / "p", moved.console),
            kExitFailure);
  EXPECT_NE(moved.err.str().find("\"lib\\plugin.dll\" imports beside.dll"),
            std::string::npos)
      << moved.err.str();
}

TEST_F(PackCommand, AcceptsAMissingDllItIsToldAboutWithAWarning) {
  write_pe(app, "cxx.dll", [](auto& options) {
    options.imports = {"libstdc++-6.dll", "libwinpthread-1.dll"};
  });
  CapturedConsole console;
  // Allowed names match without regard to case, so "LIBSTDC++-6.DLL" allows libstdc++-6.dll.
  EXPECT_EQ(run_pack(app.path(), "cxx.dll", out.path() / "o", console.console,
                     {"LIBSTDC++-6.DLL"}),
            kExitFailure);
  // The one not named is still an error; the named one only a warning.
  EXPECT_NE(console.err.str().find("warning: main module \"cxx.dll\" imports "
                                   "libstdc++-6.dll"),
            std::string::npos)
      << console.err.str();
  // The error for the import that was not allowed suggests the flag that would allow it.
  EXPECT_NE(console.err.str().find("--allow-missing-dll libwinpthread-1.dll"),
            std::string::npos);
  CapturedConsole allowed;
  EXPECT_EQ(run_pack(app.path(), "cxx.dll", out.path() / "o", allowed.console,
                     {"libstdc++-6.dll", "libwinpthread-1.dll"}),
            kExitSuccess)
      << allowed.err.str();
  // A missing DLL that was accepted still leaves a warning.
  EXPECT_NE(allowed.err.str().find("accepted with --allow-missing-dll"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(out.path() / "o"));
}

TEST_F(PackCommand, ReportsEveryProblemAtOnce) {
  app.write("a?", "");
  app.write("b.", "");
  // Two bad names and a missing main module make three problems, all reported in one run.
  EXPECT_EQ(pack("missing.dll", out.path() / "o"), kExitFailure);
  const std::string errors = captured.err.str();
  EXPECT_NE(errors.find("a?: name"), std::string::npos) << errors;
  EXPECT_NE(errors.find("b.: name"), std::string::npos) << errors;
  EXPECT_NE(errors.find("\"missing.dll\" is missing"), std::string::npos);
  EXPECT_NE(errors.find("3 problems; nothing was written"), std::string::npos);
}

TEST_F(PackCommand, RefusesAnOutputThatIsAFolder) {
  // The output folder itself is given as the output path.
  EXPECT_EQ(pack("app.dll", out.path()), kExitFailure);
  EXPECT_NE(captured.err.str().find(display_path(out.path()) + " is a folder"),
            std::string::npos)
      << captured.err.str();
}

#ifndef _WIN32
// Permissions do not bind root, so this drops to an ordinary user first; it
// runs in a child process of its own.
[[noreturn]] void pack_as_ordinary_user(const fs::path& folder,
                                        const fs::path& output) {
  // If privileges cannot be dropped, the child exits with a code the test does not expect, so the
  // test fails rather than running as root.
  if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(99);
  std::ostringstream ignored;
  // Progress is off and standard output is discarded. Errors go to std::cerr, where EXPECT_EXIT
  // matches them.
  Console console{ignored, std::cerr, false};
  // _Exit ends the child without running atexit handlers or static destructors.
  std::_Exit(run_pack(folder, "app.dll", output, console));
}

TEST_F(PackCommand, RefusesAFileItCannotRead) {
  const fs::path secret = app.write("secret", "x");
  // The secret file becomes unreadable to the child once it has dropped root, and `out` is opened
  // to all so the child could write there if packing went on.
  fs::permissions(secret, fs::perms::none);
  fs::permissions(out.path(), fs::perms::all);
  EXPECT_EXIT(pack_as_ordinary_user(app.path(), out.path() / "o"),
              ::testing::ExitedWithCode(kExitFailure),
              "secret: cannot be read: Permission denied");
  EXPECT_TRUE(fs::is_empty(out.path()));
}
#endif

}  // namespace
}  // namespace onefile
