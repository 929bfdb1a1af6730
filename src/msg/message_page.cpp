// Placeholder until this subsystem lands.
#include "msg/message_page.h"

namespace message_board {
void show_message(form_type&) {}
}  // namespace message_board
