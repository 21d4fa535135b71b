// Which archive names the launcher can unpack safely on Windows. The launcher
// joins each name to its unpack folder unchanged, so every name must be a
// plain relative path that Windows creates exactly as written, inside that
// folder, and distinct from every other name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "onefile_format.h"

namespace onefile {

// The launcher reads names into a buffer of ONEFILE_ENTRY_NAME_CAPACITY units
// with the terminator.
inline constexpr size_t kMaxNameUnits = ONEFILE_ENTRY_NAME_CAPACITY - 1;
// The longest file or folder name that Windows file systems store.
inline constexpr size_t kMaxComponentUnits = 255;
// The launcher keeps the main module's full path (unpack folder, backslash,
// name) in 1024 units too; this leaves most of it to the unpack folder.
inline constexpr size_t kMaxMainModuleNameUnits = 255;

// Why one file or folder name cannot be created on Windows as written, or an
// empty string when it can.
std::string component_fault(std::u16string_view component);

// Why an archive name (components joined by backslashes) cannot be unpacked
// safely, or an empty string when it can.
std::string name_fault(std::u16string_view name);

// name_fault, and the main module's own length limit.
std::string main_module_name_fault(std::u16string_view name);

// Simple case folding for ASCII, Latin, Greek, Cyrillic, Armenian and the
// full-width Latin letters: two names that Windows takes for one file fold to
// the same text. Units outside those blocks are kept.
char16_t fold_case(char16_t unit);
std::u16string fold_case(std::u16string_view text);

// The names of one archive, to find those that would land on one file or
// folder when unpacked on Windows.
class NameSet {
 public:
  // Records `name` (already free of name_fault) and every folder above it;
  // returns why it clashes with a name recorded before, or an empty string.
  std::string add(std::u16string_view name);

 private:
  struct Seen {
    std::u16string spelling;
    bool is_file;
  };
  std::string record(std::u16string_view path, bool is_file);

  std::unordered_map<std::u16string, Seen> by_folded_path_;
};

}  // namespace onefile
