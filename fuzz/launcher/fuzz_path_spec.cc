// Path spec expansion, fed any spec, capacity and environment: the result
// always stays within the capacity and terminated, or the expansion ends the
// launcher in order.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "onefile_format.h"
#include "paths/path_spec.h"
#include "platform/fake_machine.h"
#include "supervision/shared_state.h"

// Reads little-endian UTF-16 units from the input, advancing past them, until a zero unit, fewer
// than two bytes left, or `most` units; a zero is consumed but not kept.
static std::u16string take_text(const uint8_t** data, size_t* size,
                                size_t most) {
  std::u16string text;
  while (*size >= 2 && text.size() < most) {
    char16_t unit = (char16_t)((*data)[0] | ((*data)[1] << 8));
    *data += 2;
    *size -= 2;
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fake_reset();
  reset_shared_state();
  // The first two bytes give a capacity from 1 to 600: for example 0x58 0x02 is 600, and 600 % 600
  // = 0, so the capacity is 1.
  size_t capacity = 1 + (size_t)(data[0] | (data[1] << 8)) % 600;
  data += 2;
  size -= 2;
  FakeMachine& machine = fake_machine();
  machine.temp_path = take_text(&data, &size, 300);
  machine.argv = {take_text(&data, &size, 300)};
  std::u16string marker = take_text(&data, &size, 30);
  if (!marker.empty()) fake_set_env(u"" ONEFILE_ENV_PARENT, marker);
  std::u16string stamp = take_text(&data, &size, 30);
  if (!stamp.empty()) fake_set_env(u"" ONEFILE_ENV_START, stamp);
  std::u16string spec = take_text(&data, &size, 2000);

  // One guard unit past the capacity, prefilled with '#', shows any write beyond it.
  std::vector<char16_t> destination(capacity + 1, u'#');
  try {
    expand_path_spec(destination.data(), spec.c_str(), capacity);
  } catch (const FakeProcessEnd&) {
    return 0;
  }
  if (destination[capacity] != u'#')
    __builtin_trap();  // wrote past the capacity
  bool terminated = false;
  // A zero anywhere within the capacity counts as termination.
  for (size_t i = 0; i < capacity; i++) terminated |= destination[i] == 0;
  if (!terminated) __builtin_trap();
  return 0;
}
