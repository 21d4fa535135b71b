/*
 * Checks format_decimal on zero, on both signs and on both 64-bit extremes.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <utility>

TEST(Decimal, CoversSignsAndExtremes) {
  // The int32 cast makes the fourth case negative, and it is sign-extended to int64: 3221225781 -
  // 2^32 = -1073741515.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {4242, "4242"},
      {-1, "-1"},
      {(int32_t)0xC0000135u, "-1073741515"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
      {134100000000000000ll, "134100000000000000"},
  };
  for (const auto& [value, expected] : cases) {
    char out[DECIMAL_TEXT_CAPACITY];
    format_decimal(out, value);
    EXPECT_STREQ(expected, out);
  }
}
