// Writes starting inputs for the fuzzers: make_fuzz_seeds <archive-dir>
// <pe-dir> [<launcher-dir>]. Valid inputs let the fuzzers reach deep into
// each format.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "test_support/archive_bytes.h"
#include "test_support/pe_builder.h"

namespace {

// Replaces the file at the path with the bytes, in binary mode so that no newline translation
// occurs.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the builder's byte vector into a string, byte for byte, for write.
std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  // The launcher folder is optional, so two or three arguments are accepted; any other count
  // prints the usage and exits with 2.
  if (argc != 3 && argc != 4) {
    std::cerr
        << "usage: make_fuzz_seeds <archive-dir> <pe-dir> [<launcher-dir>]\n";
    return 2;
  }
  using onefile::test_support::archive_of;
  const std::string archive_dir = argv[1];
  const std::string pe_dir = argv[2];
  const std::string small = archive_of({{u"m.dll", "DATA"}});
  const std::string several =
      archive_of({{u"app.dll", "MZ"},
                  {u"lib\\x.txt", ""},
                  {u"lib\\\u00FC\U0001F600.bin", "\x01\x02"},
                  {u"X.TXT", "3"}});
  write(archive_dir + "/small", small);
  write(archive_dir + "/several", several);

  write(pe_dir + "/dll", text(onefile::test_support::valid_main_module()));
  write(pe_dir + "/exe",
        text(onefile::test_support::executable_with_archive(several)));
  onefile::test_support::PeOptions options;
  options.exports = {"a", "run_code", "z"};
  options.resources = {{10, 27, small}, {16, 1, "v"}};
  options.named_resource_type = true;
  write(pe_dir + "/both", text(onefile::test_support::build_pe(options).bytes));
  // The same options, with imports, delay imports and a forwarded export added, make the imports
  // seed; the both seed was written before these were set.
  options.imports = {"KERNEL32.dll", "libstdc++-6.dll"};
  options.delay_imports = {"user32.dll"};
  options.forwarded_exports = {{"forward", "KERNEL32.Sleep"}};
  write(pe_dir + "/imports",
        text(onefile::test_support::build_pe(options).bytes));
  // Launcher seeds are written only when a third folder was given.
  if (argc == 4) {
    const std::string launcher_dir = argv[3];
    write(launcher_dir + "/per-run",
          text(onefile::test_support::ready_launcher("per-run")));
    write(launcher_dir + "/with-archive",
          text(onefile::test_support::build_pe(
                   onefile::test_support::launcher_options("cached",
                                                           {{10, 27, several}}))
                   .bytes));
  }
  return 0;
}
