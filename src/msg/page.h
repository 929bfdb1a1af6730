// What all pages share: the frame hooks, the fatal-error page and the version
// page. Pages write to std::cout, one line feed per line.
#ifndef MSG_PAGE_H
#define MSG_PAGE_H

#include "msg/form.h"

namespace message_board {

extern const char* const VERSION_STRING;

bool print_header();
bool print_footer();

// Writes the fatal-error line, flushes and ends the process with status 0.
[[noreturn]] void die(const char* message, const char* file, const int lineno);

void version_function(form_type& form_data);

}  // namespace message_board

#endif
