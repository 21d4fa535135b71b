#include "supervision/shared_state.h"

char16_t shared_unpack_directory[UNPACK_DIRECTORY_CAPACITY];
std::atomic<bool> shared_unpack_started;
std::atomic<os_handle> shared_child_process;

void reset_shared_state() {
  for (char16_t& unit : shared_unpack_directory) unit = 0;
  shared_unpack_started.store(false);
  shared_child_process.store(nullptr);
}
