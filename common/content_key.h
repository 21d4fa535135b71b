// The key of an attached archive's content: 128 bits that change when any
// byte of it changes. Cached trees are named by it, so two archives never
// share a folder and one archive always finds its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ContentKey {
  uint64_t high;
  uint64_t low;
};

// A hash of every byte and of the length. Not a cryptographic digest: it
// tells apart archives that differ by accident, in any byte, and computes at
// memory speed, so that a first start pays little for it.
ContentKey content_key_of(const uint8_t* bytes, uint64_t length);

// The same key taken piece by piece, as the bytes go by: pieces of any
// sizes, in order, give what content_key_of gives for all of them.
enum { CONTENT_KEY_LANES = 8, CONTENT_KEY_STRIPE = 8 * CONTENT_KEY_LANES };
struct ContentHasher {
  uint64_t lanes[CONTENT_KEY_LANES];
  uint8_t pending[CONTENT_KEY_STRIPE];
  uint32_t pending_length;
  uint64_t length;
};
void start_content_key(ContentHasher* hasher);
void add_to_content_key(ContentHasher* hasher, const uint8_t* bytes,
                        uint64_t length);
ContentKey finish_content_key(ContentHasher* hasher);

enum { CONTENT_KEY_TEXT_CAPACITY = 33 };
// 32 lower-case hexadecimal digits, high half first.
void content_key_text(ContentKey key, char16_t* out);
// Reads the form content_key_text writes; false for anything else.
bool parse_content_key(const char16_t* text, ContentKey* key);
