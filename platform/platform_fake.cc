// The fake platform's entry points: each os_* call of platform.h, recorded
// and made to fail when the test asks, acting on the in-memory machine.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "onefile_format.h"
#include "platform/fake_machine.h"

using namespace fake;

// GetFinalPathNameByHandleW, which os_find_final_path_function gives.
static uint32_t fake_final_path(os_handle file, char16_t* buffer,
                                uint32_t capacity, uint32_t flags) {
  // The lock spans the whole lookup so the handle table and node map cannot change while the path
  // is built; when record reports an injected failure the call returns 0 with last_error left as
  // it was.
  Lock lock(machine_mutex);
  if (record(FakeCall::final_path_by_handle, u"", flags)) return 0;
  Handle* handle = find_handle(file);
  if (handle == nullptr) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return 0;
  }
  auto custom = shared_machine->final_paths.find(handle->key);
  std::u16string final_path;
  if (custom != shared_machine->final_paths.end()) {
    final_path = custom->second;
  } else {
    auto node = shared_machine->nodes.find(handle->key);
    final_path =
        u"\\\\?\\" +
        (node != shared_machine->nodes.end() ? node->second.path : handle->key);
  }
  return copy_out(final_path, buffer, capacity);
}

// --- Runtime library ---------------------------------------------------------
int32_t os_argc() {
  Lock lock(machine_mutex);
  record(FakeCall::argc);
  // With argv_missing set the count is 0 even when settings.argv holds entries, matching os_wargv
  // returning nullptr in that case.
  return shared_machine->settings.argv_missing
             ? 0
             : (int32_t)shared_machine->settings.argv.size();
}

// Copies settings.argv into machine-owned storage and rebuilds the pointer array over it, so a
// test that changes settings.argv sees the change at the next os_wargv or os_argv0 call.
static void refresh_argv() {
  shared_machine->argv_storage = shared_machine->settings.argv;
  shared_machine->argv_pointers.clear();
  for (std::u16string& argument : shared_machine->argv_storage) {
    shared_machine->argv_pointers.push_back(argument.data());
  }
  // A trailing nullptr follows the last argument, as argv[argc] is null in a C runtime.
  shared_machine->argv_pointers.push_back(nullptr);
}

char16_t** os_wargv() {
  Lock lock(machine_mutex);
  record(FakeCall::wargv);
  // Unlike os_argv0, an empty argv still yields a non-null array holding only the terminating
  // nullptr.
  if (shared_machine->settings.argv_missing) return nullptr;
  refresh_argv();
  return shared_machine->argv_pointers.data();
}

const char16_t* os_argv0() {
  Lock lock(machine_mutex);
  record(FakeCall::argv0);
  // A missing argv and an empty one both return nullptr, so callers cannot tell these two cases
  // apart here.
  if (shared_machine->settings.argv_missing ||
      shared_machine->settings.argv.empty()) {
    return nullptr;
  }
  refresh_argv();
  return shared_machine->argv_pointers[0];
}

size_t os_mbstowcs_byte(char byte, char16_t* out) {
  Lock lock(machine_mutex);
  // Only single bytes below 0x80 convert: 0x41 gives u'A' and a count of 1, while 0xE9 gives
  // (size_t)-1, the same value an injected failure returns.
  if (record(FakeCall::mbstowcs_byte, u"", (uint8_t)byte)) return (size_t)-1;
  if ((uint8_t)byte >= 0x80) return (size_t)-1;
  *out = (char16_t)byte;
  return 1;
}

uint32_t os_wcstoul(const char16_t* text, const char16_t** end,
                    bool* range_error) {
  Lock lock(machine_mutex);
  // Parses like a decimal-only strtoul: leading spaces and tabs, then an optional sign, then ASCII
  // digits. Any other base prefix stops at the first non-digit.
  record(FakeCall::wcstoul, text_of(text));
  const char16_t* at = text;
  while (*at == u' ' || *at == u'\t') at++;
  bool negative = false;
  // The sign is consumed before the digits are checked, but if no digits follow, *end is reset to
  // text, so "-x" reports nothing consumed.
  if (*at == u'+' || *at == u'-') negative = *at++ == u'-';
  const char16_t* digits = at;
  uint64_t value = 0;
  bool overflow = false;
  for (; *at >= u'0' && *at <= u'9'; at++) {
    value = value * 10 + (uint64_t)(*at - u'0');
    // Saturating at each step keeps value below 2^64, since 0xFFFFFFFF * 10 + 9 still fits, and
    // digits after the overflow are still consumed so *end lands past all of them. For
    // "4294967296" the last digit pushes value over the limit: overflow is set and the result is
    // 0xFFFFFFFF.
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  *range_error = overflow;
  // *range_error is written before this check, so it is false on every no-digits return.
  if (at == digits) {
    *end = text;
    return 0;
  }
  *end = at;
  // Overflow returns the maximum even for a negative input, whereas an in-range negative wraps
  // modulo 2^32: "-1" gives 0xFFFFFFFF and "-0" gives 0.
  if (overflow) return 0xFFFFFFFFu;
  return negative ? (uint32_t)(0u - (uint32_t)value) : (uint32_t)value;
}

bool os_iswdigit(char16_t c) {
  Lock lock(machine_mutex);
  record(FakeCall::iswdigit, std::u16string(1, c));
  // Only the ten ASCII digits count; no other Unicode digit is accepted.
  return c >= u'0' && c <= u'9';
}

void* os_allocate(size_t bytes) {
  Lock lock(machine_mutex);
  if (record(FakeCall::allocate, u"", bytes)) return nullptr;
  // A zero-byte request asks malloc for one byte, so every request is passed to malloc with a size
  // of at least 1.
  void* block = malloc(bytes == 0 ? 1 : bytes);
  // Every block is listed in allocations so os_release can match it and a test can count blocks
  // not yet released.
  shared_machine->allocations.push_back(block);
  return block;
}

void os_release(void* block) {
  Lock lock(machine_mutex);
  record(FakeCall::release);
  // Release frees only pointers found in allocations. Null, a foreign pointer or a second release
  // of the same block are recorded but otherwise ignored, never passed to free.
  auto found = std::find(shared_machine->allocations.begin(),
                         shared_machine->allocations.end(), block);
  if (found != shared_machine->allocations.end()) {
    shared_machine->allocations.erase(found);
    free(block);
  }
}

void os_write_stdout(const char* bytes, size_t length) {
  Lock lock(machine_mutex);
  record(FakeCall::write_stdout);
  // Bytes are appended raw to the captured stream, with no newline or encoding change, so tests
  // compare exactly what was written.
  shared_machine->out.append(bytes, length);
}

void os_write_stderr(const char* bytes, size_t length) {
  Lock lock(machine_mutex);
  record(FakeCall::write_stderr);
  shared_machine->err.append(bytes, length);
}

void os_exit(uint32_t code) {
  {
    Lock lock(machine_mutex);
    // The call is recorded under the lock in an inner scope, so machine_mutex is already free when
    // the exception starts to unwind.
    record(FakeCall::exit, u"", code);
  }
  // Instead of ending the process, the exception carries false (not an abort) and the exit code to
  // whatever test code catches FakeProcessEnd.
  throw FakeProcessEnd{false, code};
}

void os_abort() {
  {
    Lock lock(machine_mutex);
    record(FakeCall::abort);
  }
  // True marks an abort, and it always carries the exit code 3 regardless of caller state.
  throw FakeProcessEnd{true, 3};
}

// --- Errors ------------------------------------------------------------------
uint32_t os_get_last_error() {
  Lock lock(machine_mutex);
  record(FakeCall::get_last_error);
  // Returns the value left by the last failing call in this file; there is no per-thread copy.
  return last_error;
}

const char* os_format_message(uint32_t code) {
  Lock lock(machine_mutex);
  if (record(FakeCall::format_message, u"", code)) return nullptr;
  // Known codes get system-style text ending in CR LF; the %1 insert is returned unexpanded. Any
  // other code returns nullptr, as an injected failure does.
  switch (code) {
    case OS_ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.\r\n";
    case OS_ERROR_ACCESS_DENIED:
      return "Access is denied.\r\n";
    case OS_ERROR_DISK_FULL:
      return "There is not enough space on the disk.\r\n";
    case OS_ERROR_MOD_NOT_FOUND:
      return "The specified module could not be found.\r\n";
    case OS_ERROR_BAD_EXE_FORMAT:
      return "%1 is not a valid Win32 application.\r\n";
    default:
      return nullptr;
  }
}

// --- Resources ---------------------------------------------------------------
static int resource_token;
// The addresses of these two statics serve as opaque resource handles: version_token marks the
// version resource and resource_token the archive, so the later resource calls can tell them apart
// by address alone.
static int version_token;

void* os_find_resource(uint32_t id, uint32_t type) {
  Lock lock(machine_mutex);
  if (record(FakeCall::find_resource, u"", id)) return nullptr;
  const FakeMachine& settings = shared_machine->settings;
  // The version resource is checked first and exists only when the test supplied non-empty version
  // bytes.
  if (id == OS_VERSION_RESOURCE_ID && type == OS_RT_VERSION &&
      !settings.version_resource.empty()) {
    return &version_token;
  }
  // The archive is found only when has_archive is set and both the id and type match the archive's
  // constants; any other lookup fails with last_error 1813.
  if (!settings.has_archive || id != ONEFILE_ARCHIVE_RESOURCE_ID ||
      type != ONEFILE_ARCHIVE_RESOURCE_TYPE) {
    last_error = 1813;  // the resource type cannot be found
    return nullptr;
  }
  return &resource_token;
}

void* os_load_resource(void* resource) {
  Lock lock(machine_mutex);
  // Loading is an identity step: the token from os_find_resource is passed back unchanged, and
  // null stays null.
  if (record(FakeCall::load_resource) || resource == nullptr) return nullptr;
  return resource;
}

const void* os_lock_resource(void* loaded) {
  Lock lock(machine_mutex);
  if (record(FakeCall::lock_resource) || loaded == nullptr) return nullptr;
  // The version token maps to the version bytes, which os_find_resource only hands out when they
  // are non-empty.
  if (loaded == &version_token) {
    return shared_machine->settings.version_resource.data();
  }
  // A resource of no bytes still has an address. The bytes are the
  // settings' own, used in place as the system's view of the resource is.
  const std::vector<uint8_t>& archive = shared_machine->settings.archive;
  return archive.empty() ? (const void*)&resource_token : archive.data();
}

uint32_t os_sizeof_resource(void* resource) {
  Lock lock(machine_mutex);
  if (record(FakeCall::sizeof_resource) || resource == nullptr) return 0;
  if (resource == &version_token) {
    return (uint32_t)shared_machine->settings.version_resource.size();
  }
  // Any non-null handle other than the version token reports the archive's size, which may be 0
  // for an empty archive.
  return (uint32_t)shared_machine->settings.archive.size();
}

// --- Files and directories ---------------------------------------------------
os_handle os_create_file(const char16_t* path, uint32_t access,
                         uint32_t share_mode, uint32_t disposition,
                         uint32_t flags) {
  // The test hook runs before machine_mutex is taken, so the hook is never called with the machine
  // lock held.
  fake_run_hook(FakeCall::create_file);
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::create_file, text, access)) return OS_INVALID_HANDLE;
  // The link node itself is opened only when the caller asks for the reparse point and the test
  // has not set links to be followed on open; otherwise follow_links is told to resolve the link.
  bool link_itself = (flags & OS_FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
                     !shared_machine->settings.links_followed_on_open;
  std::u16string key = follow_links(key_of(text), !link_itself);
  if (disposition == OS_OPEN_EXISTING) {
    // A drive root counts as existing although it has no node, so opening C: for query succeeds.
    if (shared_machine->nodes.count(key) == 0 && !is_drive(key)) {
      last_error = OS_ERROR_FILE_NOT_FOUND;
      return OS_INVALID_HANDLE;
    }
    // Marks hold read access: an opening that shares no reading fails.
    if ((share_mode & OS_FILE_SHARE_READ) == 0 &&
        (access & ~(uint32_t)OS_FILE_READ_ATTRIBUTES) != 0 && marked(key)) {
      last_error = OS_ERROR_SHARING_VIOLATION;
      return OS_INVALID_HANDLE;
    }
    // Query handles read from the start of the node and cannot write; os_read_file accepts only
    // this kind.
    return new_handle(Handle(HandleKind::file_query, key));
  }
  // Every disposition other than OPEN_EXISTING creates or truncates. The parent must be an
  // existing directory unless parent_of returns empty, so a missing folder fails with
  // PATH_NOT_FOUND.
  std::u16string parent = parent_of(key);
  if (!parent.empty() && !directory_exists(parent)) {
    last_error = OS_ERROR_PATH_NOT_FOUND;
    return OS_INVALID_HANDLE;
  }
  auto found = shared_machine->nodes.find(key);
  if (found != shared_machine->nodes.end() && found->second.directory) {
    last_error = OS_ERROR_ACCESS_DENIED;
    return OS_INVALID_HANDLE;
  }
  if (found != shared_machine->nodes.end()) {
    // An existing file loses its bytes whatever the disposition, and its modified stamp stays
    // until the first write.
    found->second.bytes.clear();
  } else {
    // A new node stores the caller's own path text, which directory listings and final paths later
    // show.
    shared_machine->nodes[key] = Node{text, false, ""};
  }
  return new_handle(Handle(HandleKind::file_write, key));
}

bool os_write_file(os_handle file, const void* data, uint32_t length,
                   uint32_t* written) {
  fake_run_hook(FakeCall::write_file);
  Lock lock(machine_mutex);
  if (record(FakeCall::write_file, u"", length)) return false;
  Handle* handle = find_handle(file);
  // Only handles from a creating os_create_file accept writes; query, listing and process handles
  // fail with INVALID_HANDLE.
  if (handle == nullptr || handle->kind != HandleKind::file_write) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  // operator[] yields a node under the handle's key even if that node was removed while the handle
  // stayed open.
  Node& node = shared_machine->nodes[handle->key];
  node.bytes.append((const char*)data, length);
  // Each write takes the next value of the shared write_clock, so a later write always carries a
  // larger modified stamp than an earlier one, on any file.
  node.modified = ++shared_machine->write_clock;
  *written = length;
  return true;
}

bool os_close_handle(os_handle handle) {
  Lock lock(machine_mutex);
  if (record(FakeCall::close_handle, u"", (uintptr_t)handle)) return false;
  Handle* found = find_handle(handle);
  // An unknown handle fails without setting last_error.
  if (found == nullptr) return false;
  // Deletion happens here, at close, by key: whatever node sits at the key then is erased, and
  // only handles flagged by os_set_delete_on_close do this.
  if (found->delete_on_close) shared_machine->nodes.erase(found->key);
  shared_machine->handles.erase((uintptr_t)handle);
  return true;
}

bool os_create_directory(const char16_t* path) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::create_directory, text)) return false;
  std::u16string key = key_of(text);
  // Any existing node, file or directory, or a drive root blocks creation with ALREADY_EXISTS.
  if (shared_machine->nodes.count(key) != 0 || is_drive(key)) {
    last_error = OS_ERROR_ALREADY_EXISTS;
    return false;
  }
  std::u16string parent = parent_of(key);
  // An empty key is refused as PATH_NOT_FOUND, and so is a path whose non-empty parent is not an
  // existing directory.
  if (key.empty() || (!parent.empty() && !directory_exists(parent))) {
    last_error = OS_ERROR_PATH_NOT_FOUND;
    return false;
  }
  shared_machine->nodes[key] = Node{text, true, ""};
  return true;
}

uint32_t os_get_file_attributes(const char16_t* path) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::get_file_attributes, text)) {
    return OS_INVALID_FILE_ATTRIBUTES;
  }
  std::u16string key = follow_links(key_of(text), false);
  // Drive roots have no node, so they are reported as directories here directly.
  if (is_drive(key)) return OS_FILE_ATTRIBUTE_DIRECTORY;
  auto found = shared_machine->nodes.find(key);
  if (found != shared_machine->nodes.end()) return attributes_of(found->second);
  last_error = OS_ERROR_FILE_NOT_FOUND;
  return OS_INVALID_FILE_ATTRIBUTES;
}

uint32_t os_get_short_path_name(const char16_t* path, char16_t* buffer,
                                uint32_t capacity) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::get_short_path_name, text, capacity)) return 0;
  std::u16string key = key_of(text);
  // The path must name an existing node or a drive; the result is then the short form of the
  // caller's text, copied out through copy_out.
  if (key.empty() ||
      (shared_machine->nodes.count(key) == 0 && !is_drive(key))) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return 0;
  }
  return copy_out(short_form(text), buffer, capacity);
}

os_final_path_function os_find_final_path_function() {
  Lock lock(machine_mutex);
  // Returning nullptr here, on an injected failure or when final_path_available is false, gives
  // callers no final-path function to use.
  if (record(FakeCall::find_final_path_function) ||
      !shared_machine->settings.final_path_available) {
    return nullptr;
  }
  return fake_final_path;
}

uint32_t os_get_full_path_name(const char16_t* path, uint32_t capacity,
                               char16_t* buffer) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::get_full_path_name, text, capacity)) return 0;
  // Relative paths are taken from the root of drive C.
  if (!(text.size() >= 3 && text[1] == u':' && text[2] == u'\\') &&
      text.compare(0, 2, u"\\\\") != 0) {
    text = u"C:\\" + text;
  }
  return copy_out(text, buffer, capacity);
}

os_handle os_find_first_file(const char16_t* pattern, os_find_data* found) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(pattern);
  if (record(FakeCall::find_first_file, text)) return OS_INVALID_HANDLE;
  // Only patterns ending in backslash-star are served; anything else, including a pattern shorter
  // than two characters, is INVALID_PARAMETER.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, u"\\*") != 0) {
    last_error = OS_ERROR_INVALID_PARAMETER;
    return OS_INVALID_HANDLE;
  }
  std::u16string key =
      follow_links(key_of(text.substr(0, text.size() - 2)), true);
  // Drive roots are refused as listing targets even though directory_exists may accept them.
  if (!directory_exists(key) || is_drive(key)) {
    last_error = OS_ERROR_PATH_NOT_FOUND;
    return OS_INVALID_HANDLE;
  }
  Handle listing(HandleKind::listing, key);
  // The listing is a snapshot taken now: "." and ".." come first, then the direct children, and
  // later changes to the machine do not show up in it.
  os_find_data dot = {OS_FILE_ATTRIBUTE_DIRECTORY, {u'.', 0}};
  os_find_data dot_dot = {OS_FILE_ATTRIBUTE_DIRECTORY, {u'.', u'.', 0}};
  listing.entries.push_back(dot);
  listing.entries.push_back(dot_dot);
  std::u16string prefix = key + u"\\";
  // Keys are ordered, so every key that starts with the prefix follows lower_bound in one run, and
  // the loop stops at the first key outside that run.
  for (auto it = shared_machine->nodes.lower_bound(prefix);
       it != shared_machine->nodes.end() &&
       it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // Any further backslash means a grandchild or deeper, which is skipped so only direct children
    // are listed.
    if (it->first.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    const std::u16string& path = it->second.path;
    // The entry name comes from the node's stored path text after its last backslash, so it keeps
    // the spelling used when the node was created.
    std::u16string name = path.substr(path.rfind(u'\\') + 1);
    os_find_data entry = {attributes_of(it->second), {}};
    // Names are cut to the buffer's capacity minus one to leave room for the terminator.
    size_t length = std::min<size_t>(name.size(), OS_FIND_NAME_CAPACITY - 1);
    std::copy(name.begin(), name.begin() + (ptrdiff_t)length, entry.name);
    entry.name[length] = 0;
    listing.entries.push_back(entry);
  }
  *found = listing.entries[0];
  // The "." entry is returned by this call, so the first os_find_next_file yields "..".
  listing.next_entry = 1;
  return new_handle(std::move(listing));
}

bool os_find_next_file(os_handle search, os_find_data* found) {
  Lock lock(machine_mutex);
  if (record(FakeCall::find_next_file)) return false;
  Handle* listing = find_handle(search);
  if (listing == nullptr || listing->kind != HandleKind::listing) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  // Once the snapshot is exhausted, every later call fails with NO_MORE_FILES.
  if (listing->next_entry >= listing->entries.size()) {
    last_error = OS_ERROR_NO_MORE_FILES;
    return false;
  }
  *found = listing->entries[listing->next_entry++];
  return true;
}

void os_find_close(os_handle search) {
  Lock lock(machine_mutex);
  record(FakeCall::find_close);
  Handle* listing = find_handle(search);
  // Only listing handles are removed; any other handle passed here stays open.
  if (listing != nullptr && listing->kind == HandleKind::listing) {
    shared_machine->handles.erase((uintptr_t)search);
  }
}

bool os_delete_file(const char16_t* path) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::delete_file, text)) return false;
  std::u16string key = follow_links(key_of(text), false);
  auto found = shared_machine->nodes.find(key);
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  // Access checks come before the open-file check, so a read-only file that is also held open
  // reports ACCESS_DENIED.
  if (found->second.directory || found->second.read_only) {
    last_error = OS_ERROR_ACCESS_DENIED;
    return false;
  }
  if (found->second.held_open) {
    last_error = OS_ERROR_SHARING_VIOLATION;
    return false;
  }
  shared_machine->nodes.erase(found);
  return true;
}

bool os_remove_directory(const char16_t* path) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::remove_directory, text)) return false;
  std::u16string key = follow_links(key_of(text), false);
  auto found = shared_machine->nodes.find(key);
  // When the path names a link and links are followed on open, the target directory is removed
  // instead of the link node.
  if (found != shared_machine->nodes.end() &&
      !found->second.link_target.empty() &&
      shared_machine->settings.links_followed_on_open) {
    key = follow_links(key, true);
    found = shared_machine->nodes.find(key);
  }
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (!found->second.directory) {
    last_error = 267;  // the directory name is invalid
    return false;
  }
  if (found->second.read_only) {
    last_error = OS_ERROR_ACCESS_DENIED;
    return false;
  }
  // A link node is removed without checking for children, and an ordinary directory must be empty.
  if (found->second.link_target.empty() && has_children(key)) {
    last_error = OS_ERROR_DIR_NOT_EMPTY;
    return false;
  }
  shared_machine->nodes.erase(found);
  return true;
}

bool os_set_file_attributes(const char16_t* path, uint32_t attributes) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::set_file_attributes, text, attributes)) return false;
  auto found = shared_machine->nodes.find(follow_links(key_of(text), false));
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  // Only the read-only bit is kept; every other attribute bit passed in is dropped, and a value
  // without that bit clears it.
  found->second.read_only = (attributes & OS_FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

os_handle os_open_folder_mark(const char16_t* path) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::open_folder_mark, text)) return OS_INVALID_HANDLE;
  // Links are resolved, so the handle refers to the target directory's key.
  std::u16string key = follow_links(key_of(text), true);
  if (!directory_exists(key)) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return OS_INVALID_HANDLE;
  }
  return new_handle(Handle(HandleKind::folder_mark, key));
}

bool os_get_file_information(os_handle file, os_file_information* information) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_file_information)) return false;
  Handle* handle = find_handle(file);
  if (handle == nullptr) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  auto found = shared_machine->nodes.find(handle->key);
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  // The serial number is fixed for every file, so handles compare equal on volume and differ by
  // node id.
  information->attributes = attributes_of(found->second);
  information->volume_serial = 0x0F1E5E7A;
  information->file_index = found->second.id;
  information->size = found->second.bytes.size();
  // last_write_time is the node's write_clock stamp, not a clock time; it only orders writes.
  information->last_write_time = found->second.modified;
  return true;
}

uint32_t os_get_file_size(const char16_t* path, uint64_t* size) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  // On success the node's attributes are returned as the result, and OS_INVALID_FILE_ATTRIBUTES
  // signals failure.
  if (record(FakeCall::get_file_size, text)) return OS_INVALID_FILE_ATTRIBUTES;
  auto found = shared_machine->nodes.find(follow_links(key_of(text), false));
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return OS_INVALID_FILE_ATTRIBUTES;
  }
  *size = found->second.directory ? 0 : found->second.bytes.size();
  return attributes_of(found->second);
}

bool os_read_file(os_handle file, void* buffer, uint32_t length,
                  uint32_t* read) {
  Lock lock(machine_mutex);
  *read = 0;
  if (record(FakeCall::read_file, u"", length)) return false;
  Handle* handle = find_handle(file);
  if (handle == nullptr || handle->kind != HandleKind::file_query) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  auto found = shared_machine->nodes.find(handle->key);
  if (found == shared_machine->nodes.end() || found->second.directory) {
    last_error = OS_ERROR_ACCESS_DENIED;
    return false;
  }
  const std::string& bytes = found->second.bytes;
  // Clamping the offset means a file that shrank below the handle's position reads 0 bytes with
  // success. For example, with 10 bytes, offset 8 and length 5: at is 8, count is 2 and the offset
  // becomes 10.
  size_t at = std::min<size_t>(handle->offset, bytes.size());
  size_t count = std::min<size_t>(length, bytes.size() - at);
  memcpy(buffer, bytes.data() + at, count);
  handle->offset = at + count;
  *read = (uint32_t)count;
  return true;
}

bool os_move_file(const char16_t* from, const char16_t* to, bool replace) {
  Lock lock(machine_mutex);
  std::u16string from_text = text_of(from), to_text = text_of(to);
  // The recorded text joins both paths with a bar, so a test can match source and target in one
  // entry.
  if (record(FakeCall::move_file, from_text + u"|" + to_text, replace)) {
    return false;
  }
  std::u16string from_key = follow_links(key_of(from_text), false);
  std::u16string to_key = follow_links(key_of(to_text), false);
  auto source = shared_machine->nodes.find(from_key);
  if (source == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  auto target = shared_machine->nodes.find(to_key);
  // An existing target blocks the move unless replace is set and both source and target are files;
  // a directory on either side always gives ALREADY_EXISTS.
  if (target != shared_machine->nodes.end() &&
      (!replace || target->second.directory || source->second.directory)) {
    last_error = OS_ERROR_ALREADY_EXISTS;
    return false;
  }
  if (target != shared_machine->nodes.end() && target->second.held_open) {
    last_error = OS_ERROR_SHARING_VIOLATION;
    return false;
  }
  return move_tree(from_key, to_key, to_text);
}

bool os_rename_by_handle(os_handle file, const char16_t* to) {
  Lock lock(machine_mutex);
  std::u16string to_text = text_of(to);
  if (record(FakeCall::rename_by_handle, to_text)) return false;
  Handle* handle = find_handle(file);
  if (handle == nullptr) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  std::u16string to_key = follow_links(key_of(to_text), false);
  // Renaming by handle never replaces: any existing node at the target fails.
  if (shared_machine->nodes.count(to_key) != 0) {
    last_error = OS_ERROR_ALREADY_EXISTS;
    return false;
  }
  return move_tree(handle->key, to_key, to_text);
}

bool os_set_delete_on_close(os_handle file) {
  Lock lock(machine_mutex);
  if (record(FakeCall::set_delete_on_close)) return false;
  Handle* handle = find_handle(file);
  if (handle == nullptr) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return false;
  }
  auto found = shared_machine->nodes.find(handle->key);
  if (found == shared_machine->nodes.end()) {
    last_error = OS_ERROR_FILE_NOT_FOUND;
    return false;
  }
  // A directory that is a link may be flagged even with children; a plain directory must be empty.
  if (found->second.directory && found->second.link_target.empty() &&
      has_children(handle->key)) {
    last_error = OS_ERROR_DIR_NOT_EMPTY;
    return false;
  }
  // Read-only takes precedence over held open, so a node with both flags reports ACCESS_DENIED.
  if (found->second.read_only || found->second.held_open) {
    last_error = found->second.read_only ? OS_ERROR_ACCESS_DENIED
                                         : OS_ERROR_SHARING_VIOLATION;
    return false;
  }
  // Nothing is deleted yet; os_close_handle erases the node when this handle closes.
  handle->delete_on_close = true;
  return true;
}

// --- Processes and modules ---------------------------------------------------
uint32_t os_get_module_file_name(char16_t* buffer, uint32_t capacity) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_module_file_name, u"", capacity)) return 0;
  const std::u16string& path = shared_machine->settings.module_path;
  // A zero capacity returns 0 without touching the buffer.
  if (capacity == 0) return 0;
  // Cut to capacity - 1 characters; the result is then the capacity.
  size_t length = std::min<size_t>(path.size(), capacity - 1);
  std::copy(path.begin(), path.begin() + (ptrdiff_t)length, buffer);
  buffer[length] = 0;
  return path.size() >= capacity ? capacity : (uint32_t)length;
}

uint32_t os_get_process_image_name(os_handle process, char16_t* buffer,
                                   uint32_t capacity) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_process_image_name, u"", capacity)) return 0;
  Handle* handle = find_handle(process);
  // Non-process handles and unknown handles return 0 without setting last_error.
  if (handle == nullptr || handle->kind != HandleKind::process) return 0;
  const std::u16string& path =
      shared_machine->processes[handle->process_id].image_path;
  size_t length = std::min<size_t>(path.size(), capacity - 1);
  std::copy(path.begin(), path.begin() + (ptrdiff_t)length, buffer);
  buffer[length] = 0;
  // Returns the copied length, so a cut name is not distinguished from a full one.
  return (uint32_t)length;
}

os_handle os_open_process(uint32_t access, uint32_t process_id) {
  Lock lock(machine_mutex);
  if (record(FakeCall::open_process, u"", process_id)) return nullptr;
  (void)access;
  auto found = shared_machine->processes.find(process_id);
  if (found == shared_machine->processes.end() || !found->second.running) {
    last_error = OS_ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  return new_handle(Handle(HandleKind::process, u"", process_id));
}

uint64_t os_get_process_creation_time(os_handle process) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_process_creation_time)) return 0;
  Handle* found = find_handle(process);
  if (found == nullptr || found->kind != HandleKind::process) return 0;
  return shared_machine->processes[found->process_id].created;
}

uint32_t os_get_current_process_id() {
  Lock lock(machine_mutex);
  record(FakeCall::get_current_process_id);
  return shared_machine->settings.process_id;
}

bool os_create_process(const char16_t* application, char16_t* command_line,
                       const os_std_handles* std_handles,
                       os_process_information* information) {
  std::function<void(uint32_t)> on_start;
  uint32_t process_id;
  {
    Lock lock(machine_mutex);
    if (record(FakeCall::create_process, text_of(command_line),
               (uintptr_t)std_handles->output)) {
      return false;
    }
    std::u16string app = text_of(application);
    // The entry record just added is rewritten to hold the application and command line joined by
    // a bar, replacing the command line alone.
    shared_machine->calls.back().text = app + u"|" + text_of(command_line);
    // The image must be an existing node, or the module's own path, so a program can relaunch
    // itself without a file node.
    if (shared_machine->nodes.count(key_of(app)) == 0 &&
        key_of(app) != key_of(shared_machine->settings.module_path)) {
      last_error = OS_ERROR_FILE_NOT_FOUND;
      return false;
    }
    // Ids come from a counter and the thread id is the process id plus one; both handles carry the
    // same process id.
    process_id = shared_machine->next_process_id++;
    Process process;
    process.image_path = app;
    // The ending script and exit code are copied from settings.child now, so changing settings
    // later does not alter an already started child.
    process.ending = shared_machine->settings.child.ending;
    process.scripted_exit_code = shared_machine->settings.child.exit_code;
    shared_machine->processes[process_id] = process;
    information->process =
        new_handle(Handle(HandleKind::process, u"", process_id));
    information->thread =
        new_handle(Handle(HandleKind::thread, u"", process_id));
    information->process_id = process_id;
    information->thread_id = process_id + 1;
    // The callback is copied under the lock and called after releasing it, so it can call these
    // functions, each of which takes machine_mutex.
    on_start = shared_machine->settings.child.on_start;
  }
  if (on_start) on_start(process_id);
  return true;
}

uint32_t os_wait_for_single_object(os_handle handle, uint32_t milliseconds) {
  Lock lock(machine_mutex);
  if (record(FakeCall::wait_for_single_object, u"", milliseconds)) {
    return 0xFFFFFFFFu;
  }
  Handle* found = find_handle(handle);
  if (found == nullptr || found->kind != HandleKind::process) {
    last_error = OS_ERROR_INVALID_HANDLE;
    return 0xFFFFFFFFu;
  }
  uint32_t process_id = found->process_id;
  Process& process = shared_machine->processes[process_id];
  // at_first_wait ends the child on any wait, while at_first_timed_wait ends it only on a finite
  // wait, so an infinite wait on such a child blocks until it is terminated.
  bool ends_now = process.ending == FakeChildScript::at_first_wait ||
                  (process.ending == FakeChildScript::at_first_timed_wait &&
                   milliseconds != OS_INFINITE);
  if (process.running && ends_now) {
    process.running = false;
    process.exit_code = process.scripted_exit_code;
    process_ended.notify_all();
  }
  if (!process.running) return OS_WAIT_OBJECT_0;
  // A finite wait on a running child returns TIMEOUT at once; no time passes on the machine.
  if (milliseconds != OS_INFINITE) return OS_WAIT_TIMEOUT;
  // The wait releases machine_mutex until a terminate or another wait ends this child and notifies
  // process_ended.
  process_ended.wait(
      lock, [&] { return !shared_machine->processes[process_id].running; });
  // Waiting on a handle that another thread closed meanwhile is a misuse.
  if (shared_machine->handles.count((uintptr_t)handle) == 0)
    shared_machine->handle_misuses++;
  return OS_WAIT_OBJECT_0;
}

bool os_get_exit_code_process(os_handle process, uint32_t* exit_code) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_exit_code_process)) return false;
  Handle* found = find_handle(process);
  if (found == nullptr || found->kind != HandleKind::process) return false;
  *exit_code = shared_machine->processes[found->process_id].exit_code;
  return true;
}

bool os_terminate_process(os_handle process, uint32_t exit_code) {
  Lock lock(machine_mutex);
  if (record(FakeCall::terminate_process, u"", exit_code)) return false;
  Handle* found = find_handle(process);
  if (found == nullptr || found->kind != HandleKind::process) return false;
  Process& target = shared_machine->processes[found->process_id];
  // Only the first ending sets the exit code; terminating an ended child still returns true,
  // leaving the code as it was.
  if (target.running) {
    target.running = false;
    target.exit_code = exit_code;
    process_ended.notify_all();
  }
  return true;
}

void* os_add_dll_directory(const char16_t* path) {
  Lock lock(machine_mutex);
  if (record(FakeCall::add_dll_directory, text_of(path))) return nullptr;
  // Success is a fixed non-null cookie; nothing is stored for later lookups.
  return (void*)0x1;
}

os_module os_load_library(const char16_t* path, uint32_t flags) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(path);
  if (record(FakeCall::load_library, text, flags)) return nullptr;
  // The path is looked up by key without resolving links, so loading through a link fails as
  // MOD_NOT_FOUND.
  auto found = shared_machine->nodes.find(key_of(text));
  if (found == shared_machine->nodes.end() || found->second.directory) {
    last_error = OS_ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  // A file counts as loadable only if its bytes start with "MZ"; shorter or different content is
  // BAD_EXE_FORMAT.
  if (found->second.bytes.compare(0, 2, "MZ") != 0) {
    last_error = OS_ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  // The module handle is the node's own address, which os_get_proc_address reads as a Node.
  return (os_module)&found->second;
}

void* os_get_proc_address(os_module module, const char* name) {
  Lock lock(machine_mutex);
  // Each byte of the name becomes one UTF-16 unit, which suits ASCII export names in the record.
  std::u16string wide_name(name, name + strlen(name));
  if (record(FakeCall::get_proc_address, wide_name)) return nullptr;
  const Node* node = (const Node*)module;
  // A name is exported if it occurs anywhere in the file's bytes, and every exported name resolves
  // to the same run_code function.
  if (node->bytes.find(name) == std::string::npos ||
      shared_machine->run_code == nullptr) {
    last_error = OS_ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  return (void*)shared_machine->run_code;
}

uint64_t os_get_tick_count() {
  Lock lock(machine_mutex);
  record(FakeCall::get_tick_count);
  FakeMachine& settings = shared_machine->settings;
  // The count advances by tick_step before it is returned, so each call sees time move: a start of
  // 100 and a step of 50 give 150, then 200.
  settings.tick_count += settings.tick_step;
  return settings.tick_count;
}

void os_sleep(uint32_t milliseconds) {
  Lock lock(machine_mutex);
  // Sleeping is only recorded; the call returns at once and the tick count does not move.
  record(FakeCall::sleep, u"", milliseconds);
}

// --- Environment, time and folders -------------------------------------------
uint32_t os_get_environment_variable(const char16_t* name, char16_t* buffer,
                                     uint32_t capacity) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(name);
  if (record(FakeCall::get_environment_variable, text, capacity)) return 0;
  // Variables are found by key_of of the name, and each entry keeps the name as set together with
  // its value; the value is what is copied out.
  auto found = shared_machine->env.find(key_of(text));
  if (found == shared_machine->env.end()) {
    last_error = OS_ERROR_ENVVAR_NOT_FOUND;
    return 0;
  }
  return copy_out(found->second.second, buffer, capacity);
}

bool os_set_environment_variable(const char16_t* name, const char16_t* value) {
  Lock lock(machine_mutex);
  std::u16string text = text_of(name);
  if (record(FakeCall::set_environment_variable,
             text + u"=" + (value == nullptr ? u"<none>" : text_of(value)))) {
    return false;
  }
  if (value == nullptr) {
    shared_machine->env.erase(key_of(text));
  } else {
    shared_machine->env[key_of(text)] = {text, value};
  }
  return true;
}

uint32_t os_get_temp_path(uint32_t capacity, char16_t* buffer) {
  Lock lock(machine_mutex);
  if (record(FakeCall::get_temp_path, u"", capacity)) return 0;
  const std::u16string& temp = shared_machine->settings.temp_path;
  // An empty temp path returns 0 without setting last_error.
  if (temp.empty()) return 0;
  // The system refuses a folder of MAX_PATH or more.
  if (temp.size() >= OS_MAX_PATH) {
    last_error = OS_ERROR_FILENAME_EXCED_RANGE;
    return 0;
  }
  return copy_out(temp, buffer, capacity);
}

uint64_t os_get_system_time_as_filetime() {
  Lock lock(machine_mutex);
  record(FakeCall::get_system_time_as_filetime);
  return shared_machine->settings.filetime;
}

int32_t os_get_folder_path(int32_t csidl, char16_t* buffer) {
  Lock lock(machine_mutex);
  // One failure value serves the injected, empty and too-long cases alike.
  const int32_t failure = (int32_t)0x80004005u;
  if (record(FakeCall::get_folder_path, u"", (uint64_t)csidl)) return failure;
  // Only the profile id selects the profile folder; every other id gets the local application data
  // folder.
  const std::u16string& folder = csidl == OS_CSIDL_PROFILE
                                     ? shared_machine->settings.profile_folder
                                     : shared_machine->settings.local_app_data;
  // One slot is kept for the terminator, so a folder of exactly MAX_PATH - 1 characters is the
  // longest accepted.
  if (folder.empty() || folder.size() + 1 > OS_MAX_PATH) return failure;
  copy_out(folder, buffer, OS_MAX_PATH);
  return 0;
}

// --- The end of the session -------------------------------------------------
bool os_watch_session_end(os_session_end_handler handler) {
  Lock lock(machine_mutex);
  if (record(FakeCall::watch_session_end)) return false;
  // The handler is only stored; nothing here calls it.
  shared_machine->session_end_handler = handler;
  return true;
}

// --- Console and command line ------------------------------------------------
bool os_set_console_ctrl_handler(os_console_handler handler) {
  Lock lock(machine_mutex);
  if (record(FakeCall::set_console_ctrl_handler)) return false;
  shared_machine->console_handler = handler;
  return true;
}

os_handle os_get_std_handle(os_std_stream which) {
  Lock lock(machine_mutex);
  record(FakeCall::get_std_handle, u"", (uint64_t)(int64_t)which);
  // Each stream yields a fixed fake handle value computed from its id, and nothing opens behind
  // it.
  return (os_handle)(intptr_t)(0x10 - which);
}

const char16_t* os_get_command_line() {
  Lock lock(machine_mutex);
  record(FakeCall::get_command_line);
  // The text is copied into machine storage, and the returned pointer refers to that copy,
  // refreshed on each call.
  shared_machine->command_line = shared_machine->settings.command_line;
  return shared_machine->command_line.c_str();
}

// The platform's standard split: blanks separate arguments outside quotes; a
// run of n backslashes before a double quote gives n/2 backslashes, and the
// quote is literal when n is odd; "" inside quotes is a literal quote. The
// program name ends at the first blank, or at the closing quote when quoted.
char16_t** os_command_line_to_argv(const char16_t* command_line,
                                   int32_t* count) {
  Lock lock(machine_mutex);
  if (record(FakeCall::command_line_to_argv, text_of(command_line))) {
    return nullptr;
  }
  std::vector<std::u16string> arguments;
  const char16_t* at = command_line;
  std::u16string program;
  // The program name gets no backslash or doubled-quote processing: a quoted name runs to the next
  // quote, and an unquoted one to the first blank.
  if (*at == u'"') {
    for (at++; *at != 0 && *at != u'"'; at++) program += *at;
    if (*at == u'"') at++;
  } else {
    for (; *at != 0 && *at != u' ' && *at != u'\t'; at++) program += *at;
  }
  arguments.push_back(program);
  for (;;) {
    while (*at == u' ' || *at == u'\t') at++;
    if (*at == 0) break;
    std::u16string argument;
    bool quoted = false;
    // Examples: a\\"b c" gives a\b c, as two backslashes make one and the quote opens quoting;
    // a\\\"b gives a\"b; a\\b keeps both backslashes; "" gives an empty argument.
    while (*at != 0 && (quoted || (*at != u' ' && *at != u'\t'))) {
      size_t backslashes = 0;
      while (*at == u'\\') backslashes++, at++;
      if (*at == u'"') {
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
          at++;
        } else if (quoted && at[1] == u'"') {
          argument += u'"';
          at += 2;
        } else {
          quoted = !quoted;
          at++;
        }
      } else {
        argument.append(backslashes, u'\\');
        // After a run of backslashes, the loop stops on the end or on a blank outside quotes
        // instead of taking it into the argument.
        if (*at != 0 && (quoted || (*at != u' ' && *at != u'\t'))) {
          argument += *at++;
        }
      }
    }
    arguments.push_back(argument);
  }
  // Results live in machine storage, so each call replaces the arrays the previous call returned.
  shared_machine->split_storage.clear();
  shared_machine->split_pointers.clear();
  for (const std::u16string& argument : arguments) {
    shared_machine->split_storage.emplace_back(argument.begin(),
                                               argument.end());
    shared_machine->split_storage.back().push_back(0);
  }
  // Pointers are taken only after every string is stored, since adding to split_storage may move
  // its elements and would leave earlier pointers stale.
  for (auto& storage : shared_machine->split_storage) {
    shared_machine->split_pointers.push_back(storage.data());
  }
  shared_machine->split_pointers.push_back(nullptr);
  *count = (int32_t)arguments.size();
  return shared_machine->split_pointers.data();
}

// --- The clean-up lock -------------------------------------------------------
// Recorded while held, so that the record shows whether clean-ups overlap.
void os_lock_cleanup() {
  // cleanup_mutex is taken before machine_mutex, so a thread waiting here does not hold up other
  // calls to the machine.
  cleanup_mutex.lock();
  Lock lock(machine_mutex);
  record(FakeCall::lock_cleanup);
}

void os_unlock_cleanup() {
  {
    Lock lock(machine_mutex);
    // Recording before cleanup_mutex is released keeps the unlock entry ahead of any lock entry
    // from the next holder.
    record(FakeCall::unlock_cleanup);
  }
  cleanup_mutex.unlock();
}

// A flag of the machine rather than a mutex: a run that ends through
// os_exit while it holds the lock leaves it to fake_reset, not locked for
// the next test.
void os_lock_unpacking() {
  Lock lock(machine_mutex);
  // The condition wait releases machine_mutex while another run holds the flag, and re-checks it
  // on each wake-up.
  unpacking_released.wait(lock, [] { return !shared_machine->unpacking_held; });
  shared_machine->unpacking_held = true;
  // Recording after taking the flag orders lock entries by acquisition, not by arrival.
  record(FakeCall::lock_unpacking);
}

void os_unlock_unpacking() {
  Lock lock(machine_mutex);
  record(FakeCall::unlock_unpacking);
  shared_machine->unpacking_held = false;
  // All waiters wake up, and the first to re-check the flag under machine_mutex takes it.
  unpacking_released.notify_all();
}
