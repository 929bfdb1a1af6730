// The board page (function code 2): one board's messages, ten to a page,
// newest first, with the page navigation. The board file is read under its
// shared lock; only the rows a page shows are ever held in memory.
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
// Writes the message table of the board named by the `id` field, the
// window of rows that `skip` selects, and then the page navigation.
void print_message_board(form_type& form_data, const char* path);
// The number of data rows of board `id`'s file, read under the board's
// shared lock; 0 when the file or its header row cannot be read.
long find_max(long id);

}  // namespace message_board

#endif
