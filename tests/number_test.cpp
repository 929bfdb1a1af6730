// parse_long: atol's reading rules, saturating at the limits of a 64-bit value.
#include <gtest/gtest.h>

#include <climits>

#include "msg/number.h"

using message_board::parse_long;

// The cases cover skipping leading whitespace, a single optional sign, stopping at the first
// non-digit, no hex prefix, and out-of-range values clamped to LONG_MAX or LONG_MIN instead of
// wrapping; the last case, one digit shorter than the limit, stays exact.
TEST(ParseLong, ReadsLikeAtol) {
  static const struct {
    const char* text;
    long expected;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {" \t\n\v\f\r12", 12},
      {"+5", 5},
      {"-17", -17},
      {"3x", 3},
      {"12 34", 12},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"0x10", 0},
      {"\xe9" "5", 0},
      {"9223372036854775807", LONG_MAX},
      {"-9223372036854775808", LONG_MIN},
      {"9223372036854775808", LONG_MAX},
      {"-9223372036854775809", LONG_MIN},
      {"99999999999999999999999999", LONG_MAX},
      {"-99999999999999999999999999x", LONG_MIN},
      {"922337203685477580", 922337203685477580L},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_long(c.text), c.expected) << '"' << c.text << '"';
  }
  // A null pointer reads as 0 instead of being dereferenced.
  EXPECT_EQ(parse_long(nullptr), 0);
}
