// The launcher's main routine, run by both roles from start to end.
#pragma once

#include <stdint.h>

// Returns the process's exit code.
int32_t launcher_main();
