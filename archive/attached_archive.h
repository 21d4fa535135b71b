// The attached archive: a resource of the launcher's own executable, in the
// format onefile_format.h describes, read in place, once, front to back.
// Every read stays within the archive's size; the trailer is not read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "onefile_format.h"

enum { ENTRY_NAME_CAPACITY = ONEFILE_ENTRY_NAME_CAPACITY };

// Finds the resource and keeps its view and size. The results are
// not judged here; reading a missing archive is refused at the header.
void locate_attached_archive();
// For tests and tools: reads `bytes` as the attached archive.
void attach_archive(const uint8_t* bytes, uint64_t size);

// The archive must begin with the format's header bytes.
void check_archive_header();

// The next entry's name; false at the end marker. A name that is cut off or
// does not fit the buffer ends the launcher.
bool read_entry_name(char16_t* name);
uint64_t read_entry_size();
// The next `length` bytes, in place; the caller has checked them with
// entry_data_fits.
const uint8_t* read_entry_data(size_t length);
bool entry_data_fits(uint64_t size);

void attached_archive_reset();
