// Reading the strings of a version resource (VS_VERSIONINFO): the company
// name, product name and version an executable carries, which a cached run
// names its folders by.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Copies the value of `name` from the first string table of the version
// resource in `bytes` into `out` (capacity units, terminator included).
// False when the resource is damaged, has no such string, or its value is
// empty or does not fit. Every read stays within `size`.
bool version_resource_string(const uint8_t* bytes, size_t size,
                             const char16_t* name, char16_t* out,
                             size_t capacity);
