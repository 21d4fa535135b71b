// Compiled once per launcher executable, with that executable's identity.
#include "common/identity.h"

#include "onefile_identity_config.h"

// The two-step macro lets ONEFILE_COMPANY and the others expand to their string literals first, so
// the u prefix joins the literal and not the macro's name.
#define ONEFILE_WIDE2(text) u##text
#define ONEFILE_WIDE(text) ONEFILE_WIDE2(text)

const char16_t IDENTITY_COMPANY[] = ONEFILE_WIDE(ONEFILE_COMPANY);
const char16_t IDENTITY_PRODUCT[] = ONEFILE_WIDE(ONEFILE_PRODUCT);
const char16_t IDENTITY_VERSION[] = ONEFILE_WIDE(ONEFILE_VERSION);
const char16_t UNPACK_PATH_SPEC[] = ONEFILE_WIDE(ONEFILE_UNPACK_SPEC);
const bool LAUNCHER_CACHED = ONEFILE_CACHED != 0;
