#include "supervision/remove_tree.h"

#include "common/text.h"
#include "platform/platform.h"

static bool is_drive_letter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

static bool starts_with_ignoring_ascii_case(const char16_t* text,
                                            const char16_t* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    char16_t a = *text, b = *prefix;
    if (a >= u'a' && a <= u'z') a = (char16_t)(a - 32);
    if (b >= u'a' && b <= u'z') b = (char16_t)(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Appends the components of `rest` to `out`, each after a backslash; false
// when one is empty (but for one trailing separator), "." or "..", when fewer
// than `required` are there, or when they do not fit.
static bool append_components(char16_t* out, const char16_t* rest,
                              bool slash_separates, size_t required,
                              size_t capacity) {
  size_t length = text_length(out);
  size_t components = 0;
  const char16_t* at = rest;
  while (*at != 0) {
    const char16_t* start = at;
    while (*at != 0 && *at != u'\\' && *at != u'/') at++;
    if (*at == u'/' && !slash_separates) return false;
    size_t component_length = (size_t)(at - start);
    bool trailing = *at == 0 || at[1] == 0;
    if (component_length == 0) return false;
    if (component_length == 1 && start[0] == u'.') return false;
    if (component_length == 2 && start[0] == u'.' && start[1] == u'.') {
      return false;
    }
    if (length + 1 + component_length + 1 > capacity) return false;
    out[length++] = u'\\';
    for (size_t i = 0; i < component_length; i++) out[length++] = start[i];
    out[length] = 0;
    components++;
    if (*at != 0) at++;
    if (trailing) break;
  }
  return components >= required;
}

bool make_verbatim_path(char16_t* out, const char16_t* path, size_t capacity) {
  if (capacity < 8) return false;
  out[0] = 0;
  bool verbatim = starts_with_ignoring_ascii_case(path, u"\\\\?\\");
  const char16_t* inner = verbatim ? path + 4 : path;
  bool made = false;
  if (is_drive_letter(inner[0]) && inner[1] == u':' &&
      (inner[2] == u'\\' || (!verbatim && inner[2] == u'/'))) {
    const char16_t prefix[] = {u'\\', u'\\', u'?', u'\\', inner[0], u':', 0};
    copy_bounded(out, prefix, capacity);
    made = append_components(out, inner + 3, !verbatim, 1, capacity);
  } else if (verbatim && starts_with_ignoring_ascii_case(inner, u"UNC\\")) {
    copy_bounded(out, u"\\\\?\\UNC", capacity);
    made = append_components(out, inner + 4, false, 3, capacity);
  } else if (!verbatim && (path[0] == u'\\' || path[0] == u'/') &&
             (path[1] == u'\\' || path[1] == u'/') && path[2] != u'?' &&
             path[2] != u'.') {
    // "\\server\share\folder": the server and share are not removable.
    copy_bounded(out, u"\\\\?\\UNC", capacity);
    made = append_components(out, path + 2, true, 3, capacity);
  }
  if (!made) out[0] = 0;
  return made;
}

static bool is_dot_or_dot_dot(const char16_t* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// Appends "\<name>" to the walk's path at `length`; false when it does not
// fit, the path then unchanged.
static bool enter_name(TreeWalk* walk, uint32_t length, const char16_t* name) {
  size_t name_length = text_length(name);
  if (length + 1 + name_length + 1 > REMOVAL_PATH_CAPACITY) return false;
  walk->path[length] = u'\\';
  for (size_t i = 0; i <= name_length; i++) {
    walk->path[length + 1 + i] = name[i];
  }
  return true;
}

// Lists the folder at the walk's path (of `length` units) from its first
// entry; OS_INVALID_HANDLE when it cannot be listed.
static os_handle open_listing(TreeWalk* walk, uint32_t length,
                              os_find_data* found) {
  if (!enter_name(walk, length, u"*")) return OS_INVALID_HANDLE;
  os_handle listing = os_find_first_file(walk->path, found);
  walk->path[length] = 0;
  return listing;
}

static bool clear_read_only(const char16_t* path, uint32_t attributes) {
  if (attributes == OS_INVALID_FILE_ATTRIBUTES ||
      (attributes & OS_FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  uint32_t cleared = attributes & ~(uint32_t)OS_FILE_ATTRIBUTE_READONLY &
                     ~(uint32_t)OS_FILE_ATTRIBUTE_DIRECTORY;
  return os_set_file_attributes(
      path, cleared == 0 ? (uint32_t)OS_FILE_ATTRIBUTE_NORMAL : cleared);
}

// A read-only file or folder refuses to go; clearing the attribute is the
// only thing tried besides the removal itself.
static void remove_file(const char16_t* path, uint32_t attributes) {
  if (os_delete_file(path)) return;
  if (os_get_last_error() != OS_ERROR_ACCESS_DENIED) return;
  if (clear_read_only(path, attributes)) os_delete_file(path);
}

static void remove_empty_folder(const char16_t* path, uint32_t attributes) {
  if (os_remove_directory(path)) return;
  if (os_get_last_error() != OS_ERROR_ACCESS_DENIED) return;
  if (clear_read_only(path, attributes)) os_remove_directory(path);
}

// A link goes only through a handle that has opened the link itself. A
// system that follows the link even when asked not to (its handle reports
// no reparse point) would remove the target instead: the link then stays.
static void remove_link(const char16_t* path) {
  os_handle link = os_create_file(
      path, OS_DELETE | OS_FILE_READ_ATTRIBUTES,
      OS_FILE_SHARE_READ | OS_FILE_SHARE_WRITE | OS_FILE_SHARE_DELETE,
      OS_OPEN_EXISTING,
      OS_FILE_FLAG_OPEN_REPARSE_POINT | OS_FILE_FLAG_BACKUP_SEMANTICS);
  if (link == OS_INVALID_HANDLE) return;
  os_file_information opened;
  if (os_get_file_information(link, &opened) &&
      (opened.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    os_set_delete_on_close(link);
  }
  os_close_handle(link);
}

// Depth-first with one path and a listing open per level: entries are
// removed as they are listed, a folder once its listing has ended.
void remove_tree(TreeWalk* walk, const char16_t* root) {
  if (text_length(root) + 1 > REMOVAL_PATH_CAPACITY) return;
  copy_bounded(walk->path, root, REMOVAL_PATH_CAPACITY);
  uint32_t root_attributes = os_get_file_attributes(walk->path);
  if (root_attributes == OS_INVALID_FILE_ATTRIBUTES) return;
  if ((root_attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_link(walk->path);
    return;
  }
  if ((root_attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0) return;

  os_find_data found;
  size_t depth = 0;
  TreeWalk::Level* level = &walk->levels[0];
  level->length = (uint32_t)text_length(walk->path);
  level->attributes = root_attributes;
  level->listing = open_listing(walk, level->length, &found);
  bool have_entry = level->listing != OS_INVALID_HANDLE;
  for (;;) {
    if (!have_entry) {
      // This level is listed to its end (or could not be listed at all).
      if (level->listing != OS_INVALID_HANDLE) os_find_close(level->listing);
      walk->path[level->length] = 0;
      remove_empty_folder(walk->path, level->attributes);
      if (depth == 0) return;
      level = &walk->levels[--depth];
      walk->path[level->length] = 0;
      have_entry = os_find_next_file(level->listing, &found);
      continue;
    }
    if (!is_dot_or_dot_dot(found.name) &&
        enter_name(walk, level->length, found.name)) {
      uint32_t attributes = found.attributes;
      if ((attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        remove_link(walk->path);
      } else if ((attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (depth + 1 < REMOVAL_MAX_DEPTH) {
          level = &walk->levels[++depth];
          level->length = (uint32_t)text_length(walk->path);
          level->attributes = attributes;
          level->listing = open_listing(walk, level->length, &found);
          have_entry = level->listing != OS_INVALID_HANDLE;
          continue;
        }
      } else {
        remove_file(walk->path, attributes);
      }
      walk->path[level->length] = 0;
    }
    have_entry = os_find_next_file(level->listing, &found);
  }
}
