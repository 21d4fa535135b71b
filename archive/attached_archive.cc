/*
 * Reads the archive carried as a data resource of the running executable, in place and strictly
 * forward through one cursor. locate_attached_archive only maps the resource, and
 * check_archive_header must run next because it alone refuses a missing one. Names, sizes and data
 * are then read in that order, entry by entry. Each read checks bytes_left first, so the cursor
 * cannot pass size.
 */
#include "archive/attached_archive.h"

#include "common/fail.h"
#include "platform/platform.h"

// The resource is looked up by this type below, so the format's type and the system's must agree.
static_assert(ONEFILE_ARCHIVE_RESOURCE_TYPE == OS_RT_RCDATA,
              "the archive is an RT_RCDATA resource");

AttachedArchive locate_attached_archive() {
  void* resource = os_find_resource(ONEFILE_ARCHIVE_RESOURCE_ID, OS_RT_RCDATA);
  void* loaded = os_load_resource(resource);
  AttachedArchive archive;
  archive.bytes = (const uint8_t*)os_lock_resource(loaded);
  archive.size = os_sizeof_resource(resource);
  archive.cursor = 0;
  return archive;
}

static uint64_t bytes_left(const AttachedArchive* archive) {
  // Cannot underflow: every advance of cursor is checked against this value first.
  return archive->size - archive->cursor;
}

void check_archive_header(AttachedArchive* archive) {
  // This is checked before any byte is read, so a missing resource gets its own message.
  if (archive->bytes == nullptr) {
    fatal_message("Error, couldn't find attached data.");
  }
  static const uint8_t header[ONEFILE_ARCHIVE_HEADER_SIZE] = {
      ONEFILE_ARCHIVE_HEADER_BYTES};
  for (int i = 0; i < ONEFILE_ARCHIVE_HEADER_SIZE; i++) {
    // An archive shorter than the header stops at its last byte instead of reading past it.
    if (bytes_left(archive) < 1 ||
        archive->bytes[archive->cursor] != header[i]) {
      fatal_message("Error, couldn't find attached data header.");
    }
    archive->cursor++;
  }
}

static char16_t read_unit(AttachedArchive* archive) {
  const uint8_t* at = archive->bytes + archive->cursor;
  archive->cursor += ONEFILE_NAME_UNIT_SIZE;
  // The two bytes are little-endian, so 0x41 then 0x00 give u'A'.
  return (char16_t)(at[0] | (at[1] << 8));
}

bool read_entry_name(AttachedArchive* archive, char16_t* name) {
  for (size_t length = 0;; length++) {
    if (bytes_left(archive) < ONEFILE_NAME_UNIT_SIZE) {
      fatal_message("Error, attached data is damaged: a file name is cut off.");
    }
    char16_t unit = read_unit(archive);
    // The last slot is kept for the terminator, so a name that fills it without ending is refused
    // rather than cut.
    if (length == ENTRY_NAME_CAPACITY - 1 && unit != 0) {
      fatal_message(
          "Error, attached data is damaged: a file name is too long.");
    }
    name[length] = unit;
    // An empty name, a lone 0 unit, is the end marker, hence false.
    if (unit == 0) return length != 0;
  }
}

uint64_t read_entry_size(AttachedArchive* archive) {
  if (bytes_left(archive) < ONEFILE_ENTRY_SIZE_FIELD_SIZE) {
    fatal_message("Error, attached data is damaged: a file size is cut off.");
  }
  const uint8_t* at = archive->bytes + archive->cursor;
  uint64_t size = 0;
  // The value is least significant byte first: walking down from the top byte and shifting left
  // turns the bytes 9,0,0,0,0,0,0,0 into 9.
  for (int i = ONEFILE_ENTRY_SIZE_FIELD_SIZE - 1; i >= 0; i--) {
    size = (size << 8) | at[i];
  }
  archive->cursor += ONEFILE_ENTRY_SIZE_FIELD_SIZE;
  return size;
}

bool entry_data_fits(const AttachedArchive* archive, uint64_t size) {
  return size <= bytes_left(archive);
}

const uint8_t* read_entry_data(AttachedArchive* archive, size_t length) {
  const uint8_t* at = archive->bytes + archive->cursor;
  archive->cursor += length;
  return at;
}
