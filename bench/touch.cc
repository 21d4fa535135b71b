// The memory reading's calibration: a process that allocates and touches a
// known amount of private memory, holds it a moment and ends. The peak the
// runner reads for it, less that of a process that touches nothing, shows
// whether the counters mean what they say on this system.
//
//   onefile-bench-touch <MiB>
#include <stdlib.h>
#include <wchar.h>

#include "platform/platform.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  size_t bytes = (size_t)wcstoul(argv[1], nullptr, 10) << 20;
  volatile unsigned char* block =
      bytes == 0 ? nullptr : (volatile unsigned char*)os_allocate(bytes);
  if (bytes != 0 && block == nullptr) return 65;
  for (size_t at = 0; at < bytes; at += 4096) block[at] = 1;
  // Held long enough for a runner that samples every millisecond or so.
  os_sleep(200);
  os_release((void*)block);
  return 0;
}
