// The board page (function code 2): one board's messages, ten to a page,
// newest first, with the page navigation.
#ifndef MSG_BOARD_PAGE_H
#define MSG_BOARD_PAGE_H

#include <list>
#include <string>

#include "msg/form.h"

namespace message_board {

enum { SHOW = 10 };

class message {
 public:
  message() : board_id(0), id(0) {}
  long board_id;
  long id;
  std::string user;
  std::string date;
  std::string title;
  std::string text;
};
typedef std::list<message> message_list_type;

void show_message_board(form_type& form_data);
void print_message_board(form_type& form_data, const char* path);
long find_max(long id);
void print_pages(form_type& form_data, const char* path);

}  // namespace message_board

#endif
