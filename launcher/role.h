// One executable, two roles. A start whose parent marker names a live process
// running this same executable file is the child; every other start is the
// parent, which marks itself and stamps its start. The parent publishes the
// rest of what its child and the application read once it has unpacked.
#pragma once

#include <stdint.h>

enum { PARENT_IMAGE_PATH_CAPACITY = 2048 };

// True in the child. A parent leaves its own id as the marker and a start
// stamp, which it keeps when one is there already.
bool decide_role();
// Parent, after unpacking: publishes its own folder and the program name the
// user's command line gave.
void publish_child_environment(const char16_t* program_name);
// Refuses an own path that a child could not read back whole.
void refuse_overlong_own_path(const char16_t* launch_path);
