// The run of both roles from start to end, in either mode; launcher_main
// (platform/platform.h) runs it in the mode this executable was built for.
#pragma once

#include <stdint.h>

// Returns the process's exit code. `cached`: the cached mode.
int32_t run_launcher(bool cached);
