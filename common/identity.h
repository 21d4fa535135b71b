// The build's identity and fixed names: set once in cmake/OnefileIdentity.cmake
// and compiled into each launcher executable, whose version resource takes the
// same values.
#pragma once

extern const char16_t IDENTITY_COMPANY[];
extern const char16_t IDENTITY_PRODUCT[];
extern const char16_t IDENTITY_VERSION[];
// Where each run unpacks, e.g. "{TEMP}\onefile_{PID}_{TIME}".
extern const char16_t UNPACK_PATH_SPEC[];
// A launcher of the cached mode: it keeps its tree below {CACHE_DIR} and
// reuses it, instead of unpacking afresh each run.
extern const bool LAUNCHER_CACHED;
