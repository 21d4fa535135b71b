/*
 * Checks is_system_dll against names Windows provides, in any letter case and without the
 * extension, and checks that it rejects compiler runtimes and names that only contain a system
 * name: a doubled or different extension, a prefix, a bare "api-ms" and the empty string.
 */
#include "system_dlls.h"

#include <gtest/gtest.h>

namespace onefile {
namespace {

TEST(SystemDlls, KnowsWhatWindowsProvidesWhateverTheCase) {
  for (const char* name :
       {"kernel32.dll", "KERNEL32.dll", "User32.DLL", "msvcrt.dll",
        "ucrtbase.dll", "SHELL32.dll", "ws2_32.dll", "winspool.drv",
        "api-ms-win-crt-runtime-l1-1-0.dll", "API-MS-WIN-CORE-SYNCH-L1-2-0.DLL",
        "ext-ms-win-ntuser-window-l1-1-0.dll", "kernel32"}) {
    EXPECT_TRUE(is_system_dll(name)) << name;
  }
}

// The runtimes that compilers ship are the application's to carry.
TEST(SystemDlls, LeavesOutRuntimesAndLookalikes) {
  for (const char* name :
       {"vcruntime140.dll", "vcruntime140_1.dll", "msvcp140.dll",
        "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
        "kernel32.dll.dll", "kernel32.exe", "mykernel32.dll", "api-ms.dll",
        ""}) {
    EXPECT_FALSE(is_system_dll(name)) << name;
  }
}

}  // namespace
}  // namespace onefile
