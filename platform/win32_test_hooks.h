// For test builds of the launcher only.
#pragma once

// Starts the thread that delivers the console control events a test asks for.
void start_test_hooks();
