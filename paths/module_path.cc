/*
 * Turns the path of the launcher's own executable into the forms a run needs. resolve_final_path
 * opens the file, asks the system for its final path, and strips the "\\?\" prefix where a plain
 * drive or UNC form exists. make_short_dir_path rewrites only the directory part in short form.
 * Each own_* function reads the module file name anew. The resolved form runs both steps,
 * resolving first so that the shortening sees the final long names.
 */
#include "paths/module_path.h"

#include "common/fail.h"
#include "common/text.h"
#include "platform/platform.h"

// Compares only as far as the prefix reaches. A shorter text stops at its terminator, which
// differs from any prefix unit.
static bool starts_with(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Moves the text from `offset` on to the front of the buffer.
static void move_to_front(char16_t* buffer, uint32_t offset,
                          uint32_t capacity) {
  size_t length = text_length(buffer + offset);
  if (length + 1 > capacity) silent_abort();
  // Copies forward, terminator included. Because the offset is above zero, each source unit is
  // read before it is overwritten.
  for (size_t i = 0; i <= length; i++) buffer[i] = buffer[offset + i];
}

void resolve_final_path(char16_t* path, uint32_t capacity) {
  // Access 0 asks for no read or write rights. With all three share modes, the query can open a
  // file that others already hold.
  os_handle file = os_create_file(
      path, 0, OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE | OS_FILE_SHARE_DELETE,
      OS_OPEN_EXISTING, OS_FILE_ATTRIBUTE_NORMAL);
  if (file == OS_INVALID_HANDLE) silent_abort();
  if (text_length(path) + 1 > capacity) silent_abort();
  os_final_path_function final_path = os_find_final_path_function();
  uint32_t result = 0;
  // Without the function the result stays 0. That keeps the input path untouched, and it still
  // passes the capacity check below.
  if (final_path != nullptr) result = final_path(file, path, capacity, 0);
  os_close_handle(file);
  // A result at or above the capacity is the size the buffer would need, so the final path did not
  // fit.
  if (result >= capacity) silent_abort();
  // The path given is gone once the final path is in: only a drive letter
  // then lets the prefix go.
  if (starts_with(path, u"\\\\?\\") && path[5] == u':') {
    // Example: "\\?\C:\Apps\tool.exe" is moved from offset 4 and becomes "C:\Apps\tool.exe".
    move_to_front(path, 4, capacity);
  }
  if (starts_with(path, u"\\\\?\\UNC\\")) {
    // Moving from offset 6 keeps "C\srv\..." and the next line turns that C into the second
    // leading backslash, so "\\?\UNC\srv\share" becomes "\\srv\share". After the drive-letter case
    // the text no longer starts with "\\?\", so at most one rewrite happens.
    move_to_front(path, 6, capacity);
    path[0] = u'\\';
  }
}

void make_short_dir_path(char16_t* path, uint32_t capacity) {
  // Splitting off the last component means only the directory part is looked up. With no
  // backslash, the whole text is looked up instead.
  char16_t* last_backslash = text_find_last(path, u'\\');
  char16_t* last_component = nullptr;
  if (last_backslash != nullptr) {
    size_t length = text_length(last_backslash + 1);
    last_component = (char16_t*)os_allocate((length + 1) * sizeof(char16_t));
    if (last_component == nullptr) silent_abort();
    copy_bounded(last_component, last_backslash + 1, length + 1);
    *last_backslash = 0;
  }
  // The size query passes no buffer. A 0 means the directory part cannot be shortened, and it is
  // kept as written.
  uint32_t needed = os_get_short_path_name(path, nullptr, 0);
  if (needed != 0) {
    char16_t* block =
        (char16_t*)os_allocate(((size_t)needed + 1) * sizeof(char16_t));
    if (block == nullptr) silent_abort();
    block[0] = 0;
    uint32_t written = os_get_short_path_name(path, block, needed);
    if (written > needed) silent_abort();
    // A second call that fails leaves the block undefined: keep the part as
    // it was rather than lose the path.
    if (written != 0) {
      block[written] = 0;
      path[0] = 0;
      copy_bounded(path, block, capacity);
    }
    os_release(block);
  }
  if (last_component != nullptr) {
    // Puts back the backslash that was cut off above, then the saved component.
    append_unit_bounded(path, u'\\', capacity);
    append_bounded(path, last_component, capacity);
    os_release(last_component);
  }
}

void own_launch_path(char16_t* out) {
  out[0] = 0;
  // Only a 0 result aborts; the text is used as the system wrote it.
  if (os_get_module_file_name(out, LAUNCH_PATH_CAPACITY) == 0) silent_abort();
}

void own_plain_module_path(char16_t* out) {
  out[0] = 0;
  os_get_module_file_name(out, MODULE_PATH_CAPACITY);
  // Aborts when the name and its terminator reach past MODULE_PATH_CAPACITY.
  if (text_length(out) + 1 > MODULE_PATH_CAPACITY) silent_abort();
  make_short_dir_path(out, MODULE_PATH_CAPACITY);
}

void own_resolved_module_path(char16_t* out) {
  out[0] = 0;
  os_get_module_file_name(out, MODULE_PATH_CAPACITY);
  // Resolving first matters. The final path comes back with long directory names, which the
  // short-form step then replaces.
  resolve_final_path(out, MODULE_PATH_CAPACITY);
  make_short_dir_path(out, MODULE_PATH_CAPACITY);
}
