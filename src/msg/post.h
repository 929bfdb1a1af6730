// Posting: the post form (function code 5) and the post handler (code 4).
// The handler authenticates the poster against passwords.csv under its shared
// lock, then appends one row to the board file under the board's exclusive
// lock; it never holds both, and draws the message id before either.
#ifndef MSG_POST_H
#define MSG_POST_H

#include "msg/form.h"

namespace message_board {

void show_post_message_form(form_type& form_data);
void post_message(form_type& form_data);

}  // namespace message_board

#endif
