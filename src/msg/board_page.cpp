// Placeholder until this subsystem lands.
#include "msg/board_page.h"

namespace message_board {
void show_message_board(form_type&) {}
}  // namespace message_board
