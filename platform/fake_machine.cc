// The fake machine's state and the controls through which a test sets it up
// and reads it back.
#include "platform/fake_machine.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace fake {

// Recursive so that a control already holding the lock can call another, as fake_add_file does
// with fake_add_directory.
std::recursive_mutex machine_mutex;
// Replaced whole by fake_reset and fake_restart_process, so anything holding a pointer into the
// old machine must fetch it again.
Machine* shared_machine = new Machine;
// Notified by fake_end_process when a process stops running. The _any variant can wait with the
// recursive mutex.
std::condition_variable_any process_ended;
std::mutex cleanup_mutex;
std::condition_variable_any unpacking_released;
// Kept per thread, as the system's last error is, so a fault on one thread leaves another thread's
// code alone.
thread_local uint32_t last_error = 0;
uint64_t next_node_id = 1;

// Only ASCII letters are folded, to upper case; other units compare exactly.
static char16_t fold(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? (char16_t)(unit - 32) : unit;
}

// "\\?\C:\x" names C:\x and "\\?\UNC\srv\x" names \\srv\x.
std::u16string key_of(const std::u16string& path) {
  // Example: "\\?\UNC\srv\x" keeps "\srv\x" from offset 7 and gains a leading backslash.
  // "c:\temp\" becomes "C:\TEMP", and "C:\" is trimmed to "C:". "\\" stays as it is, since only
  // keys longer than two units lose a trailing backslash.
  std::u16string key = path;
  if (key.compare(0, 8, u"\\\\?\\UNC\\") == 0) {
    key = u"\\" + key.substr(7);
  } else if (key.compare(0, 4, u"\\\\?\\") == 0) {
    key = key.substr(4);
  }
  for (char16_t& unit : key) unit = fold(unit);
  while (key.size() > 2 && key.back() == u'\\') key.pop_back();
  return key;
}

std::u16string parent_of(const std::u16string& key) {
  size_t at = key.rfind(u'\\');
  // A key with no backslash, or one only at the front, has no parent. "C:" and "\x" both give the
  // empty key, where the callers stop climbing.
  if (at == std::u16string::npos || at == 0) return u"";
  return key.substr(0, at);
}

bool is_drive(const std::u16string& key) {
  return key.size() == 2 && key[1] == u':';
}

bool directory_exists(const std::u16string& key) {
  // Drives always exist, without a node.
  if (is_drive(key)) return true;
  auto found = shared_machine->nodes.find(key);
  return found != shared_machine->nodes.end() && found->second.directory;
}

// Records the call and tells whether a fault makes it fail; the fault's code
// becomes the last error.
bool record(FakeCall kind, const std::u16string& text, uint64_t number) {
  // Counts start at 1 for the first call, and a fault's first and last are inclusive. The first
  // listed fault covering the count decides the error.
  shared_machine->calls.push_back({kind, text, number});
  int count = ++shared_machine->call_counts[(int)kind];
  for (const auto& [fault_kind, fault] : shared_machine->faults) {
    if (fault_kind == kind && count >= fault.first && count <= fault.last) {
      last_error = fault.error;
      return true;
    }
  }
  return false;
}

std::u16string text_of(const char16_t* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

os_handle new_handle(Handle handle) {
  // Values step by 4 from next_handle and are never reused while this machine lives, so a closed
  // handle stays unknown.
  uintptr_t value = shared_machine->next_handle;
  shared_machine->next_handle += 4;
  shared_machine->handles[value] = std::move(handle);
  return (os_handle)value;
}

Handle* find_handle(os_handle handle) {
  auto found = shared_machine->handles.find((uintptr_t)handle);
  if (found == shared_machine->handles.end()) {
    // An unknown handle is counted as a misuse, which tests read back through fake_handle_misuses.
    shared_machine->handle_misuses++;
    return nullptr;
  }
  return &found->second;
}

uint32_t copy_out(const std::u16string& text, char16_t* buffer,
                  uint32_t capacity) {
  // Follows the system convention. When the text and terminator do not fit, or no buffer is given,
  // it returns the needed size including the terminator; otherwise it returns the length without
  // it. Example: "abc" into 3 units returns 4, and into 4 units it returns 3.
  if (buffer == nullptr || text.size() + 1 > capacity) {
    return (uint32_t)text.size() + 1;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return (uint32_t)text.size();
}

// The key a path reaches once links on the way are followed: those of every
// folder above the last component, and that of the last one too when asked.
std::u16string follow_links(const std::u16string& key, bool last_too) {
  // Without any link node, the key is returned as it is.
  if (!shared_machine->any_links) return key;
  std::u16string resolved = key;
  // Each round replaces the first linked prefix, shortest first, and starts over on the new key.
  // 40 rounds bound a chain or a loop of links.
  for (int hops = 0; hops < 40; hops++) {
    bool followed = false;
    for (size_t at = resolved.find(u'\\'); !followed;
         at = resolved.find(u'\\', at + 1)) {
      // npos marks the last component, whose prefix is the whole key.
      bool last = at == std::u16string::npos;
      if (last && !last_too) break;
      std::u16string prefix = last ? resolved : resolved.substr(0, at);
      auto found = shared_machine->nodes.find(prefix);
      if (found != shared_machine->nodes.end() &&
          !found->second.link_target.empty()) {
        // Example: with "C:\L" linked to "D:\T", the key "C:\L\A" becomes "D:\T\A".
        resolved = key_of(found->second.link_target) +
                   (last ? u"" : resolved.substr(at));
        followed = true;
      }
      if (last) break;
    }
    if (!followed) return resolved;
  }
  return resolved;
}

uint32_t attributes_of(const Node& node) {
  uint32_t attributes =
      node.directory ? (uint32_t)OS_FILE_ATTRIBUTE_DIRECTORY : 0x20u;
  if (node.read_only) attributes |= OS_FILE_ATTRIBUTE_READONLY;
  if (!node.link_target.empty()) attributes |= OS_FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes;
}

bool has_children(const std::u16string& key) {
  std::u16string prefix = key + u"\\";
  // Keys below the folder sort together from key plus backslash on, so the first key at or past
  // that prefix shows whether any exist.
  auto after = shared_machine->nodes.lower_bound(prefix);
  return after != shared_machine->nodes.end() &&
         after->first.compare(0, prefix.size(), prefix) == 0;
}

bool below_or_at(const std::u16string& key, const std::u16string& root) {
  // The backslash check keeps "C:\AB" from counting as below "C:\A".
  return key == root ||
         (key.size() > root.size() && key.compare(0, root.size(), root) == 0 &&
          key[root.size()] == u'\\');
}

bool move_tree(const std::u16string& from_key, const std::u16string& to_key,
               const std::u16string& to_path) {
  std::u16string parent = parent_of(to_key);
  // The destination's parent must exist as a folder.
  if (!parent.empty() && !directory_exists(parent)) {
    last_error = OS_ERROR_PATH_NOT_FOUND;
    return false;
  }
  // Moving a folder into itself or below it is refused.
  if (below_or_at(to_key, from_key)) {
    last_error = OS_ERROR_ACCESS_DENIED;
    return false;
  }
  std::map<std::u16string, Node> moved;
  auto& nodes = shared_machine->nodes;
  // Nodes are taken out first and inserted afterwards, so no new key is visited while iterating.
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (below_or_at(it->first, from_key)) {
      Node node = it->second;
      size_t suffix = it->first.size() - from_key.size();
      // The stored path keeps its own tail after the new prefix. Example: moving "C:\A" to "C:\B",
      // the node at key "C:\A\F" has a 2-unit suffix, so its path becomes to_path plus "\f".
      node.path = to_path + node.path.substr(node.path.size() - suffix);
      moved[to_key + it->first.substr(from_key.size())] = node;
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, node] : moved) nodes[key] = node;
  // Open handles below the moved folder follow it to the new key.
  for (auto& [value, handle] : shared_machine->handles) {
    if (below_or_at(handle.key, from_key)) {
      handle.key = to_key + handle.key.substr(from_key.size());
    }
  }
  return true;
}

bool marked(const std::u16string& key) {
  // A folder counts as marked while a folder_mark handle on it is open or a test holds a foreign
  // mark on it.
  for (const auto& [value, handle] : shared_machine->handles) {
    if (handle.kind == HandleKind::folder_mark && handle.key == key) {
      return true;
    }
  }
  const auto& foreign = shared_machine->foreign_marks;
  return std::find(foreign.begin(), foreign.end(), key) != foreign.end();
}

std::u16string short_form(const std::u16string& path) {
  std::u16string key = key_of(path);
  size_t best_length = 0;
  std::u16string best;
  // The longest matching long directory wins, and the rest of the path keeps its spelling.
  // Example: with "C:\Program Files" and "C:\Program Files\My App" both mapped, "C:\Program
  // Files\My App\Tool.EXE" matches the 23-unit key and gives "C:\PROGRA~1\MYAPP~1\Tool.EXE".
  for (const auto& [long_path, short_path] :
       shared_machine->short_directories) {
    std::u16string long_key = key_of(long_path);
    bool prefix =
        key == long_key || (key.size() > long_key.size() &&
                            key.compare(0, long_key.size(), long_key) == 0 &&
                            key[long_key.size()] == u'\\');
    if (prefix && long_key.size() > best_length) {
      best_length = long_key.size();
      best = short_path + path.substr(long_key.size());
    }
  }
  // With no match, the path comes back unchanged.
  return best_length == 0 ? path : best;
}

}  // namespace fake

using namespace fake;

// --- Test control ------------------------------------------------------------
void fake_reset() {
  Lock lock(machine_mutex);
  // Blocks recorded by the fake allocator are freed along with the machine.
  for (void* block : shared_machine->allocations) free(block);
  delete shared_machine;
  shared_machine = new Machine;
  // Only the calling thread's last error is reset.
  last_error = 0;
}

void fake_restart_process() {
  Lock lock(machine_mutex);
  // A restart keeps what outlives a process: files, final paths, short names, links, marks and
  // processes. Calls, counts, faults, hooks, handles and environment start fresh.
  Machine* next = new Machine;
  next->settings = shared_machine->settings;
  // The next process gets an id 4 higher.
  next->settings.process_id += 4;
  next->settings.filetime += 10000000;  // a second later
  next->nodes = shared_machine->nodes;
  next->final_paths = shared_machine->final_paths;
  next->short_directories = shared_machine->short_directories;
  next->any_links = shared_machine->any_links;
  next->write_clock = shared_machine->write_clock;
  next->foreign_marks = shared_machine->foreign_marks;
  next->processes = shared_machine->processes;
  next->next_process_id = shared_machine->next_process_id;
  for (void* block : shared_machine->allocations) free(block);
  delete shared_machine;
  shared_machine = next;
  last_error = 0;
}

// Returns a reference into the current machine, which fake_reset and fake_restart_process replace.
FakeMachine& fake_machine() { return shared_machine->settings; }

void fake_add_directory(const std::u16string& path) {
  Lock lock(machine_mutex);
  std::u16string key = key_of(path);
  // Drives and empty keys need no node.
  if (key.empty() || is_drive(key)) return;
  size_t cut = path.size();
  while (cut > 2 && path[cut - 1] == u'\\') cut--;
  std::u16string parent = parent_of(key);
  // Parents are added first. The recursion takes the lock again, which the recursive mutex allows.
  if (!parent.empty()) fake_add_directory(path.substr(0, parent.size()));
  // An existing node, file or folder, is left as it is.
  if (shared_machine->nodes.count(key) == 0) {
    shared_machine->nodes[key] = Node{path.substr(0, cut), true, ""};
  }
}

void fake_add_file(const std::u16string& path, const std::string& bytes) {
  Lock lock(machine_mutex);
  std::u16string key = key_of(path);
  std::u16string parent = parent_of(key);
  if (!parent.empty()) fake_add_directory(path.substr(0, parent.size()));
  // Replaces any node already at the key, content included.
  shared_machine->nodes[key] = Node{path, false, bytes};
}

bool fake_exists(const std::u16string& path) {
  Lock lock(machine_mutex);
  return shared_machine->nodes.count(key_of(path)) != 0;
}

bool fake_is_directory(const std::u16string& path) {
  Lock lock(machine_mutex);
  return directory_exists(key_of(path));
}

std::string fake_file_content(const std::u16string& path) {
  Lock lock(machine_mutex);
  auto found = shared_machine->nodes.find(key_of(path));
  return found == shared_machine->nodes.end() ? std::string()
                                              : found->second.bytes;
}

std::vector<std::u16string> fake_list_below(const std::u16string& path) {
  Lock lock(machine_mutex);
  std::u16string key = key_of(path) + u"\\";
  std::vector<std::u16string> below;
  for (const auto& [node_key, node] : shared_machine->nodes) {
    // Lists every node below, at any depth, by its stored spelling.
    if (node_key.compare(0, key.size(), key) == 0) below.push_back(node.path);
  }
  std::sort(below.begin(), below.end());
  return below;
}

void fake_set_final_path(const std::u16string& path,
                         const std::u16string& final_path) {
  Lock lock(machine_mutex);
  shared_machine->final_paths[key_of(path)] = final_path;
}

void fake_set_short_directory(const std::u16string& long_path,
                              const std::u16string& short_path) {
  Lock lock(machine_mutex);
  // Several pairs may match one path; short_form uses the longest long directory.
  shared_machine->short_directories.push_back({long_path, short_path});
}

void fake_add_link(const std::u16string& path, const std::u16string& target) {
  Lock lock(machine_mutex);
  std::u16string key = key_of(path);
  std::u16string parent = parent_of(key);
  if (!parent.empty()) fake_add_directory(path.substr(0, parent.size()));
  Node link(path, true);
  link.link_target = target;
  shared_machine->nodes[key] = link;
  // Turns on link following in follow_links.
  shared_machine->any_links = true;
}

void fake_set_read_only(const std::u16string& path, bool read_only) {
  Lock lock(machine_mutex);
  // operator[] creates a default node when the path has none.
  shared_machine->nodes[key_of(path)].read_only = read_only;
}

void fake_hold_open(const std::u16string& path, bool held) {
  Lock lock(machine_mutex);
  shared_machine->nodes[key_of(path)].held_open = held;
}

void fake_add_process(uint32_t process_id, const std::u16string& image_path,
                      uint64_t created) {
  Lock lock(machine_mutex);
  Process process;
  process.image_path = image_path;
  process.created = created;
  shared_machine->processes[process_id] = process;
}

void fake_hold_folder_mark(const std::u16string& path, bool held) {
  Lock lock(machine_mutex);
  std::u16string key = key_of(path);
  auto& foreign = shared_machine->foreign_marks;
  if (held) {
    // Holds may repeat and each release removes one, so the mark stays until every hold is
    // released.
    foreign.push_back(key);
  } else {
    auto found = std::find(foreign.begin(), foreign.end(), key);
    if (found != foreign.end()) foreign.erase(found);
  }
}

void fake_end_process(uint32_t process_id, uint32_t exit_code) {
  Lock lock(machine_mutex);
  auto found = shared_machine->processes.find(process_id);
  // Unknown or already ended processes keep their first exit code.
  if (found == shared_machine->processes.end() || !found->second.running)
    return;
  found->second.running = false;
  found->second.exit_code = exit_code;
  process_ended.notify_all();
}

void fake_set_run_code(os_run_code_function run_code) {
  Lock lock(machine_mutex);
  shared_machine->run_code = run_code;
}

os_console_handler fake_console_handler() {
  Lock lock(machine_mutex);
  return shared_machine->console_handler;
}

os_session_end_handler fake_session_end_handler() {
  Lock lock(machine_mutex);
  return shared_machine->session_end_handler;
}

int fake_handle_misuses() {
  Lock lock(machine_mutex);
  return shared_machine->handle_misuses;
}

int fake_open_handles() {
  Lock lock(machine_mutex);
  return (int)shared_machine->handles.size();
}

void fake_set_env(const std::u16string& name, const std::u16string& value) {
  Lock lock(machine_mutex);
  // Names are keyed through key_of, so lookups ignore ASCII case while the spelling given is kept.
  shared_machine->env[key_of(name)] = {name, value};
}

bool fake_has_env(const std::u16string& name) {
  Lock lock(machine_mutex);
  return shared_machine->env.count(key_of(name)) != 0;
}

std::u16string fake_env(const std::u16string& name) {
  Lock lock(machine_mutex);
  auto found = shared_machine->env.find(key_of(name));
  return found == shared_machine->env.end() ? std::u16string()
                                            : found->second.second;
}

std::vector<FakeCallRecord> fake_calls() {
  Lock lock(machine_mutex);
  return shared_machine->calls;
}

std::vector<FakeCallRecord> fake_calls_of(FakeCall kind) {
  Lock lock(machine_mutex);
  std::vector<FakeCallRecord> of_kind;
  for (const FakeCallRecord& call : shared_machine->calls) {
    if (call.kind == kind) of_kind.push_back(call);
  }
  return of_kind;
}

int fake_count(FakeCall kind) {
  Lock lock(machine_mutex);
  return shared_machine->call_counts[(int)kind];
}

void fake_before_call(FakeCall kind, int nth, std::function<void()> action) {
  Lock lock(machine_mutex);
  shared_machine->hooks.push_back({kind, nth, std::move(action)});
}

void fake_run_hook(FakeCall kind) {
  std::function<void()> action;
  {
    Lock lock(machine_mutex);
    for (Machine::Hook& hook : shared_machine->hooks) {
      // Each matching call counts a hook's left down. Its action is taken on the call that brings
      // it to zero, and never again.
      if (hook.kind == kind && hook.left > 0 && --hook.left == 0) {
        action = hook.action;
      }
    }
  }
  // The action runs after the lock is released, so it may wait on other threads that need the
  // machine.
  if (action) action();
}

void fake_fail_call(FakeCall kind, int nth, uint32_t error) {
  Lock lock(machine_mutex);
  int done = shared_machine->call_counts[(int)kind];
  // nth counts from the calls already made. With 2 calls done, nth 1 fails only the third.
  shared_machine->faults.push_back(
      {kind, Fault{done + nth, done + nth, error}});
}

void fake_fail_calls_from(FakeCall kind, int nth, uint32_t error) {
  Lock lock(machine_mutex);
  int done = shared_machine->call_counts[(int)kind];
  // Like fake_fail_call, but every call from the nth on fails, with no end.
  shared_machine->faults.push_back({kind, Fault{done + nth, INT32_MAX, error}});
}

std::string fake_stdout() {
  Lock lock(machine_mutex);
  return shared_machine->out;
}

std::string fake_stderr() {
  Lock lock(machine_mutex);
  return shared_machine->err;
}

const char* fake_call_name(FakeCall kind) {
  // Filled in the order FAKE_PLATFORM_CALLS lists the calls, and the kind's value indexes it.
  static const char* const names[] = {
#define FAKE_CALL_NAME(name) #name,
      FAKE_PLATFORM_CALLS(FAKE_CALL_NAME)
#undef FAKE_CALL_NAME
  };
  return names[(int)kind];
}
