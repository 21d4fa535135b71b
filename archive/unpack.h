// The parent's unpacking: every file of the attached archive written below
// the unpack directory.
#pragma once

#include <atomic>

#include "archive/attached_archive.h"
#include "common/content_key.h"

enum { STAGING_BUFFER_SIZE = 32768, TARGET_PATH_CAPACITY = 4096 };

enum UnpackEnd { UNPACK_COMPLETE, UNPACK_STOPPED };

// Makes the unpack directory and every folder above it that is missing,
// below `home_folder`, which is known to exist (nothing is created there or
// above it). The archive's first entry is read first, as the unpacking will
// read it, so that an empty or damaged archive is refused before anything is
// made. A folder that cannot be made shows when its first file cannot be.
void make_unpack_directory(const AttachedArchive* archive,
                           const char16_t* unpack_directory,
                           const char16_t* home_folder);

// Reads from just past the header to the end marker and writes every file
// below the unpack directory that make_unpack_directory made. Between files
// and between chunks it looks at `stop`: once that is set, it closes the file
// it writes and returns UNPACK_STOPPED, writing nothing more. Failures end
// the launcher. With a `key`, every byte of the archive goes into it on the
// way, the trailer too, while each chunk is still in the cache: the key of
// an archive costs no pass of its own when it is unpacked anyway.
UnpackEnd unpack_attached_archive(AttachedArchive* archive,
                                  const char16_t* unpack_directory,
                                  const std::atomic<bool>* stop,
                                  ContentHasher* key = nullptr);
