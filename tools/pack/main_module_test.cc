/*
 * Checks main_module_fault on images from build_pe: the valid cases must give an empty string, and
 * each broken case must give a message containing its expected fragment, matched by substring so
 * only that fragment's wording is pinned.
 */
#include "main_module.h"

#include <gtest/gtest.h>

#include "test_support/pe_builder.h"

namespace onefile {
namespace {

using test_support::build_pe;
using test_support::PeOptions;

std::string fault_of(const std::vector<uint8_t>& bytes) {
  return main_module_fault(ByteView(bytes.data(), bytes.size()));
}

PeOptions main_module_options() {
  PeOptions options;
  options.exports = {"run_code"};
  return options;
}

TEST(MainModuleFault, AcceptsA64BitDllExportingRunCode) {
  EXPECT_EQ(fault_of(test_support::valid_main_module()), "");
  EXPECT_EQ(fault_of(build_pe(main_module_options()).bytes), "");
}

TEST(MainModuleFault, SaysWhatIsWrong) {
  PeOptions i386 = main_module_options();
  i386.machine = 0x014C;
  PeOptions arm64 = main_module_options();
  arm64.machine = 0xAA64;
  PeOptions executable = main_module_options();
  executable.dll = false;
  PeOptions pe32 = main_module_options();
  // Machine and DLL flag stay valid, so this case shows PeImage::parse itself refusing a PE32
  // image with "not PE32+".
  pe32.magic = 0x10B;
  PeOptions no_run_code = main_module_options();
  // Both names differ from run_code only by case or a suffix, so the export lookup must match
  // exactly; the message counts these 2 names.
  no_run_code.exports = {"RunCode", "run_code_"};
  const std::string text = "not a program";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {"text",
       {text.begin(), text.end()},
       "not a 64-bit Windows DLL: no \"MZ\""},
      {"32-bit machine", build_pe(i386).bytes, "machine 0x014C is not AMD64"},
      {"ARM64 machine", build_pe(arm64).bytes, "machine 0xAA64 is not AMD64"},
      {"executable", build_pe(executable).bytes, "not a DLL"},
      {"PE32 image", build_pe(pe32).bytes, "not PE32+"},
      {"no run_code", build_pe(no_run_code).bytes,
       "does not export run_code (it is not among its 2 exported names)"},
      {"no exports", build_pe(PeOptions()).bytes,
       "does not export run_code (it has no export table)"},
  };
  for (const auto& test : cases) {
    const std::string fault = fault_of(test.bytes);
    EXPECT_NE(fault.find(test.fault), std::string::npos)
        << test.what << " gave: " << fault;
  }
}

}  // namespace
}  // namespace onefile
