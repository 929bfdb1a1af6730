#include "msg/board_page.h"

#include <fstream>
#include <iostream>

#include "csv.h"
#include "csv_scan.h"
#include "msg/board_nav.h"
#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/encode.h"
#include "msg/lock.h"
#include "msg/number.h"
#include "msg/page.h"
#include "msg/tree_lookup.h"

namespace message_board {

// Rows are plain vectors, so the row reader is not found by argument lookup.
using csv_reader::operator>>;

namespace {

void put_line(const std::string& line) {
  std::cout << line << "\n";
  std::cout.flush();
}

// The rows at positions below `skip_count`, at most SHOW of them, the last
// ones before that bound (or before the end of the file). The rows before
// the window are only stepped over; the window is then read again from its
// first row's offset and parsed.
message_list_type read_window(std::ifstream& in, csv_reader::csv_row_map_type& row_map,
                              long skip_count) {
  message_list_type window;
  // A window that ends at or before the first row is empty; a `skip` near
  // the smallest long must not reach the subtraction below.
  if (skip_count <= 0) return window;
  std::streamoff starts[SHOW] = {};
  long count = 0;
  // The rows before the window's earliest start are stepped over in bulk.
  const std::streamoff data_start = in.tellg();
  long skipped = 0;
  {
    csv_reader::row_scanner scanner(in);
    skipped = count = scanner.skip_rows(skip_count - SHOW);
    while (count < skip_count && scanner.next_row()) {
      starts[count % SHOW] = scanner.row_offset();
      ++count;
    }
  }
  if (count == 0) return window;

  const long first = count > SHOW ? count - SHOW : 0;
  if (first < skipped) {
    // The file ended short of the window's bound, so its last rows were
    // among those stepped over: walk it again keeping every row's start.
    in.clear();
    in.seekg(data_start);
    csv_reader::row_scanner scanner(in);
    count = 0;
    while (scanner.next_row()) {
      starts[count % SHOW] = scanner.row_offset();
      ++count;
    }
  }
  in.clear();
  in.seekg(starts[first % SHOW]);
  csv_reader::csv_row_type row;
  for (long position = first; position < count && in >> row; ++position) {
    message record;
    record.id = parse_long(csv_reader::field(row, row_map, "id").c_str());
    record.title = csv_reader::field(row, row_map, "title");
    record.user = csv_reader::field(row, row_map, "author");
    record.date = csv_reader::field(row, row_map, "when");
    window.push_back(record);
  }
  return window;
}

}  // namespace

long find_max(long id) {
  std::string file_name;
  const bool named = board_file_name(id, &file_name);
  board_lock_guard lock(id, false);
  long count = 0;
  std::ifstream in;
  if (named) in.open(file_name, std::ios::binary);
  csv_reader::csv_row_type header;
  if (in && in >> header) count = csv_reader::count_rows(in);
  in.close();
  lock.release();
  return count;
}

void print_message_board(form_type& form_data, const char* path) {
  put_line("<TABLE BORDER=\"1\">");
  put_line("<TR><TD><B>User</B></TD><TD><B>Title</B></TD><TD><B>Date</B></TD></TR>");

  const char* id_field = form_data["id"];
  const long board = parse_long(id_field != nullptr ? id_field : "0");
  std::string file_name;
  const bool named = board_file_name(board, &file_name);

  const char* skip_field = form_data["skip"];
  const long count = find_max(board);
  const long skip_count = skip_field != nullptr ? parse_long(skip_field) : count;

  board_lock_guard lock(board, false);
  std::ifstream in;
  if (named) in.open(file_name, std::ios::binary);
  if (!in) {
    // Only the shared lock is held here: write_default never touches a file
    // that exists, so it cannot clobber a concurrent writer's file.
    if (named) write_default(file_name);
    put_line("</TABLE>");
    lock.release();
    return;
  }
  csv_reader::csv_row_type header;
  if (!(in >> header)) {
    put_line("</TABLE>");
    lock.release();
    return;
  }
  csv_reader::csv_row_map_type row_map;
  csv_reader::map_row(header, row_map);
  const message_list_type window = read_window(in, row_map, skip_count);
  in.close();
  // No lock is held while the rows are written.
  lock.release();

  for (message_list_type::const_reverse_iterator it = window.rbegin();
       it != window.rend(); ++it) {
    std::cout << "<TR><TD>" << it->user << "</TD><TD><A HREF=\"" << CGI_URL
              << "function_code=3&id=" << board << "&msg_id=" << it->id << "\">"
              << it->title << "</A></TD><TD>" << it->date << "</TD></TR>\n";
    std::cout.flush();
  }
  put_line("</TABLE>");
  print_pages(form_data, path);
}

void show_message_board(form_type& form_data) {
  const char* path = form_data["path"];
  if (path == nullptr) return;

  const std::string path_text = html_escape(path);
  put_line("<HTML><HEAD><TITLE>" + path_text +
           "</TITLE><SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
           "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>");
  put_line("<BODY BGCOLOR=\"white\">");
  put_line("<FONT FACE=\"Arial\">");
  print_header();
  put_line("<B>PATH:</B> " + path_text + "<BR><BR>");

  const char* id_field = form_data["id"];
  const std::string id_text = id_field != nullptr ? id_field : "0";
  put_line("<B>MESSAGE:</B> " + find_message(parse_long(id_text.c_str())) + "<BR><BR>");

  print_message_board(form_data, path);

  const std::string id_enc = urlncode(id_text);
  const std::string path_enc = urlncode(path);
  put_line(std::string("<BR><A HREF=\"") + CGI_URL + "id=" + id_enc +
           "&function_code=5&path=" + path_enc + "\">post message</A> | <A HREF=\"" +
           CGI_URL + "function_code=1&path=" + path_enc + "\">back to tree</A>");
  print_footer();
  put_line("</FONT></BODY></HTML>");
}

}  // namespace message_board
