// Keeps a file open, shared with no one, for a while: as an antivirus or an
// indexer might while the launcher removes its unpack directory.
//   holder <file> <milliseconds>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 64;
  int file = -1;
  if (_wsopen_s(&file, argv[1], _O_RDONLY | _O_BINARY, _SH_DENYRW, _S_IREAD) !=
      0) {
    return 65;
  }
  std::wstring ready = std::wstring(argv[1]) + L".held";
  FILE* marker = _wfopen(ready.c_str(), L"wb");
  if (marker) fclose(marker);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(wcstoul(argv[2], nullptr, 10)));
  _close(file);
  return 0;
}
