#include "archive/attached_archive.h"

#include "common/fail.h"
#include "platform/platform.h"

static_assert(ONEFILE_ARCHIVE_RESOURCE_TYPE == OS_RT_RCDATA,
              "the archive is an RT_RCDATA resource");

static const uint8_t* archive_bytes;
static uint64_t archive_size;
static uint64_t archive_cursor;

void locate_attached_archive() {
  void* resource = os_find_resource(ONEFILE_ARCHIVE_RESOURCE_ID, OS_RT_RCDATA);
  void* loaded = os_load_resource(resource);
  archive_bytes = (const uint8_t*)os_lock_resource(loaded);
  archive_size = os_sizeof_resource(resource);
  archive_cursor = 0;
}

void attach_archive(const uint8_t* bytes, uint64_t size) {
  archive_bytes = bytes;
  archive_size = size;
  archive_cursor = 0;
}

static uint64_t bytes_left() { return archive_size - archive_cursor; }

void check_archive_header() {
  if (archive_bytes == nullptr) {
    fatal_message("Error, couldn't find attached data.");
  }
  static const uint8_t header[ONEFILE_ARCHIVE_HEADER_SIZE] = {
      ONEFILE_ARCHIVE_HEADER_BYTES};
  for (int i = 0; i < ONEFILE_ARCHIVE_HEADER_SIZE; i++) {
    if (bytes_left() < 1 || archive_bytes[archive_cursor] != header[i]) {
      fatal_message("Error, couldn't find attached data header.");
    }
    archive_cursor++;
  }
}

static char16_t read_unit() {
  const uint8_t* at = archive_bytes + archive_cursor;
  archive_cursor += ONEFILE_NAME_UNIT_SIZE;
  return (char16_t)(at[0] | (at[1] << 8));
}

bool read_entry_name(char16_t* name) {
  for (size_t length = 0;; length++) {
    if (bytes_left() < ONEFILE_NAME_UNIT_SIZE) {
      fatal_message("Error, attached data is damaged: a file name is cut off.");
    }
    char16_t unit = read_unit();
    if (length == ENTRY_NAME_CAPACITY - 1 && unit != 0) {
      fatal_message(
          "Error, attached data is damaged: a file name is too long.");
    }
    name[length] = unit;
    if (unit == 0) return length != 0;
  }
}

uint64_t read_entry_size() {
  if (bytes_left() < ONEFILE_ENTRY_SIZE_FIELD_SIZE) {
    fatal_message("Error, attached data is damaged: a file size is cut off.");
  }
  uint64_t size = 0;
  for (int i = ONEFILE_ENTRY_SIZE_FIELD_SIZE - 1; i >= 0; i--)
    size = (size << 8) | archive_bytes[archive_cursor + i];
  archive_cursor += ONEFILE_ENTRY_SIZE_FIELD_SIZE;
  return size;
}

bool entry_data_fits(uint64_t size) { return size <= bytes_left(); }

const uint8_t* read_entry_data(size_t length) {
  const uint8_t* at = archive_bytes + archive_cursor;
  archive_cursor += length;
  return at;
}

void attached_archive_reset() {
  archive_bytes = nullptr;
  archive_size = 0;
  archive_cursor = 0;
}
