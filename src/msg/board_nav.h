// The page navigation under a board's message table: one link per page of
// SHOW rows, numbered from 1 for the newest rows, keyed by the `skip` field.
#ifndef MSG_BOARD_NAV_H
#define MSG_BOARD_NAV_H

#include "msg/form.h"

namespace message_board {

// Counts the board's rows afresh (under its own shared lock, through
// find_max) and writes nothing when they fit on one page.
void print_pages(form_type& form_data, const char* path);

}  // namespace message_board

#endif
