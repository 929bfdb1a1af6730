// The process entry: one CGI request, one page, exit status 0.
#include <csignal>
#include <iostream>

#include "msg/accounts.h"
#include "msg/board_page.h"
#include "msg/config.h"
#include "msg/form.h"
#include "msg/message_page.h"
#include "msg/number.h"
#include "msg/page.h"
#include "msg/post.h"
#include "msg/search.h"
#include "msg/tree_page.h"

namespace message_board {

void on_signal(int) {}

}  // namespace message_board

int main(int, char**, char**) {
  using namespace message_board;
  enum { MAX = 10, DEFAULT_FUNCTION = 1 };
  bool in_page = false;

  // A request runs to its end even when the server signals it.
  std::signal(SIGINT, on_signal);
  std::signal(SIGHUP, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGCHLD, on_signal);

  load_config();

  form_type form_data(form_type::MAX_CONTENT);
  // Any in_page value, even empty, marks the output as a fragment for another page: the
  // Content-Type header is skipped here, and version_function drops its HTML frame.
  if (form_data["in_page"] != nullptr) in_page = true;
  if (!in_page) {
    std::cout << "Content-Type: text/html\r\n\r\n";
    std::cout.flush();
  }

  // The position is the function code that links and forms send: 1 tree, 2 board, 3 message, 4
  // post, 5 post form, 8 signup form; the order must match them.
  function_type function_array[MAX] = {
      version_function,       show_topic_tree,  show_message_board, show_message,
      post_message,           show_post_message_form, show_search_form,
      message_search,         show_signup_form, signup,
  };

  const char* function_code_string = form_data["function_code"];
  long function_code = DEFAULT_FUNCTION;
  if (function_code_string != nullptr) {
    function_code = parse_long(function_code_string);
    // Example: "abc" parses to 0 and opens the version page, while "12" or "-3" falls back to the
    // tree.
    if (function_code < 0 || function_code >= MAX) function_code = DEFAULT_FUNCTION;
  }
  function_array[function_code](form_data);
  std::cout.flush();
  return 0;
}
