/*
 * Converts between host paths and the text that the archive and messages use, with one branch per
 * host. On Windows the native wide string is taken unit by unit as UTF-16; elsewhere the native
 * bytes are decoded as UTF-8. is_same_or_inside relies on same_name, which ignores letter case on
 * Windows and compares exactly elsewhere.
 */
#include "host_path.h"

#include "name_rules.h"
#include "utf.h"

namespace onefile {

#ifdef _WIN32

fs::path path_from_utf8(std::string_view text) {
  return fs::u8path(text.begin(), text.end());
}

std::string display_path(const fs::path& path) {
  const std::wstring& native = path.native();
  return display_utf16(std::u16string(native.begin(), native.end()));
}

std::optional<std::u16string> host_name_to_utf16(const fs::path& name) {
  const std::wstring& native = name.native();
  std::u16string text(native.begin(), native.end());
  if (!is_valid_utf16(text)) return std::nullopt;
  return text;
}

fs::path host_name_from_utf16(std::u16string_view component) {
  return fs::path(std::wstring(component.begin(), component.end()));
}

static bool same_name(const fs::path& a, const fs::path& b) {
  const std::wstring& left = a.native();
  const std::wstring& right = b.native();
  return fold_case(std::u16string(left.begin(), left.end())) ==
         fold_case(std::u16string(right.begin(), right.end()));
}

#else

fs::path path_from_utf8(std::string_view text) { return fs::path(text); }

std::string display_path(const fs::path& path) {
  return display_utf8(path.native());
}

std::optional<std::u16string> host_name_to_utf16(const fs::path& name) {
  return utf8_to_utf16(name.native());
}

fs::path host_name_from_utf16(std::u16string_view component) {
  // An input that does not convert gives an empty path, which is why the header asks for names
  // that passed the name rules.
  return fs::path(utf16_to_utf8(component).value_or(""));
}

static bool same_name(const fs::path& a, const fs::path& b) { return a == b; }

#endif

bool is_same_or_inside(const fs::path& inner, const fs::path& root) {
  auto inner_at = inner.begin();
  // Each component of root must match the next component of inner, and whatever inner has left
  // over lies below root. So "/a/b/c" is inside "/a/b", while "/a/bc" fails when "bc" is compared
  // with "b".
  for (auto root_at = root.begin(); root_at != root.end(); ++root_at) {
    // A trailing separator shows up as an empty last component.
    if (root_at->empty()) continue;
    if (inner_at == inner.end() || !same_name(*inner_at, *root_at)) {
      return false;
    }
    ++inner_at;
  }
  return true;
}

}  // namespace onefile
