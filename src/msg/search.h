// Search: the search form (function code 6) and the results (code 7).
#ifndef MSG_SEARCH_H
#define MSG_SEARCH_H

#include "msg/form.h"

namespace message_board {

void show_search_form(form_type& form_data);
void message_search(form_type& form_data);

}  // namespace message_board

#endif
