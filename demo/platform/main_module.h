// What the demo application asks of the system, kept behind this seam like
// the launcher's own calls.
#pragma once

#include <stddef.h>

// The folder of the main module's own file (the unpacked folder), without a
// closing backslash; false when the system cannot tell.
bool main_module_folder(char16_t* buffer, size_t capacity);
// Sends standard output and error to the console of the program that started
// this one, when they lead nowhere (a GUI program started from a console).
void main_module_use_parent_console();
