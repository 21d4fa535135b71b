// Reads an executable's resources through the system's own functions, as
// Explorer and the launcher do, and writes what it found to a file:
//
//   onefile-resource-probe <executable> <report file>
//
// The report has "key=value" lines, in UTF-8: the version resource's
// strings and fixed versions (GetFileVersionInfoW, VerQueryValueW), its raw
// bytes in hexadecimal, the launcher marker's text, the archive's size as
// FindResource finds it without a language, and the icon group's count.
#include <windows.h>

#include <stdio.h>

#include <string>

// The first call asks for the size including the terminating NUL, so the string gets size - 1
// characters and the second call writes the NUL into the string's terminator slot; a failed size
// query (0) gives an empty string.
static std::string utf8(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

static std::string version_of(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) +
         "." + std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

// Returning FALSE stops the enumeration after the first name, so the caller gets the first icon
// group's name or id.
static BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = name;
  return FALSE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fputs("usage: onefile-resource-probe <executable> <report file>\n", stderr);
    return 64;
  }
  FILE* report = _wfopen(argv[2], L"wb");
  if (report == nullptr) return 65;
  DWORD ignored = 0;
  // Size 0 means no readable version resource; every version key is then left out of the report.
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::string info(size, '\0');
  if (size != 0 && GetFileVersionInfoW(argv[1], 0, size, info.data())) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed),
                       &length)) {
      fprintf(
          report, "fixed_file_version=%s\nfixed_product_version=%s\n",
          version_of(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
          version_of(fixed->dwProductVersionMS, fixed->dwProductVersionLS)
              .c_str());
    }
    DWORD* translation = nullptr;
    // Translation entries are DWORDs with the language in the low word and the code page in the
    // high; length >= 4 ensures at least one.
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
        length >= 4) {
      fprintf(report, "translation=%04x %04x\n", LOWORD(*translation),
              HIWORD(*translation));
    }
    for (const wchar_t* key :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
          L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
      wchar_t* value = nullptr;
      // Only the 040904B0 block is read, so strings stored under another language or code page
      // produce no keys.
      const std::wstring path =
          std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
      if (VerQueryValueW(info.data(), path.c_str(),
                         reinterpret_cast<void**>(&value), &length)) {
        fprintf(report, "%s=%s\n", utf8(key).c_str(), utf8(value).c_str());
      }
    }
  }
  // Loaded as a data file, so its code is not run and its imports are not resolved.
  HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module != nullptr) {
    // RT_VERSION (16), id 1, written as two hex digits per byte for byte-exact comparison.
    if (HRSRC found =
            FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) {
      const unsigned char* bytes = static_cast<const unsigned char*>(
          LockResource(LoadResource(module, found)));
      fprintf(report, "version_bytes=");
      for (DWORD i = 0; i < SizeofResource(module, found); i++) {
        fprintf(report, "%02x", bytes[i]);
      }
      fprintf(report, "\n");
    }
    // The marker is RT_RCDATA named ONEFILE_LAUNCHER; the resource size is the precision, so the
    // text need not end in a NUL.
    if (HRSRC found =
            FindResourceW(module, L"ONEFILE_LAUNCHER", MAKEINTRESOURCEW(10))) {
      const char* text =
          static_cast<const char*>(LockResource(LoadResource(module, found)));
      fprintf(report, "marker=%.*s\n",
              static_cast<int>(SizeofResource(module, found)), text);
    }
    if (HRSRC found =
            FindResourceA(module, MAKEINTRESOURCEA(27), MAKEINTRESOURCEA(10))) {
      fprintf(report, "archive_size=%lu\n",
              static_cast<unsigned long>(SizeofResource(module, found)));
    }
    LPWSTR group = nullptr;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), first_name,
                       reinterpret_cast<LONG_PTR>(&group));
    if (group != nullptr) {
      if (HRSRC found = FindResourceW(module, group, MAKEINTRESOURCEW(14))) {
        const unsigned char* bytes = static_cast<const unsigned char*>(
            LockResource(LoadResource(module, found)));
        // The count sits at bytes 4 and 5; each 14-byte entry after the 6-byte header ends with
        // its icon's 16-bit id at offset 12, so entry 1's id is at bytes 32 and 33.
        const int count = bytes[4] | (bytes[5] << 8);
        fprintf(report, "icon_count=%d\n", count);
        // Each listed icon must be there, as Explorer would load it.
        int present = 0;
        for (int i = 0; i < count; i++) {
          const WORD id =
              bytes[6 + 14 * i + 12] | (bytes[6 + 14 * i + 13] << 8);
          // Counts listed ids found as RT_ICON (3); icons_present equals icon_count only if none
          // is missing.
          present += FindResourceW(module, MAKEINTRESOURCEW(id),
                                   MAKEINTRESOURCEW(3)) != nullptr;
        }
        fprintf(report, "icons_present=%d\n", present);
      }
    }
    FreeLibrary(module);
  }
  fclose(report);
  return 0;
}
