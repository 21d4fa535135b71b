// The identity this executable uses everywhere: the company name, product
// name and version of its own version resource, which `onefile-pack exe`
// rewrites when it makes an executable of a ready launcher. Where the
// resource has no such value, the one compiled in.
#pragma once

enum { IDENTITY_TEXT_CAPACITY = 256 };

struct OwnIdentity {
  char16_t company[IDENTITY_TEXT_CAPACITY];
  char16_t product[IDENTITY_TEXT_CAPACITY];
  char16_t version[IDENTITY_TEXT_CAPACITY];
};

// Read on first use, on the main thread, then kept.
const OwnIdentity* own_identity();

// For tests: read again on the next use.
void forget_own_identity();
