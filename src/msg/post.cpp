// Placeholder until this subsystem lands.
#include "msg/post.h"

namespace message_board {
void show_post_message_form(form_type&) {}
void post_message(form_type&) {}
}  // namespace message_board
