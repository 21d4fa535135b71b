// The parent's unpacking: every file of the attached archive written below
// the unpack directory.
#pragma once

#include "archive/attached_archive.h"

enum { STAGING_BUFFER_SIZE = 32768, TARGET_PATH_CAPACITY = 4096 };

// Reads from just past the header to the end marker. `home_folder` is known
// to exist: no directory is created there or above it. Failures end the
// launcher; an archive without entries is refused before anything is
// written.
void unpack_attached_archive(AttachedArchive* archive,
                             const char16_t* unpack_directory,
                             const char16_t* home_folder);
