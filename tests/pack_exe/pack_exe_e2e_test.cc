// `onefile-pack exe` end to end: executables made on the host from ready
// launchers, read by the system's own resource functions and run under the
// compatibility layer; signed; and every refusal, from the command as a user
// runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

#ifndef ONEFILE_E2E_SOURCE
// Without a source root defined at build time, every demo path built from it starts at
// "/demo/files", so tests that read the demo's files depend on the build defining it.
#define ONEFILE_E2E_SOURCE ""
#endif

using namespace e2e;

namespace {

// One command's result: the status run_command returns (left at -1 until run_tool sets it) and its
// captured standard output and error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// The tool's own path is argv[0], followed by the given arguments; the default allows five minutes
// before run_command gives up.
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                 int timeout_seconds = 300) {
  ToolRun run;
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), args.begin(), args.end());
  run.status = run_command(argv, {}, &run.out, &run.err, timeout_seconds);
  return run;
}

// Runs the host build of the pack tool; the tests that run a copy beside its launchers or the
// Windows build call run_tool or run_command directly instead.
ToolRun pack_tool(const std::vector<std::string>& args) {
  return run_tool(setup().pack_tool, args);
}

// Path of one of the two launcher builds; the cached one is the only kind --cached accepts, and
// its marker text differs from the per-run one's.
std::string launcher(bool cached) {
  return setup().win_build +
         (cached ? "/onefile-launcher-cached.exe" : "/onefile-launcher.exe");
}

// What the system's own functions find in an executable's resources.
std::map<std::string, std::string> probe(const std::string& exe) {
  // The report sits beside the executable and is removed first, so a report left by an earlier
  // probe cannot be read as this one's.
  const std::string report = exe + ".probe.txt";
  unlink(report.c_str());
  std::string out, err;
  // The probe runs under the compatibility layer with both paths in Windows form; its exit status
  // is not checked, so a probe that fails shows up as missing keys in the returned map.
  run_command({setup().wine,
               setup().win_build + "/tests/pack_exe/onefile-resource-probe.exe",
               windows_path(exe), windows_path(report)},
              {}, &out, &err, 120);
  return read_report(report);
}

// Made executable so that a copied onefile-pack can be run from its new folder.
void copy_file(const std::string& from, const std::string& to) {
  write_file(to, read_file(from));
  chmod(to.c_str(), 0755);
}

// The demo application's folder: its files and its main module.
std::string demo_folder(const std::string& root) {
  // The demo's data files come from the source tree, keyed by their relative paths, and its main
  // module from the Windows build.
  const std::string folder = root + "/demo";
  for (const auto& [path, bytes] :
       read_tree(std::string(ONEFILE_E2E_SOURCE) + "/demo/files")) {
    write_file(folder + "/" + path, bytes);
  }
  copy_file(setup().win_build + "/demo/vorel.dll", folder + "/vorel.dll");
  return folder;
}

std::string demo_icon() {
  return std::string(ONEFILE_E2E_SOURCE) + "/demo/files/data/images/icon.ico";
}

// An .ico file's image count is the little-endian 16-bit value at bytes 4 and 5; for example bytes
// 03 00 give 3. The probe's icon group count is compared against it.
int icon_images(const std::string& ico) {
  const std::string bytes = read_file(ico);
  return (unsigned char)bytes[4] | ((unsigned char)bytes[5] << 8);
}

// launch_of passes "hello", "big world", "--exit", "42", so the expected status is 42, the
// "argv[2]" line shows the argument with a space arrived whole, and the file lines show the
// unpacked data was readable.
void expect_demo_ran(const RunResult& run, uint32_t exit_code) {
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(exit_code, run.exit_code) << run.out << run.err;
  for (const char* expected :
       {"Hello from the demo application", "argv[2] = big world",
        "data\\images\\icon.ico", "docs\\readme.md",
        "Greetings from a file that travelled inside the executable."}) {
    EXPECT_NE(std::string::npos, run.out.find(expected)) << expected << "\n"
                                                         << run.out;
  }
}

// fresh_folder takes a path relative to the work folder, so the work prefix and its slash are cut
// from root: with work "/w" and root "/w/demo_cached" it makes "demo_cached/temp". root must
// therefore lie under the work folder.
Launch launch_of(const std::string& exe, const std::string& root) {
  Launch launch;
  launch.exe = exe;
  launch.args = {"hello", "big world", "--exit", "42"};
  launch.temp = root + "/temp";
  fresh_folder(root.substr(setup().work.size() + 1) + "/temp");
  return launch;
}

// The key and self-signed certificate are made only while cert.pem reads empty, so later calls
// with the same folder reuse them. Failures are EXPECTs, so the test goes on; the certificate path
// is returned for verify's -CAfile.
std::string sign(const std::string& in, const std::string& out,
                 const std::string& certificate_folder) {
  std::string err;
  const std::string key = certificate_folder + "/key.pem";
  const std::string cert = certificate_folder + "/cert.pem";
  if (read_file(cert).empty()) {
    EXPECT_EQ(0, run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048",
                              "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=onefile throwaway signer"},
                             {}, nullptr, &err, 120))
        << err;
  }
  std::string output;
  EXPECT_EQ(0, run_command({"osslsigncode", "sign", "-certs", cert, "-key", key,
                            "-n", "onefile test", "-in", in, "-out", out},
                           {}, &output, &err, 120))
      << output << err;
  return cert;
}

}  // namespace

// The demo's folder made into an executable on the host, in each mode: it
// runs with the demo's output and exit code, carries the identity given
// where the system looks for it, and passes verify.
TEST(PackExe, MakesTheDemoOnTheHostInEachMode) {
  // Each mode gets its own fresh folder, so the two runs share no output or temp files.
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "per-run");
    const std::string name = cached ? "demo_cached" : "demo_per_run";
    const std::string root = fresh_folder(name);
    // The name carries a space and a non-ASCII letter, so paths and identity strings must survive
    // the trip from host to Windows.
    const std::string exe = root + "/D\xc3\xa9mo App.exe";
    std::vector<std::string> args = {"exe",
                                     demo_folder(root),
                                     "--main",
                                     "vorel.dll",
                                     "-o",
                                     exe,
                                     "--launcher",
                                     launcher(cached),
                                     "--company",
                                     "Example Ltd",
                                     "--product",
                                     "D\xc3\xa9mo App",
                                     "--version",
                                     "3.1.4.1",
                                     "--icon",
                                     demo_icon(),
                                     "--original-filename",
                                     "demo-app.exe"};
    // Added only in cached mode: --cached with a per-run launcher is one of the refusals below.
    if (cached) args.push_back("--cached");
    const ToolRun made = pack_tool(args);
    ASSERT_EQ(0, made.status) << made.err;
    EXPECT_NE(std::string::npos, made.out.find(cached ? "a cached launcher"
                                                      : "a per-run launcher"))
        << made.out;

    const RunResult run = run_launcher(launch_of(exe, root));
    expect_demo_ran(run, 42);
    // The temp folder given to the run is empty again after the application exits.
    EXPECT_TRUE(list_tree(root + "/temp").empty());

    std::map<std::string, std::string> found = probe(exe);
    EXPECT_EQ("Example Ltd", found["CompanyName"]);
    EXPECT_EQ("D\xc3\xa9mo App", found["ProductName"]);
    EXPECT_EQ("D\xc3\xa9mo App", found["FileDescription"]);
    EXPECT_EQ("D\xc3\xa9mo App", found["InternalName"]);
    EXPECT_EQ("demo-app.exe", found["OriginalFilename"]);
    EXPECT_EQ("3.1.4.1", found["FileVersion"]);
    EXPECT_EQ("3.1.4.1", found["ProductVersion"]);
    EXPECT_EQ("3.1.4.1", found["fixed_file_version"]);
    EXPECT_EQ("3.1.4.1", found["fixed_product_version"]);
    // One translation entry: language 0409 (US English) and code page 04b0 (1200, UTF-16), as the
    // probe prints the low then the high word.
    EXPECT_EQ("0409 04b0", found["translation"]);
    EXPECT_EQ(
        cached ? "onefile-launcher 1 cached" : "onefile-launcher 1 per-run",
        found["marker"]);
    // The group lists as many icons as the .ico holds, and every listed icon resource must be
    // present.
    EXPECT_EQ(std::to_string(icon_images(demo_icon())), found["icon_count"]);
    EXPECT_EQ(found["icon_count"], found["icons_present"]);

    const ToolRun verified = pack_tool({"verify", exe});
    EXPECT_EQ(0, verified.status) << verified.err;
    // rfind at position 0 returns 0 only when the output starts with "OK: 5 files".
    EXPECT_EQ(0u, verified.out.rfind("OK: 5 files", 0)) << verified.out;
    EXPECT_NE(std::string::npos,
              verified.out.find(cached ? "; a cached launcher)"
                                       : "; a per-run launcher)"))
        << verified.out;
    // The 11 skipped characters are "archive of "; stoull reads the digits up to the first
    // non-digit, so "archive of 12345 bytes" gives "12345", which must equal the RCDATA 27 size
    // the probe reports.
    EXPECT_EQ(std::to_string(std::stoull(
                  verified.out.substr(verified.out.find("archive of ") + 11))),
              found["archive_size"])
        << "the system finds the archive verify reads";
  }
}

// Installed beside the tool, the launchers need not be named. Without
// identity options the product is the output's name, so that two
// applications never share a cache folder.
TEST(PackExe, TakesTheLaunchersInstalledBesideIt) {
  const std::string root = fresh_folder("beside");
  const std::string bin = root + "/bin";
  // The tool copy is run from bin, so the launchers must sit beside it under exactly these names.
  copy_file(setup().pack_tool, bin + "/onefile-pack");
  copy_file(launcher(false), bin + "/onefile-launcher.exe");
  copy_file(launcher(true), bin + "/onefile-launcher-cached.exe");
  const std::string folder = demo_folder(root);
  for (const bool cached : {false, true}) {
    const std::string exe = root + (cached ? "/Cached.exe" : "/Plain.exe");
    std::vector<std::string> args = {"exe",       folder, "--main",
                                     "vorel.dll", "-o",   exe};
    if (cached) args.push_back("--cached");
    const ToolRun made = run_tool(bin + "/onefile-pack", args);
    ASSERT_EQ(0, made.status) << made.err;
    std::map<std::string, std::string> found = probe(exe);
    EXPECT_EQ(
        cached ? "onefile-launcher 1 cached" : "onefile-launcher 1 per-run",
        found["marker"]);
    // With no identity options, product, internal name and original filename come from the
    // output's name; company and product version stay the launcher's own.
    const std::string stem = cached ? "Cached" : "Plain";
    EXPECT_EQ(stem, found["ProductName"]);
    EXPECT_EQ(stem, found["InternalName"]);
    EXPECT_EQ(stem + ".exe", found["OriginalFilename"]);
    EXPECT_EQ("Omsery", found["CompanyName"]) << "the launcher's";
    EXPECT_EQ("2.2.2.0", found["ProductVersion"]) << "the launcher's";
  }
}

// Given the launcher's own identity, exe writes the version resource the
// resource compiler wrote into the launcher, byte for byte.
TEST(PackExe, WritesTheVersionResourceAsTheBuildDoes) {
  const std::string root = fresh_folder("same_version");
  const std::string exe = root + "/vorel.exe";
  const ToolRun made =
      pack_tool({"exe", demo_folder(root), "--main", "vorel.dll", "-o", exe,
                 "--launcher", launcher(false), "--product", "vorel"});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string written = probe(exe)["version_bytes"];
  // Guards against a match of two empty values when neither file has a version resource.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(probe(launcher(false))["version_bytes"], written);
}

// The tool built for Windows writes the same executable, byte for byte, as
// the host's: the same code makes the resource section on both.
TEST(PackExe, TheWindowsToolMakesTheSameExecutable) {
  const std::string root = fresh_folder("windows_tool");
  const std::string folder = demo_folder(root);
  // Shared by both runs; only the icon is a path, which the Windows run needs in Windows form.
  const std::vector<std::string> identity = {
      "--product", "Same",        "--original-filename", "same.exe",
      "--company", "Example Ltd", "--version",           "1.2.3.4",
      "--icon",    demo_icon()};
  std::vector<std::string> host = {
      "exe",        folder,         "--main",
      "vorel.dll",  "-o",           root + "/host.exe",
      "--launcher", launcher(true), "--cached"};
  host.insert(host.end(), identity.begin(), identity.end());
  ASSERT_EQ(0, pack_tool(host).status);
  std::vector<std::string> windows = {
      setup().wine, setup().win_build + "/tools/pack/onefile-pack.exe",
      "exe",        windows_path(folder),
      "--main",     "vorel.dll",
      "-o",         windows_path(root + "/windows.exe"),
      "--launcher", windows_path(launcher(true)),
      "--cached"};
  // Copies the identity options in order, swapping only the icon value for its Windows path.
  for (size_t i = 0; i < identity.size(); i++) {
    windows.push_back(identity[i] == demo_icon() ? windows_path(demo_icon())
                                                 : identity[i]);
  }
  std::string out, err;
  ASSERT_EQ(0, run_command(windows, {}, &out, &err, 300)) << out << err;
  const std::string made = read_file(root + "/windows.exe");
  EXPECT_FALSE(made.empty());
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch is not printed as two whole executables.
  EXPECT_TRUE(made == read_file(root + "/host.exe"));
  // The Windows-made executable must also run the demo, not just match in bytes.
  expect_demo_ran(run_launcher(launch_of(root + "/windows.exe", root)), 42);
}

// Signed after it is made, the executable verifies, runs and still reads;
// signed before, a launcher is refused.
TEST(PackExe, SignedExecutableVerifiesRunsAndReads) {
  const std::string root = fresh_folder("signed");
  const std::string exe = root + "/app.exe";
  const std::string folder = demo_folder(root);
  ASSERT_EQ(0, pack_tool({"exe", folder, "--main", "vorel.dll", "-o", exe,
                          "--launcher", launcher(false)})
                   .status);
  const std::string signed_exe = root + "/app-signed.exe";
  // Signing writes a new file; the unsigned exe is kept as it was.
  const std::string cert = sign(exe, signed_exe, root);
  std::string out, err;
  EXPECT_EQ(0, run_command({"osslsigncode", "verify", "-CAfile", cert, "-in",
                            signed_exe},
                           {}, &out, &err, 120))
      << out << err;
  // The text is checked as well as the status returned above.
  EXPECT_NE(std::string::npos, out.find("Signature verification: ok")) << out;

  expect_demo_ran(run_launcher(launch_of(signed_exe, root)), 42);

  const ToolRun verified = pack_tool({"verify", signed_exe});
  EXPECT_EQ(0, verified.status) << verified.err;
  EXPECT_EQ(0u, verified.out.rfind("OK: 5 files", 0)) << verified.out;

  // --replace gets past the refusal of a launcher that already carries an archive, so the refusal
  // expected here is the signature's.
  const ToolRun again =
      pack_tool({"exe", folder, "--main", "vorel.dll", "-o",
                 root + "/again.exe", "--launcher", signed_exe, "--replace"});
  EXPECT_EQ(1, again.status);
  EXPECT_NE(std::string::npos, again.err.find("is signed")) << again.err;
}

// Every refusal, as a user meets it: exit status 1, the reason, and no
// output (nor any partial file).
TEST(PackExe, RefusesWhatCannotWork) {
  const std::string root = fresh_folder("refusals");
  const std::string demo = demo_folder(root);
  const std::string signed_launcher = root + "/signed-launcher.exe";
  // One signed launcher, shared by the case that must refuse it.
  sign(launcher(false), signed_launcher, root);

  // folder makes the input inside the case's own dir and returns its path; every string in
  // messages must appear in standard error.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> folder;  // made in dir
    std::string main_module;
    std::vector<std::string> options;
    std::vector<std::string> messages;
  };
  // Cases that need only the demo reuse the one demo folder and ignore dir.
  const auto demo_copy = [&](const std::string&) { return demo; };
  // Returns a folder maker that copies one built test module into dir/app and returns that folder.
  const auto module_folder = [](const char* module) {
    return [module](const std::string& dir) {
      copy_file(setup().win_build + "/tests/pack_exe/" + module,
                dir + "/app/" + module);
      return dir + "/app";
    };
  };
  const std::vector<Case> cases = {
      {"a launcher not of ours",
       demo_copy,
       "vorel.dll",
       {"--launcher", setup().win_build + "/tests/e2e/onefile-run.exe"},
       {"is not a onefile launcher: it has no marker resource"}},
      {"a launcher that carries an archive",
       demo_copy,
       "vorel.dll",
       {"--launcher", setup().win_build + "/demo/vorel.exe"},
       {"already carries an archive (RT_RCDATA 27); give --replace"}},
      {"a signed launcher",
       demo_copy,
       "vorel.dll",
       {"--launcher", signed_launcher},
       {"is signed: writing an archive into it would change the signed "
        "image and break the signature"}},
      {"--cached with a per-run launcher",
       demo_copy,
       "vorel.dll",
       {"--launcher", launcher(false), "--cached"},
       {"--cached asks for a launcher of the cached mode"}},
      {"an archive over the resource's 32-bit size",
       [&](const std::string& dir) {
         copy_file(setup().win_build + "/demo/vorel.dll",
                   dir + "/app/vorel.dll");
         write_file(dir + "/app/big.bin", "");
         // truncate sets the length without writing the bytes: 4294967296 is one over the
         // 4294967295 limit the message names, so the archive cannot fit in a 32-bit resource
         // size.
         truncate((dir + "/app/big.bin").c_str(), 4294967296LL);
         return dir + "/app";
       },
       "vorel.dll",
       {"--launcher", launcher(false)},
       {"more than the 4294967295 that a launcher can carry"}},
      {"a missing main module",
       demo_copy,
       "none.dll",
       {"--launcher", launcher(false)},
       {"main module \"none.dll\" is missing"}},
      {"a forwarded run_code",
       module_folder("forwarder.dll"),
       "forwarder.dll",
       {"--launcher", launcher(false)},
       {"exports run_code only as a forwarder (forwarded to "
        "kernel32.GetTickCount)"}},
      {"a main module built against the compiler's runtime DLLs",
       module_folder("cxx_runtime.dll"),
       "cxx_runtime.dll",
       {"--launcher", launcher(false)},
       {"main module \"cxx_runtime.dll\" imports libstdc++-6.dll, which the "
        "folder does not carry and Windows does not provide",
        "--allow-missing-dll libstdc++-6.dll",
        "main module \"cxx_runtime.dll\" imports libgcc_s_seh-1.dll"}},
      {"links that fan out",
       [&](const std::string& dir) {
         copy_file(setup().win_build + "/demo/vorel.dll",
                   dir + "/app/vorel.dll");
         // A chain d0 to d29 in which each level links to the next as both a and b, so following
         // links would reach d29 by 2^29 paths; the tool must stop at the first repeat, d0/b after
         // d0/a.
         for (int i = 0; i < 30; i++) {
           const std::string level = dir + "/app/d" + std::to_string(i);
           write_file(level + "/x.txt", "x");
           if (i + 1 < 30) {
             for (const char* link : {"/a", "/b"}) {
               symlink(("../d" + std::to_string(i + 1)).c_str(),
                       (level + link).c_str());
             }
           }
         }
         return dir + "/app";
       },
       "vorel.dll",
       {"--launcher", launcher(false)},
       {"d0/b: is a second path, through symbolic links, to the folder "
        "already packed as d0/a;"}},
  };
  // Counts cases so each gets its own folder under refusals.
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string dir = fresh_folder("refusals/" + std::to_string(index++));
    const std::string folder = test.folder(dir);
    // Made relative to the work folder, as in launch_of; it must still be empty after the refusal.
    const std::string out_dir =
        fresh_folder(dir.substr(setup().work.size() + 1) + "/out");
    std::vector<std::string> args = {
        "exe", folder, "--main", test.main_module, "-o", out_dir + "/app.exe"};
    args.insert(args.end(), test.options.begin(), test.options.end());
    const ToolRun run = pack_tool(args);
    // Each refusal: status 1, nothing on standard output, every expected message, the "nothing was
    // written" note, and no file in out_dir.
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ("", run.out);
    for (const std::string& message : test.messages) {
      EXPECT_NE(std::string::npos, run.err.find(message)) << run.err;
    }
    EXPECT_NE(std::string::npos, run.err.find("nothing was written"))
        << run.err;
    EXPECT_TRUE(list_tree(out_dir).empty()) << "no output, no partial file";
  }
}

// Why a missing DLL is an error by default: accepted, the executable is
// made, and fails on a machine without the DLL when the loader looks for it.
TEST(PackExe, AMainModuleWithoutItsRuntimeFailsToLoad) {
  const std::string root = fresh_folder("missing_runtime");
  // The module alone, without the two runtime DLLs it imports.
  copy_file(setup().win_build + "/tests/pack_exe/cxx_runtime.dll",
            root + "/app/cxx_runtime.dll");
  const std::string exe = root + "/app.exe";
  // The second DLL is given in upper case; status 0 shows the allowance still matches the import's
  // lower-case name.
  const ToolRun made = pack_tool(
      {"exe", root + "/app", "--main", "cxx_runtime.dll", "-o", exe,
       "--launcher", launcher(false), "--allow-missing-dll", "libstdc++-6.dll",
       "--allow-missing-dll", "LIBGCC_S_SEH-1.DLL"});
  ASSERT_EQ(0, made.status) << made.err;
  // Allowed imports are still reported, as warnings on standard error.
  EXPECT_NE(std::string::npos,
            made.err.find("warning: main module \"cxx_runtime.dll\" imports "
                          "libstdc++-6.dll"))
      << made.err;
  Launch launch;
  launch.exe = exe;
  launch.temp = fresh_folder("missing_runtime/temp");
  const RunResult run = run_launcher(launch);
  ASSERT_TRUE(run.finished) << run.err;
  // The launcher reports the failed load with status 2 and standard error beginning "Error, load
  // DLL.".
  EXPECT_EQ(2u, run.exit_code);
  EXPECT_EQ(0u, run.err.rfind("Error, load DLL.", 0)) << run.out << run.err;
}
