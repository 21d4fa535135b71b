/*
 * Builds, reads and writes the memo that ties an executable to its published folder's name.
 * describe_launcher_file runs first and fills the memo's path and the prefix its text must begin
 * with; after a failed description, the empty path makes read_key_memo and write_key_memo do
 * nothing. The memo text is that prefix followed by the name, and the writer moves it whole into
 * place.
 */
#include "cache/key_memo.h"

#include "common/content_key.h"
#include "common/decimal.h"
#include "common/text.h"
#include "platform/platform.h"

// Clears the top bit so the signed formatter never writes a minus sign; a value from 2^63 up is
// written as that value less 2^63.
static void append_number(char16_t* out, uint64_t value, size_t capacity) {
  char digits[DECIMAL_TEXT_CAPACITY];
  format_decimal(digits, (int64_t)(value & 0x7FFFFFFFFFFFFFFFull));
  append_narrow(out, digits, capacity);
}

bool describe_launcher_file(const char16_t* launch_path, uint64_t archive_size,
                            const char16_t* product_folder, KeyMemo* memo) {
  memo->path[0] = 0;
  os_handle file = os_create_file(
      launch_path, OS_FILE_READ_ATTRIBUTES,
      OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE | OS_FILE_SHARE_DELETE,
      OS_OPEN_EXISTING, 0);
  if (file == OS_INVALID_HANDLE) return false;
  os_file_information information;
  bool read = os_get_file_information(file, &information);
  os_close_handle(file);
  if (!read) return false;
  // The volume serial's four bytes and the file index's eight, each lowest byte first. Only the
  // first 16 hex digits of their key, its high half, then name the memo.
  uint8_t identity[12];
  for (int i = 0; i < 4; i++) {
    identity[i] = (uint8_t)(information.volume_serial >> (8 * i));
  }
  for (int i = 0; i < 8; i++) {
    identity[4 + i] = (uint8_t)(information.file_index >> (8 * i));
  }
  char16_t name[CONTENT_KEY_TEXT_CAPACITY];
  content_key_text(content_key_of(identity, sizeof identity), name);
  name[16] = 0;
  // The 32 units cover the appended \launcher_, the 16 digits and .key (30 in all) and the
  // terminator.
  if (text_length(product_folder) + 32 > KEY_MEMO_PATH_CAPACITY) return false;
  copy_bounded(memo->path, product_folder, KEY_MEMO_PATH_CAPACITY);
  append_bounded(memo->path, u"\\launcher_", KEY_MEMO_PATH_CAPACITY);
  append_bounded(memo->path, name, KEY_MEMO_PATH_CAPACITY);
  append_bounded(memo->path, u".key", KEY_MEMO_PATH_CAPACITY);
  // For example "1048576 42 900000 ": file size, last write time and archive size, each followed
  // by a blank, so the published name follows the third blank.
  memo->expected[0] = 0;
  append_number(memo->expected, information.size, KEY_MEMO_TEXT_CAPACITY);
  append_bounded(memo->expected, u" ", KEY_MEMO_TEXT_CAPACITY);
  append_number(memo->expected, information.last_write_time,
                KEY_MEMO_TEXT_CAPACITY);
  append_bounded(memo->expected, u" ", KEY_MEMO_TEXT_CAPACITY);
  append_number(memo->expected, archive_size, KEY_MEMO_TEXT_CAPACITY);
  append_bounded(memo->expected, u" ", KEY_MEMO_TEXT_CAPACITY);
  return true;
}

// The whole memo text, at most its capacity; false when it cannot be read.
static bool read_text(const char16_t* path, char16_t* text, size_t capacity) {
  os_handle file = os_create_file(
      path, OS_GENERIC_READ,
      OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE | OS_FILE_SHARE_DELETE,
      OS_OPEN_EXISTING, 0);
  if (file == OS_INVALID_HANDLE) return false;
  uint32_t read = 0;
  // A single read of at most capacity - 1 units keeps room for the terminator. A longer file is
  // cut there, and an odd byte count is refused.
  bool ok = os_read_file(file, text, (uint32_t)((capacity - 1) * 2), &read);
  os_close_handle(file);
  if (!ok || read % 2 != 0) return false;
  text[read / 2] = 0;
  return true;
}

bool read_memo_file(const char16_t* path, char16_t* published) {
  char16_t text[KEY_MEMO_TEXT_CAPACITY];
  if (!read_text(path, text, KEY_MEMO_TEXT_CAPACITY)) return false;
  // The name follows the third blank.
  const char16_t* name = text;
  // The increment runs after each check, so the name starts just past the third blank.
  for (int blanks = 0; blanks < 3; name++) {
    if (*name == 0) return false;
    if (*name == u' ') blanks++;
  }
  if (parse_cache_entry(name).kind != CACHE_ENTRY_PUBLISHED ||
      text_length(name) + 1 > PUBLISHED_NAME_CAPACITY) {
    return false;
  }
  copy_bounded(published, name, PUBLISHED_NAME_CAPACITY);
  return true;
}

bool read_key_memo(const KeyMemo* memo, char16_t* published) {
  if (memo->path[0] == 0) return false;
  char16_t text[KEY_MEMO_TEXT_CAPACITY];
  if (!read_text(memo->path, text, KEY_MEMO_TEXT_CAPACITY)) return false;
  size_t expected = text_length(memo->expected);
  // Only the prefix is compared. The name after it comes from reading the file again through
  // read_memo_file.
  for (size_t i = 0; i < expected; i++) {
    if (text[i] != memo->expected[i]) return false;
  }
  return read_memo_file(memo->path, published);
}

void write_key_memo(const KeyMemo* memo, const char16_t* published,
                    const char16_t* run_suffix) {
  if (memo->path[0] == 0) return;
  char16_t text[KEY_MEMO_TEXT_CAPACITY];
  copy_bounded(text, memo->expected, KEY_MEMO_TEXT_CAPACITY);
  append_bounded(text, published, KEY_MEMO_TEXT_CAPACITY);
  static char16_t beside[KEY_MEMO_PATH_CAPACITY + 64];
  copy_bounded(beside, memo->path, KEY_MEMO_PATH_CAPACITY + 64);
  append_bounded(beside, u".", KEY_MEMO_PATH_CAPACITY + 64);
  append_bounded(beside, run_suffix, KEY_MEMO_PATH_CAPACITY + 64);
  // The side file is opened with no sharing and replaces any old one. A failed write or move
  // deletes it, so the memo is either replaced whole or left as it was.
  os_handle file =
      os_create_file(beside, OS_GENERIC_WRITE, 0, OS_CREATE_ALWAYS, 0);
  if (file == OS_INVALID_HANDLE) return;
  uint32_t length = (uint32_t)(text_length(text) * 2), written = 0;
  bool whole = os_write_file(file, text, length, &written) && written == length;
  os_close_handle(file);
  if (!whole || !os_move_file(beside, memo->path, true)) {
    os_delete_file(beside);
  }
}
