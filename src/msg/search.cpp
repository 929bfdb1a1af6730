// Placeholder until this subsystem lands.
#include "msg/search.h"

namespace message_board {
void show_search_form(form_type&) {}
void message_search(form_type&) {}
}  // namespace message_board
