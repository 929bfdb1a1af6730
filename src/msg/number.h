// Reading numbers from request fields and data files.
#ifndef MSG_NUMBER_H
#define MSG_NUMBER_H

namespace message_board {

// Reads text the way the C library's atol does (leading white space, an
// optional sign, the longest run of decimal digits; no digits give 0), but
// saturates at the limits of long instead of overflowing. A null text gives 0.
long parse_long(const char* text);

}  // namespace message_board

#endif
