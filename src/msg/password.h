// Password hashing for the account file: new passwords become salted yescrypt
// hashes in libxcrypt's self-describing "$y$..." form; stored values are
// verified by the scheme they name, or byte for byte when they name none.
#ifndef MSG_PASSWORD_H
#define MSG_PASSWORD_H

#include <string>

namespace message_board {

// A salted yescrypt hash of `password` in its "$y$..." form, or the empty
// text when hashing failed.
std::string hash_password(const char* password);

// True when `password` matches `stored`. A stored value that starts with "$"
// and that libxcrypt takes for a hash setting is verified by hashing
// `password` with it and comparing in constant time; a hash call that fails
// never matches. Any other stored value is compared byte for byte.
bool verify_password(const char* password, const std::string& stored);

}  // namespace message_board

#endif
