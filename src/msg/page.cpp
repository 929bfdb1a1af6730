/*
 * Defines the version text and build stamp, the frame hooks print_header and print_footer, which
 * write nothing and return true, the fatal-error line and the version page.
 */
#include "msg/page.h"

#include <cstdlib>
#include <iostream>

namespace message_board {

const char* const VERSION_STRING = "Velmora Version 3.0.0";

namespace {
// __DATE__ is "Mmm dd yyyy" with a space before days 1 to 9, as the page shows.
const char BUILD_DATE[] = __DATE__;
const char BUILD_TIME[] = __TIME__;
}  // namespace

bool print_header() { return true; }

bool print_footer() { return true; }

void die(const char* message, const char* file, const int lineno) {
  std::cout << "<H1>Die: " << message << " Line Number:" << lineno << "File: " << file
            << "</H1>\n";
  std::cout.flush();
  std::exit(0);
}

void version_function(form_type& form_data) {
  std::ostream& out = std::cout;
  // The same in_page test opens and closes the page, so an embedded version block gets only the
  // FONT element while a standalone one gets the full document.
  if (form_data["in_page"] == nullptr) {
    out << "<HTML><HEAD><TITLE>" << VERSION_STRING << "\n";
    out << "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
           "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
           "</HEAD><BODY BGCOLOR=\"WHITE\">\n";
  }
  out << "<FONT FACE=\"Arial\">\n";
  out.flush();
  print_header();
  out << "VERSION: " << VERSION_STRING << "\n";
  out.flush();
  out << "<BR>\n";
  // The build stamp is fixed when this file is compiled, not when the page runs.
  out << "BUILD DATE: " << BUILD_DATE << " " << BUILD_TIME << "<BR>\n";
  out.flush();
  print_footer();
  if (form_data["in_page"] == nullptr) {
    out << "</FONT>\n</BODY></HTML>\n";
  } else {
    out << "</FONT>\n";
  }
  out.flush();
}

}  // namespace message_board
