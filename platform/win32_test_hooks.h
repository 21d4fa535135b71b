// For test builds of the launcher only.
#pragma once

#include <stdint.h>

// Runs the registered console control handler as the system would; false
// when none is registered or it leaves the event to the system.
bool deliver_console_event_for_tests(uint32_t control_type);
