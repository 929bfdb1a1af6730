#include "msg/board_nav.h"

#include <iostream>
#include <string>

#include "msg/board_page.h"
#include "msg/config.h"
#include "msg/encode.h"
#include "msg/number.h"

namespace message_board {

void print_pages(form_type& form_data, const char* path) {
  const char* id_field = form_data["id"];
  const std::string id_text = id_field != nullptr ? id_field : "0";
  const std::string path_enc = urlncode(path);
  const std::string id_enc = urlncode(id_text);

  const long n = find_max(parse_long(id_text.c_str()));
  if (n <= SHOW) return;

  std::cout << "<BR><BR><B>Page : </B> ";

  // The page offsets are n, n - SHOW, ... down to the smallest positive one;
  // they are walked as they are produced, so a board of any size costs no
  // memory here.
  const char* skip_field = form_data["skip"];
  const long sk = skip_field != nullptr ? parse_long(skip_field) : n;
  long page = 1;
  for (long v = n; v > 0; v -= SHOW, ++page) {
    if (page > 1) std::cout << " | ";
    if (v == sk) {
      std::cout << page << "\n";
    } else {
      std::cout << "<A HREF=\"" << CGI_URL << "function_code=2&path=" << path_enc
                << "&id=" << id_enc << "&skip=" << v << "\">" << page << "</A>\n";
    }
    std::cout.flush();
  }
  std::cout << "<BR><BR>\n";
  std::cout.flush();
}

}  // namespace message_board
