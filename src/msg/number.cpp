/*
 * Implements parse_long, which accumulates digits towards the sign's limit and stops at the first
 * non-digit.
 */
#include "msg/number.h"

#include <climits>

namespace message_board {

static_assert(sizeof(long) == 8, "parse_long promises a signed 64-bit value");

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

long parse_long(const char* text) {
  if (text == nullptr) return 0;
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate towards the sign's limit so LONG_MIN itself is representable.
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    int digit = *text - '0';
    if (negative) {
      if (value < (LONG_MIN + digit) / 10) return LONG_MIN;
      value = value * 10 - digit;
    } else {
      // Example: after 922337203685477580, digit 7 still fits and lands exactly on LONG_MAX, but
      // digit 8 exceeds (LONG_MAX - 8) / 10 and saturates.
      if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace message_board
