// Placeholder until this subsystem lands.
#include "msg/accounts.h"

namespace message_board {
void show_signup_form(form_type&) {}
void signup(form_type&) {}
}  // namespace message_board
