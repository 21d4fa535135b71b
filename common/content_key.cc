#include "common/content_key.h"

// Odd constants drawn at random: multiplying by them spreads every bit of a
// word over the upper bits, and the rotations bring those down again.
static const uint64_t MIX_A = 0x707c0cec1381ff4bull;
static const uint64_t MIX_B = 0xc037c489346fc183ull;
static const uint64_t MIX_C = 0x870b24988d27d1fdull;
static const uint64_t MIX_D = 0xcb2a3fbea0e180e7ull;

static uint64_t rotate_left(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

static uint64_t load_le64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = (value << 8) | at[i];
  return value;
}

// One multiplication a word: eight lanes keep the multiplier busy, so that
// the key costs little more than reading the bytes. Each step is a bijection
// of the lane for a given word and of the word for a given lane, so a change
// of any one word changes its lane's final state.
static uint64_t absorb(uint64_t lane, uint64_t word) {
  return rotate_left((lane ^ word) * MIX_A, 29);
}

// Every input bit reaches every output bit.
static uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= MIX_C;
  value ^= value >> 29;
  value *= MIX_D;
  value ^= value >> 32;
  return value;
}

enum { LANES = CONTENT_KEY_LANES, STRIPE = CONTENT_KEY_STRIPE };

static void absorb_stripe(uint64_t* lanes, const uint8_t* stripe) {
  for (int lane = 0; lane < LANES; lane++) {
    lanes[lane] = absorb(lanes[lane], load_le64(stripe + 8 * lane));
  }
}

void start_content_key(ContentHasher* hasher) {
  for (int lane = 0; lane < LANES; lane++) {
    hasher->lanes[lane] = MIX_B * (uint64_t)(lane + 1);
  }
  hasher->pending_length = 0;
  hasher->length = 0;
}

void add_to_content_key(ContentHasher* hasher, const uint8_t* bytes,
                        uint64_t length) {
  hasher->length += length;
  uint64_t at = 0;
  if (hasher->pending_length > 0) {
    while (at < length && hasher->pending_length < STRIPE) {
      hasher->pending[hasher->pending_length++] = bytes[at++];
    }
    if (hasher->pending_length < STRIPE) return;
    absorb_stripe(hasher->lanes, hasher->pending);
    hasher->pending_length = 0;
  }
  for (; length - at >= STRIPE; at += STRIPE) {
    absorb_stripe(hasher->lanes, bytes + at);
  }
  while (at < length) hasher->pending[hasher->pending_length++] = bytes[at++];
}

ContentKey finish_content_key(ContentHasher* hasher) {
  uint64_t* lanes = hasher->lanes;
  const uint8_t* rest = hasher->pending;
  uint64_t left = hasher->pending_length;
  // The rest, a word at a time, then the last bytes padded with their
  // count so that trailing zeros are not lost.
  uint64_t at = 0;
  int lane = 0;
  for (; left - at >= 8; at += 8, lane++) {
    lanes[lane] = absorb(lanes[lane], load_le64(rest + at));
  }
  uint64_t tail = (uint64_t)(left - at) << 56;
  for (uint64_t i = 0; at + i < left; i++) {
    tail |= (uint64_t)rest[at + i] << (8 * i);
  }
  lanes[lane] = absorb(lanes[lane], tail);

  // Each lane's state weighed by its place: no two lanes' changes cancel
  // but by chance.
  uint64_t length = hasher->length;
  uint64_t first = 0, second = 0;
  for (int i = 0; i < LANES; i++) {
    first += avalanche(lanes[i] + (uint64_t)i * MIX_D);
    second ^= rotate_left(avalanche(lanes[i] ^ MIX_C), 7 * i + 1);
  }
  ContentKey key;
  key.high = avalanche(first ^ (length * MIX_D));
  key.low = avalanche(second + key.high * MIX_C);
  return key;
}

ContentKey content_key_of(const uint8_t* bytes, uint64_t length) {
  ContentHasher hasher;
  start_content_key(&hasher);
  add_to_content_key(&hasher, bytes, length);
  return finish_content_key(&hasher);
}

static const char16_t HEX_DIGITS[] = u"0123456789abcdef";

void content_key_text(ContentKey key, char16_t* out) {
  for (int i = 0; i < 16; i++) {
    out[i] = HEX_DIGITS[(key.high >> (60 - 4 * i)) & 0xF];
    out[16 + i] = HEX_DIGITS[(key.low >> (60 - 4 * i)) & 0xF];
  }
  out[32] = 0;
}

bool parse_content_key(const char16_t* text, ContentKey* key) {
  uint64_t halves[2] = {0, 0};
  for (int i = 0; i < 32; i++) {
    char16_t unit = text[i];
    uint64_t digit;
    if (unit >= u'0' && unit <= u'9') {
      digit = (uint64_t)(unit - u'0');
    } else if (unit >= u'a' && unit <= u'f') {
      digit = (uint64_t)(unit - u'a' + 10);
    } else {
      return false;
    }
    halves[i / 16] = (halves[i / 16] << 4) | digit;
  }
  if (text[32] != 0) return false;
  key->high = halves[0];
  key->low = halves[1];
  return true;
}
