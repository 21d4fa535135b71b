/*
 * Defines the shared run state and a reset that returns every part of it to zero and false.
 */
#include "common/run_state.h"

char16_t unpack_directory[UNPACK_DIRECTORY_CAPACITY];
std::atomic<bool> unpack_started;
char16_t main_module_path[MAIN_MODULE_PATH_CAPACITY];

void run_state_reset() {
  for (char16_t& unit : unpack_directory) unit = 0;
  for (char16_t& unit : main_module_path) unit = 0;
  unpack_started.store(false);
}
