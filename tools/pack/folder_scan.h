// Walks the folder to pack and lists its files in archive order, with every
// reason a file could not be packed.
//
// Order: depth-first from the folder; each folder's files first, sorted by an
// ordinal comparison of their UTF-16 names, then its subfolders in the same
// order, each in full before the next. The order depends only on the names,
// never on the order the file system returns them in.
#pragma once

#include <string>
#include <vector>

#include "archive_writer.h"
#include "host_path.h"

namespace onefile {

struct FolderScan {
  std::vector<PackFile> files;
  // One line per refusal, each naming the file ("a/b?.txt: name has ...").
  std::vector<std::string> problems;
  // The folder with links resolved, for placing the output outside it.
  fs::path canonical_root;
};

// Symbolic links that resolve inside the folder are followed; those that
// lead out of it, that loop, that are broken or that lead to a folder already
// reached by another path (each real folder is packed once) are refused, as are
// names Windows cannot take (see name_rules.h), names that clash, special files
// and files that cannot be read. Empty folders contribute nothing.
FolderScan scan_folder(const fs::path& folder);

}  // namespace onefile
