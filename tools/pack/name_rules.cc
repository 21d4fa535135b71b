/*
 * Decides whether archive names unpack on Windows exactly as written. name_fault checks the whole
 * name's length, UTF-16 validity and leading separator, then splits at backslashes and runs
 * component_fault on each part, which rejects empty, dot, overlong, control, separator, forbidden,
 * trailing dot or space and reserved device names. fold_case approximates Windows'
 * case-insensitive comparison over a few scripts, and NameSet keys each file and every folder
 * above it by its folded form, so names landing on one file or folder, or using one path both
 * ways, are reported.
 */
#include "name_rules.h"

#include <cstdio>

#include "utf.h"

namespace onefile {
namespace {

std::string quoted_name(std::u16string_view text) {
  return "\"" + display_utf16(text) + "\"";
}

// Control characters, slashes and ':' get their own messages in component_fault; these are the
// remaining ASCII characters Windows refuses.
bool is_forbidden_character(char16_t unit) {
  switch (unit) {
    case u'<':
    case u'>':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
      return true;
    default:
      return false;
  }
}

// Both sides are folded per unit and lengths must match, so "nul" equals "NUL" but "NUL1" does
// not.
bool equals_ascii_ignoring_case(std::u16string_view text,
                                std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < text.size(); i++) {
    if (fold_case(text[i]) != fold_case(static_cast<char16_t>(ascii[i]))) {
      return false;
    }
  }
  return true;
}

bool is_device_digit(char16_t unit) {
  // Windows also reserves the superscript digits one to three here.
  return (unit >= u'0' && unit <= u'9') || unit == 0x00B9 || unit == 0x00B2 ||
         unit == 0x00B3;
}

// Windows maps these names to devices whatever the extension, and also with
// spaces before the extension ("NUL .txt").
bool is_reserved_device_name(std::u16string_view component) {
  // With no dot, find gives npos and the stem is the whole component. For "com1 .txt" the stem
  // "com1 " loses its space, leaving "com1": COM plus a digit, so reserved.
  std::u16string_view stem = component.substr(0, component.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ascii_ignoring_case(stem, device)) return true;
  }
  // Any device digit counts, so "LPT0" and "COM9" are both refused.
  if (stem.size() == 4 && is_device_digit(stem[3])) {
    const std::u16string_view prefix = stem.substr(0, 3);
    return equals_ascii_ignoring_case(prefix, "COM") ||
           equals_ascii_ignoring_case(prefix, "LPT");
  }
  return false;
}

// Control characters are shown as code points, e.g. unit 9 gives "U+0009".
std::string unit_text(char16_t unit) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(unit));
  return text;
}

struct Pair {
  char16_t upper, lower;
};

// Latin Extended-B has no regular pattern; these are its simple foldings.
char16_t fold_latin_extended_b(char16_t unit) {
  // Searched linearly before the patterns below; a unit found here never reaches them.
  static const Pair pairs[] = {
      {0x0181, 0x0253}, {0x0186, 0x0254}, {0x0189, 0x0256}, {0x018A, 0x0257},
      {0x018E, 0x01DD}, {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0193, 0x0260},
      {0x0194, 0x0263}, {0x0196, 0x0269}, {0x0197, 0x0268}, {0x019C, 0x026F},
      {0x019D, 0x0272}, {0x019F, 0x0275}, {0x01A6, 0x0280}, {0x01A9, 0x0283},
      {0x01AE, 0x0288}, {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B7, 0x0292},
      {0x01C4, 0x01C6}, {0x01C5, 0x01C6}, {0x01C7, 0x01C9}, {0x01C8, 0x01C9},
      {0x01CA, 0x01CC}, {0x01CB, 0x01CC}, {0x01F1, 0x01F3}, {0x01F2, 0x01F3},
      {0x01F6, 0x0195}, {0x01F7, 0x01BF}, {0x0220, 0x019E}, {0x023A, 0x2C65},
      {0x023D, 0x019A}, {0x023E, 0x2C66}, {0x0243, 0x0180}, {0x0244, 0x0289},
      {0x0245, 0x028C},
  };
  for (const Pair& pair : pairs) {
    if (pair.upper == unit) return pair.lower;
  }
  // Capital and small letter side by side, capital first.
  static const char16_t capitals_before_small[] = {
      0x0182, 0x0184, 0x0187, 0x018B, 0x0191, 0x0198, 0x01A0,
      0x01A2, 0x01A4, 0x01A7, 0x01AC, 0x01AF, 0x01B3, 0x01B5,
      0x01B8, 0x01BC, 0x01F4, 0x023B, 0x0241,
  };
  for (char16_t capital : capitals_before_small) {
    if (capital == unit) return unit + 1;
  }
  // Here capitals are odd: 0x01CD gives 0x01CE, while 0x01CE stays.
  if (unit >= 0x01CD && unit <= 0x01DC) return (unit & 1) ? unit + 1 : unit;
  if ((unit >= 0x01DE && unit <= 0x01EF) ||
      (unit >= 0x01F8 && unit <= 0x021F) ||
      (unit >= 0x0222 && unit <= 0x0233) ||
      (unit >= 0x0246 && unit <= 0x024F)) {
    // In these ranges capitals are even: 0x01DE gives 0x01DF, while 0x01DF stays.
    return (unit & 1) ? unit : unit + 1;
  }
  return unit;
}

// 0x0100 gives 0x0101; odd units are taken as already small and kept.
char16_t fold_even_capital(char16_t unit) {
  return (unit & 1) ? unit : unit + 1;
}
char16_t fold_odd_capital(char16_t unit) {
  return (unit & 1) ? unit + 1 : unit;
}

char16_t fold_greek(char16_t unit) {
  // Symbol variants fold to the letters they vary.
  static const Pair pairs[] = {
      {0x037F, 0x03F3}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x03C2, 0x03C3},
      {0x03CF, 0x03D7}, {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6},
      {0x03D6, 0x03C0}, {0x03F0, 0x03BA}, {0x03F1, 0x03C1}, {0x03F4, 0x03B8},
      {0x03F5, 0x03B5}, {0x03F7, 0x03F8}, {0x03F9, 0x03F2}, {0x03FA, 0x03FB},
      {0x03FD, 0x037B}, {0x03FE, 0x037C}, {0x03FF, 0x037D},
  };
  for (const Pair& pair : pairs) {
    if (pair.upper == unit) return pair.lower;
  }
  if (unit == 0x0370 || unit == 0x0372 || unit == 0x0376) return unit + 1;
  // 0x0388 + 37 = 0x03AD.
  if (unit >= 0x0388 && unit <= 0x038A) return unit + 37;
  if (unit == 0x038E || unit == 0x038F) return unit + 63;
  if (unit >= 0x0391 && unit <= 0x03AB && unit != 0x03A2) return unit + 32;
  if (unit >= 0x03D8 && unit <= 0x03EF) return fold_even_capital(unit);
  return unit;
}

}  // namespace

char16_t fold_case(char16_t unit) {
  // 'A' (0x41) + 32 gives 'a' (0x61); other ASCII is kept.
  if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? unit + 32 : unit;
  if (unit == 0x00B5) return 0x03BC;  // micro sign: Greek small mu
  if (unit >= 0x00C0 && unit <= 0x00DE && unit != 0x00D7) return unit + 32;
  // Latin Extended-A alternates which parity is capital: even up to 0x0137, odd to 0x0148, even to
  // 0x0177, odd after; 0x0139 gives 0x013A.
  if (unit >= 0x0100 && unit <= 0x017F) {
    // Windows upper-cases dotless i to I, so it names the same file as i.
    if (unit == 0x0131) return u'i';
    if (unit == 0x0178) return 0x00FF;
    if (unit == 0x017F) return u's';
    if (unit == 0x0130 || unit == 0x0138 || unit == 0x0149) return unit;
    if (unit <= 0x0137) return fold_even_capital(unit);
    if (unit <= 0x0148) return fold_odd_capital(unit);
    if (unit <= 0x0177) return fold_even_capital(unit);
    return fold_odd_capital(unit);
  }
  if (unit >= 0x0180 && unit <= 0x024F) return fold_latin_extended_b(unit);
  if (unit >= 0x0370 && unit <= 0x03FF) return fold_greek(unit);
  // 0x0400 + 80 = 0x0450.
  if (unit >= 0x0400 && unit <= 0x040F) return unit + 80;
  if (unit >= 0x0410 && unit <= 0x042F) return unit + 32;
  if ((unit >= 0x0460 && unit <= 0x0481) ||
      (unit >= 0x048A && unit <= 0x04BF) ||
      (unit >= 0x04D0 && unit <= 0x052F)) {
    return fold_even_capital(unit);
  }
  if (unit == 0x04C0) return 0x04CF;
  if (unit >= 0x04C1 && unit <= 0x04CE) return fold_odd_capital(unit);
  if (unit >= 0x0531 && unit <= 0x0556) return unit + 48;
  if (unit == 0x1E9E) return 0x00DF;  // capital sharp s
  if (unit == 0x1E9B) return 0x1E61;  // long s with dot above
  if ((unit >= 0x1E00 && unit <= 0x1E95) ||
      (unit >= 0x1EA0 && unit <= 0x1EFF)) {
    return fold_even_capital(unit);
  }
  if (unit >= 0xFF21 && unit <= 0xFF3A) return unit + 32;
  return unit;
}

std::u16string fold_case(std::u16string_view text) {
  // Folding keeps the length, and surrogate units fall outside every range, so pairs pass through
  // unchanged.
  std::u16string folded(text);
  for (char16_t& unit : folded) unit = fold_case(unit);
  return folded;
}

std::string component_fault(std::u16string_view component) {
  // The first failing rule wins, so a component breaking several rules gets only the earliest
  // message.
  if (component.empty()) return "has an empty folder or file name";
  if (component == u"." || component == u"..") {
    return "has a " + quoted_name(component) + " component";
  }
  // Counted in UTF-16 units, so a surrogate pair counts as two.
  if (component.size() > kMaxComponentUnits) {
    return "has a component of " + std::to_string(component.size()) +
           " UTF-16 units; Windows stores at most " +
           std::to_string(kMaxComponentUnits);
  }
  for (char16_t unit : component) {
    if (unit < 0x20) {
      return "has control character " + unit_text(unit) + " in " +
             quoted_name(component);
    }
    if (unit == u'\\') {
      return "has a backslash inside the name " + quoted_name(component) +
             "; Windows would take it for a folder separator";
    }
    if (unit == u'/') {
      return "has '/' in " + quoted_name(component) +
             "; Windows would take it for a folder separator";
    }
    if (unit == u':') {
      return "has ':' in " + quoted_name(component) +
             " (a drive letter or a stream name)";
    }
    if (is_forbidden_character(unit)) {
      // Every forbidden unit is ASCII, so one char prints it.
      return "has '" + std::string(1, static_cast<char>(unit)) + "' in " +
             quoted_name(component) + ", which Windows forbids in names";
    }
  }
  // Checked after the character loop, so "a?." reports the '?' rather than the trailing dot.
  if (component.back() == u'.' || component.back() == u' ') {
    return "has " + quoted_name(component) + " ending in " +
           (component.back() == u'.' ? "a dot" : "a space") +
           ", which Windows drops";
  }
  if (is_reserved_device_name(component)) {
    return "has " + quoted_name(component) +
           ", a reserved device name on Windows";
  }
  return "";
}

std::string name_fault(std::u16string_view name) {
  // Checks run in this order, so "\\x" is reported as absolute before its empty first component
  // could be.
  if (name.empty()) return "is empty";
  if (name.size() > kMaxNameUnits) {
    return "is " + std::to_string(name.size()) +
           " UTF-16 units long; the launcher takes at most " +
           std::to_string(kMaxNameUnits);
  }
  if (!is_valid_utf16(name)) return "is not valid UTF-16 (a lone surrogate)";
  if (name.front() == u'\\' || name.front() == u'/') return "is absolute";
  // For "d\\x.txt": component "d", then start 2 finds no backslash and "x.txt" ends the loop with
  // "". A trailing backslash leaves an empty last component, refused as an empty name.
  size_t start = 0;
  for (;;) {
    const size_t end = name.find(u'\\', start);
    // When end is npos, substr with npos as length takes the rest of the name.
    const std::u16string_view component = name.substr(
        start, end == std::u16string_view::npos ? end : end - start);
    std::string fault = component_fault(component);
    if (!fault.empty()) return fault;
    if (end == std::u16string_view::npos) return "";
    start = end + 1;
  }
}

std::string main_module_name_fault(std::u16string_view name) {
  std::string fault = name_fault(name);
  // Applied only to names that already pass name_fault, so it catches names over 255 units that
  // fit kMaxNameUnits.
  if (fault.empty() && name.size() > kMaxMainModuleNameUnits) {
    fault = "is " + std::to_string(name.size()) +
            " UTF-16 units long; the main module's name may have at most " +
            std::to_string(kMaxMainModuleNameUnits);
  }
  return fault;
}

std::string NameSet::add(std::u16string_view name) {
  // "a\\b\\c" records "a" and "a\\b" as folders, then "a\\b\\c" as a file; a clash stops early,
  // leaving the prefixes recorded so far in the set.
  for (size_t at = name.find(u'\\'); at != std::u16string_view::npos;
       at = name.find(u'\\', at + 1)) {
    std::string clash = record(name.substr(0, at), false);
    if (!clash.empty()) return clash;
  }
  return record(name, true);
}

std::string NameSet::record(std::u16string_view path, bool is_file) {
  // try_emplace keeps the first spelling and flag for each folded path; later entries only compare
  // against them.
  const auto [it, inserted] = by_folded_path_.try_emplace(
      fold_case(path), Seen{std::u16string(path), is_file});
  if (inserted) return "";
  const Seen& seen = it->second;
  // Spelling is compared first, so "A\\x" after "a\\y" reports folder "A" differing in case from
  // "a".
  if (seen.spelling != path) {
    return "differs only in letter case from " + quoted_name(seen.spelling) +
           "; Windows takes them for one " + (is_file ? "file" : "folder");
  }
  // A folder repeated by several files is normal and returns ""; only a file seen twice clashes.
  if (seen.is_file && is_file) return "appears twice";
  // E.g. file "a" then "a\\b": recording folder "a" meets the file "a".
  if (seen.is_file != is_file) {
    return "uses " + quoted_name(path) + " as both a file and a folder";
  }
  return "";
}

}  // namespace onefile
