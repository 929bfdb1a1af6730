// Accounts: the sign-up form (function code 8) and the sign-up handler (code
// 9), the only writer of account rows. Rows are appended to passwords.csv
// under the account file's exclusive lock; the password is stored hashed.
#ifndef MSG_ACCOUNTS_H
#define MSG_ACCOUNTS_H

#include "msg/form.h"
#include "msg/password.h"

namespace message_board {

void show_signup_form(form_type& form_data);
void signup(form_type& form_data);

}  // namespace message_board

#endif
