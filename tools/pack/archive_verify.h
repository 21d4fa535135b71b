// The full check of an archive before anything trusts it: its layout, and
// every name as strictly as packing judges them.
#pragma once

#include "archive_reader.h"

namespace onefile {

// The first name that could not be unpacked safely, with its offset: unsafe
// on its own, too long for the main module, or clashing with an earlier name.
std::optional<ArchiveFault> check_archive_names(
    const std::vector<ArchiveEntry>& entries);

// read_archive and check_archive_names: the first fault, front to back.
ArchiveContents verify_archive(ByteView archive);

}  // namespace onefile
