/*
 * Reads the executable's company, product and version once from its own version resource into one
 * static struct. Each value falls back to the compiled-in one when the resource lacks it. Later
 * calls return the same struct without reading again, until forget_own_identity clears the flag.
 */
#include "common/own_identity.h"

#include "common/identity.h"
#include "common/text.h"
#include "common/version_resource.h"
#include "platform/platform.h"

static OwnIdentity identity;
static bool identity_read;

static void read_value(const uint8_t* resource, uint32_t size,
                       const char16_t* name, const char16_t* compiled_in,
                       char16_t* out) {
  // False covers an absent resource and a missing, empty or overlong value; the compiled-in copy
  // aborts if it exceeds 256 units.
  if (!version_resource_string(resource, size, name, out,
                               IDENTITY_TEXT_CAPACITY)) {
    copy_bounded(out, compiled_in, IDENTITY_TEXT_CAPACITY);
  }
}

const OwnIdentity* own_identity() {
  if (identity_read) return &identity;
  const uint8_t* resource = nullptr;
  uint32_t size = 0;
  void* found = os_find_resource(OS_VERSION_RESOURCE_ID, OS_RT_VERSION);
  if (found != nullptr) {
    resource = (const uint8_t*)os_lock_resource(os_load_resource(found));
    size = os_sizeof_resource(found);
  }
  read_value(resource, size, u"CompanyName", IDENTITY_COMPANY,
             identity.company);
  read_value(resource, size, u"ProductName", IDENTITY_PRODUCT,
             identity.product);
  read_value(resource, size, u"ProductVersion", IDENTITY_VERSION,
             identity.version);
  identity_read = true;
  return &identity;
}

void forget_own_identity() { identity_read = false; }
