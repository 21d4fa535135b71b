// The launcher's reader of its attached archive, fed any bytes: it unpacks
// them into the fake machine's memory, or ends in order, and never reads
// outside the archive.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "archive/attached_archive.h"
#include "archive/directories.h"
#include "archive/entry_loop.h"
#include "common/run_state.h"
#include "common/text.h"
#include "platform/platform_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  directories_reset();
  fake_reset();
  run_state_reset();
  attached_archive_reset();
  fake_add_directory(u"C:\\Temp");
  copy_bounded(unpack_directory, u"C:\\Temp\\onefile_1_2",
               UNPACK_DIRECTORY_CAPACITY);
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> archive(data, data + size);
  static const uint8_t nothing = 0;
  attach_archive(archive.empty() ? &nothing : archive.data(), archive.size());
  bool is_child = size > 0 && (data[size - 1] & 1);
  try {
    check_archive_header();
    run_entry_loop(is_child);
  } catch (const FakeProcessEnd&) {
    // Refused in order: exit code 2 or an abort.
  }
  return 0;
}
