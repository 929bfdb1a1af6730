// Accounts: the sign-up form (function code 8), the sign-up handler (code 9)
// and the password hashing shared with the post handler.
#ifndef MSG_ACCOUNTS_H
#define MSG_ACCOUNTS_H

#include <string>

#include "msg/form.h"

namespace message_board {

void show_signup_form(form_type& form_data);
void signup(form_type& form_data);

// A salted yescrypt hash of `password` in its "$y$..." form, or the empty
// text when hashing failed.
std::string hash_password(const char* password);

// True when `password` matches `stored`: a libxcrypt hash is verified in
// constant time; any other stored text is compared byte for byte.
bool verify_password(const char* password, const std::string& stored);

}  // namespace message_board

#endif
