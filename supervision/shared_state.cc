/*
 * Defines the state the clean-up threads share with the main thread; reset_shared_state zeroes
 * every piece and forgets the own identity, as at a process's start.
 */
#include "supervision/shared_state.h"

#include "common/own_identity.h"

char16_t shared_unpack_directory[UNPACK_DIRECTORY_CAPACITY];
std::atomic<bool> shared_unpack_started;
std::atomic<os_handle> shared_child_process;
std::atomic<os_handle> shared_unpack_mark;
std::atomic<bool> shared_cleanup_begun;

void reset_shared_state() {
  for (char16_t& unit : shared_unpack_directory) unit = 0;
  shared_unpack_started.store(false);
  shared_child_process.store(nullptr);
  shared_unpack_mark.store(nullptr);
  shared_cleanup_begun.store(false);
  forget_own_identity();
}
