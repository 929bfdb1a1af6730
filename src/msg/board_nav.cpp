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
  // A board of a million rows has a hundred thousand of these lines: they
  // are gathered and written some kilobytes at a time, not one system call
  // each, with the buffer kept small so memory stays flat.
  const std::string link_head = std::string("<A HREF=\"") + CGI_URL + "function_code=2&path=" +
                                path_enc + "&id=" + id_enc + "&skip=";
  std::string lines;
  long page = 1;
  for (long v = n; v > 0; v -= SHOW, ++page) {
    if (page > 1) lines += " | ";
    if (v == sk) {
      lines += std::to_string(page);
    } else {
      lines += link_head;
      lines += std::to_string(v);
      lines += "\">";
      lines += std::to_string(page);
      lines += "</A>";
    }
    lines += '\n';
    if (lines.size() >= 16384) {
      std::cout << lines;
      std::cout.flush();
      lines.clear();
    }
  }
  lines += "<BR><BR>\n";
  std::cout << lines;
  std::cout.flush();
}

}  // namespace message_board
