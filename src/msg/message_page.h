// The message page (function code 3): one message, its parent link and its
// direct replies.
#ifndef MSG_MESSAGE_PAGE_H
#define MSG_MESSAGE_PAGE_H

#include "msg/form.h"

namespace message_board {

void show_message(form_type& form_data);

}  // namespace message_board

#endif
