// Placeholder until this subsystem lands.
#include "msg/tree_page.h"

namespace message_board {
void show_topic_tree(form_type&) {}
}  // namespace message_board
