// The child's own work: the main module loaded from the unpack directory and
// its run_code called with the child's arguments.
#pragma once

#include <stdint.h>

// Returns what run_code returns. A module that cannot be loaded, or that
// exports no run_code, ends the launcher.
int32_t run_main_module(const char16_t* unpack_directory,
                        const char16_t* main_module_path, int32_t argc,
                        char16_t** argv);
