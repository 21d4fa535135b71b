// The DLLs that Windows itself provides, which an application need not carry.
#pragma once

#include <string_view>

namespace onefile {

// True for a DLL every 64-bit Windows (7 SP1 and later) has in its system
// folder or as an API set, by name without regard to letter case: kernel32,
// user32, msvcrt, ucrtbase, the api-ms-win-* and ext-ms-* sets, ... The
// runtimes that compilers ship (vcruntime140, msvcp140, libstdc++-6,
// libgcc_s_seh-1, libwinpthread-1, ...) are not among them.
bool is_system_dll(std::string_view name);

}  // namespace onefile
