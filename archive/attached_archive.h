// The attached archive: a resource of the launcher's own executable, in the
// format onefile_format.h describes, read in place, once, front to back.
// Every read stays within the archive's size; the trailer is not read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "onefile_format.h"

enum { ENTRY_NAME_CAPACITY = ONEFILE_ENTRY_NAME_CAPACITY };

// The archive's bytes and how far they have been read.
struct AttachedArchive {
  const uint8_t* bytes;  // null when the executable carries none
  uint64_t size;
  uint64_t cursor;  // the next byte to read
};

// The resource's view and size, read from the start. They are not judged
// here: a missing archive is refused at the header.
AttachedArchive locate_attached_archive();

// The archive must begin with the format's header bytes.
void check_archive_header(AttachedArchive* archive);

// The next entry's name, into ENTRY_NAME_CAPACITY units; false at the end
// marker. A name that is cut off or does not fit ends the launcher.
bool read_entry_name(AttachedArchive* archive, char16_t* name);
uint64_t read_entry_size(AttachedArchive* archive);
bool entry_data_fits(const AttachedArchive* archive, uint64_t size);
// The next `length` bytes, in place; the caller has checked them with
// entry_data_fits.
const uint8_t* read_entry_data(AttachedArchive* archive, size_t length);
