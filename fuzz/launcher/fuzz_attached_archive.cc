// The launcher's reader of its attached archive, fed any bytes: the parent
// unpacks them into the fake machine's memory, or the child names its main
// module, or either ends in order, and neither reads outside the archive.
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

#include "archive/attached_archive.h"
#include "archive/main_module_path.h"
#include "archive/unpack.h"
#include "platform/fake_machine.h"
#include "supervision/shared_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake_reset();
  reset_shared_state();
  fake_add_directory(u"C:\\Temp");
  const char16_t unpack_directory[] = u"C:\\Temp\\onefile_1_2";
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  static const uint8_t nothing = 0;
  AttachedArchive archive = {bytes.empty() ? &nothing : bytes.data(),
                             bytes.size(), 0};
  bool is_child = size > 0 && (data[size - 1] & 1);
  try {
    check_archive_header(&archive);
    if (is_child) {
      static char16_t main_module_path[MAIN_MODULE_PATH_CAPACITY];
      main_module_path_of(&archive, unpack_directory, main_module_path);
    } else {
      static const std::atomic<bool> never_stopped{false};
      make_unpack_directory(&archive, unpack_directory, u"C:\\Users\\ann");
      unpack_attached_archive(&archive, unpack_directory, &never_stopped);
    }
  } catch (const FakeProcessEnd&) {
    // Refused in order: exit code 2 or an abort.
  }
  return 0;
}
