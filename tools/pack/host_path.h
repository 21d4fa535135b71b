// Host paths and the text forms this tool needs of them. On Windows a path's
// native form is UTF-16; elsewhere it is bytes, taken as UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace onefile {

namespace fs = std::filesystem;

// Command-line arguments arrive as UTF-8 on every host.
fs::path path_from_utf8(std::string_view text);

// For messages: UTF-8, with bytes that are not valid text escaped.
std::string display_path(const fs::path& path);

// One file or folder name as UTF-16; nothing when it is not valid Unicode.
std::optional<std::u16string> host_name_to_utf16(const fs::path& name);

// The host name of one component of an archive name that passed the name
// rules (so it is valid UTF-16).
fs::path host_name_from_utf16(std::u16string_view component);

// True when `inner` is `root` or lies below it, comparing component by
// component; both should be absolute and free of links, "." and "..".
// Windows compares names without regard to letter case.
bool is_same_or_inside(const fs::path& inner, const fs::path& root);

}  // namespace onefile
