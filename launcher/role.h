// One executable, two roles. A start whose parent marker names a live process
// running this same executable file is the child; every other start is the
// parent and marks itself.
#pragma once

#include <stdint.h>

enum { PARENT_IMAGE_PATH_CAPACITY = 2048 };

// True in the child. In a parent the marker holds the own id afterwards.
bool decide_role();
// Child: loads the main module and returns what its run_code returns.
int32_t run_main_module(int32_t argc, char16_t** argv);
// Parent, after unpacking: publishes the module directory and argv[0].
void set_child_environment(const char16_t* program_name);
// Refuses an own path that a child could not read back whole.
void refuse_overlong_own_path();
