#include "cache/content_key.h"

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

static uint64_t absorb(uint64_t lane, uint64_t word) {
  lane += word * MIX_B;
  lane = rotate_left(lane, 31);
  return lane * MIX_A;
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

ContentKey content_key_of(const uint8_t* bytes, uint64_t length) {
  // Four lanes take one word of every 32-byte stripe each, so that the
  // multiplications of one stripe do not wait for each other.
  uint64_t lanes[4] = {MIX_A ^ length, MIX_B, MIX_C, MIX_D ^ (length << 1)};
  uint64_t at = 0;
  for (; length - at >= 32; at += 32) {
    for (int lane = 0; lane < 4; lane++) {
      lanes[lane] = absorb(lanes[lane], load_le64(bytes + at + 8 * lane));
    }
  }
  // The rest, a word at a time, then the last bytes padded with their
  // count so that trailing zeros are not lost.
  int lane = 0;
  for (; length - at >= 8; at += 8, lane = (lane + 1) % 4) {
    lanes[lane] = absorb(lanes[lane], load_le64(bytes + at));
  }
  uint64_t tail = (uint64_t)(length - at) << 56;
  for (uint64_t i = 0; at + i < length; i++) {
    tail |= (uint64_t)bytes[at + i] << (8 * i);
  }
  lanes[lane] = absorb(lanes[lane], tail);

  uint64_t first = rotate_left(lanes[0], 1) + rotate_left(lanes[1], 7) +
                   rotate_left(lanes[2], 12) + rotate_left(lanes[3], 18);
  uint64_t second = lanes[0] ^ rotate_left(lanes[1], 23) ^
                    rotate_left(lanes[2], 41) ^ rotate_left(lanes[3], 53);
  ContentKey key;
  key.high = avalanche(first ^ (length * MIX_D));
  key.low = avalanche(second + key.high * MIX_C);
  return key;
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
