// Inside the real platform: the console control handler that
// os_set_console_ctrl_handler registered. The system's handler thread reaches
// it, and in test builds so does the thread that delivers requested events.
#pragma once

#include <atomic>

#include "platform/platform.h"

extern std::atomic<os_console_handler> shared_console_handler;
