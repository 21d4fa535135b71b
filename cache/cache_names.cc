/*
 * Builds and reads the names kept in a product's cache folder. safe_folder_name turns free text
 * such as a version into one folder name, the three name builders compose their shapes from it and
 * from keys, ids, stamps and numbers, and parse_cache_entry recognises exactly those shapes again.
 * Ids and numbers are bounded to 32 bits and stamps to 64, both when written and when read.
 */
#include "cache/cache_names.h"

#include "common/decimal.h"
#include "common/text.h"

// Control units below 0x20 and the nine listed characters, both path separators among them, are
// the ones replaced by '_'.
static bool is_forbidden(char16_t unit) {
  if (unit < 0x20) return true;
  for (const char16_t* at = u"<>:\"/\\|?*"; *at != 0; at++) {
    if (unit == *at) return true;
  }
  return false;
}

static char16_t upper(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? (char16_t)(unit - 32) : unit;
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9, alone or before an extension.
static bool is_device_name(const char16_t* name) {
  // The stem runs up to the first dot, so "nul.txt" has a stem of 3 and is a device, while
  // "CONSOLE" has 7 and is not.
  size_t stem = 0;
  while (name[stem] != 0 && name[stem] != u'.') stem++;
  if (stem != 3 && stem != 4) return false;
  const char16_t* devices = stem == 3 ? u"CON PRN AUX NUL" : u"COM LPT";
  // Each device takes three letters and a blank, so the walk steps three here and one more below,
  // and the last device ends it. For stem 4 a match also needs a digit, so "Com7" is a device and
  // "COMX" is not.
  for (const char16_t* device = devices; *device != 0; device += 3) {
    if (upper(name[0]) == device[0] && upper(name[1]) == device[1] &&
        upper(name[2]) == device[2]) {
      return stem == 3 || (name[3] >= u'0' && name[3] <= u'9');
    }
    if (device[3] == 0) break;
    device++;
  }
  return false;
}

void safe_folder_name(const char16_t* text, char16_t* out) {
  size_t length = 0;
  // Writes one unit ahead, leaving out[0] for a possible leading '_', and stops at
  // CACHE_NAME_CAPACITY - 2 units so that '_', the name and the terminator still fit: 300 units
  // give 126.
  for (; text[length] != 0 && length < CACHE_NAME_CAPACITY - 2; length++) {
    out[length + 1] = is_forbidden(text[length]) ? u'_' : text[length];
  }
  // The system drops trailing dots and blanks from a name.
  while (length > 0 && (out[length] == u'.' || out[length] == u' ')) length--;
  out[length + 1] = 0;
  const char16_t* name = out + 1;
  bool dots_only = length > 0 && length <= 2 && name[0] == u'.' &&
                   (length == 1 || name[1] == u'.');
  // Trimming has already turned ".", ".." and "..." into an empty name, which becomes "_".
  if (length == 0 || dots_only) {
    out[0] = u'_';
    out[1] = 0;
  } else if (is_device_name(name)) {
    out[0] = u'_';
  } else {
    // The name and its terminator shift back one place, hence i up to length inclusive.
    for (size_t i = 0; i <= length; i++) out[i] = out[i + 1];
  }
}

static const char16_t* after_prefix(const char16_t* name,
                                    const char16_t* prefix) {
  for (; *prefix != 0; name++, prefix++) {
    if (*name != *prefix) return nullptr;
  }
  return name;
}

// "<pid>_<stamp>" up to `end`.
static bool parse_run(const char16_t* text, const char16_t* end,
                      CacheEntry* entry) {
  const char16_t* separator = text;
  while (separator < end && *separator != u'_') separator++;
  uint64_t id = 0;
  return separator < end &&
         parse_plain_decimal(text, separator, 0xFFFFFFFFull, &id) &&
         parse_plain_decimal(separator + 1, end, 0xFFFFFFFFFFFFFFFFull,
                             &entry->start_stamp) &&
         (entry->process_id = (uint32_t)id, true);
}

CacheEntry parse_cache_entry(const char16_t* name) {
  CacheEntry entry = {};
  entry.kind = CACHE_ENTRY_OTHER;
  const char16_t* end = name + text_length(name);
  // Either prefix decides the kind alone: a name starting with it is never read as published, even
  // when it ends in a key.
  if (const char16_t* rest = after_prefix(name, u"unpacking_")) {
    if (parse_run(rest, end, &entry)) entry.kind = CACHE_ENTRY_UNPACKING;
    return entry;
  }
  if (const char16_t* rest = after_prefix(name, u"removing_")) {
    // The number is what follows the last '_', and the run is what lies between the prefix and
    // that '_': "removing_1_2" leaves only "1" for the run, which has no '_', so it stays OTHER.
    const char16_t* last = end;
    while (last > rest && last[-1] != u'_') last--;
    uint64_t number = 0;
    if (last > rest && parse_plain_decimal(last, end, 0xFFFFFFFFull, &number) &&
        parse_run(rest, last - 1, &entry)) {
      entry.kind = CACHE_ENTRY_REMOVING;
    }
    return entry;
  }
  size_t length = (size_t)(end - name);
  // A key is the last 32 units after a '_', and at least one unit of version must come before it,
  // hence 34.
  if (length >= 34 && name[length - 33] == u'_' &&
      parse_content_key(name + length - 32, &entry.key)) {
    entry.kind = CACHE_ENTRY_PUBLISHED;
  }
  return entry;
}

static void append_decimal(char16_t* out, uint64_t value, size_t capacity) {
  char digits[DECIMAL_TEXT_CAPACITY];
  format_decimal(digits, (int64_t)value);
  // For 18446744073709551615 this writes "1844674407370955161" and then the digit "5".
  if (value > 0x7FFFFFFFFFFFFFFFull) {
    // Above the signed range: two halves, the high one first.
    format_decimal(digits, (int64_t)(value / 10));
    append_narrow(out, digits, capacity);
    char last[2] = {(char)('0' + value % 10), 0};
    append_narrow(out, last, capacity);
    return;
  }
  append_narrow(out, digits, capacity);
}

void published_name(const char16_t* version, ContentKey key, char16_t* out) {
  char16_t safe[CACHE_NAME_CAPACITY];
  safe_folder_name(version, safe);
  copy_bounded(out, safe, PUBLISHED_NAME_CAPACITY);
  append_bounded(out, u"_", PUBLISHED_NAME_CAPACITY);
  char16_t key_text[CONTENT_KEY_TEXT_CAPACITY];
  content_key_text(key, key_text);
  append_bounded(out, key_text, PUBLISHED_NAME_CAPACITY);
}

void unpacking_name(uint32_t process_id, uint64_t start_stamp, char16_t* out) {
  copy_bounded(out, u"unpacking_", CACHE_NAME_CAPACITY);
  append_decimal(out, process_id, CACHE_NAME_CAPACITY);
  append_bounded(out, u"_", CACHE_NAME_CAPACITY);
  append_decimal(out, start_stamp, CACHE_NAME_CAPACITY);
}

void removing_name(uint32_t process_id, uint64_t start_stamp, uint32_t number,
                   char16_t* out) {
  copy_bounded(out, u"removing_", CACHE_NAME_CAPACITY);
  append_decimal(out, process_id, CACHE_NAME_CAPACITY);
  append_bounded(out, u"_", CACHE_NAME_CAPACITY);
  append_decimal(out, start_stamp, CACHE_NAME_CAPACITY);
  append_bounded(out, u"_", CACHE_NAME_CAPACITY);
  append_decimal(out, number, CACHE_NAME_CAPACITY);
}
