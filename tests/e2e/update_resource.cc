// Replaces one resource of an executable with a file's bytes through the
// system's own resource update, and nothing else: what a user's tool that
// swaps the attached archive does.
//
//   onefile-update-resource <executable> <type> <id> <file>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fputs("usage: onefile-update-resource <exe> <type> <id> <file>\n", stderr);
    return 64;
  }
  FILE* file = _wfopen(argv[4], L"rb");
  if (file == nullptr) return 65;
  std::vector<char> bytes;
  char chunk[65536];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  fclose(file);
  HANDLE update = BeginUpdateResourceW(argv[1], FALSE);
  if (update == nullptr) return 66;
  WORD type = (WORD)wcstoul(argv[2], nullptr, 10);
  WORD id = (WORD)wcstoul(argv[3], nullptr, 10);
  if (!UpdateResourceW(update, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       bytes.data(), (DWORD)bytes.size()) ||
      !EndUpdateResourceW(update, FALSE)) {
    return 67;
  }
  return 0;
}
