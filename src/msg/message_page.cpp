#include "msg/message_page.h"

#include <climits>
#include <fstream>
#include <iostream>
#include <string>

#include "csv.h"
#include "csv_scan.h"
#include "msg/board_page.h"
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

// What one pass over the board file yields for the requested message.
struct message_view {
  bool found = false;
  std::string name;
  std::string title;
  std::string m;
  std::string date;
  std::string fparent;
  message_list_type replies;
};

// Reads the board file once under its shared lock. False when the file or
// its header row cannot be read. The found line goes out as soon as its row
// is seen, ahead of the page head.
bool read_message(long board, long msg_id, message_view* view) {
  std::string file_name;
  const bool named = board_file_name(board, &file_name);
  board_lock_guard lock(board, false);
  std::ifstream in;
  if (named) in.open(file_name, std::ios::binary);
  csv_reader::csv_row_type row;
  if (!in || !(in >> row)) return false;
  csv_reader::csv_row_map_type row_map;
  csv_reader::map_row(row, row_map);

  // A field that reads as msg_id holds its digits, so only rows whose bytes
  // hold them need their fields built. The digits say nothing for 0 (an
  // empty parent reads as 0) nor for the limits, which a longer number
  // saturates to; then every row is read.
  const bool sieve = msg_id != 0 && msg_id != LONG_MAX && msg_id != LONG_MIN;
  const csv_reader::needle_type digits(
      sieve ? std::to_string(msg_id < 0 ? -msg_id : msg_id) : std::string(), false);
  csv_reader::row_scanner scanner(in);
  csv_reader::row_parser parser;
  while (scanner.next_row_with(digits)) {
    if (!parser.parse(scanner.row(), row)) continue;
    if (parse_long(csv_reader::field(row, row_map, "id").c_str()) == msg_id) {
      std::cout << "<B>FOUND MESSAGE ID#:</B> " << msg_id << "<BR>\n";
      std::cout.flush();
      view->name = csv_reader::field(row, row_map, "author");
      view->title = csv_reader::field(row, row_map, "title");
      view->m = csv_reader::field(row, row_map, "message");
      view->date = csv_reader::field(row, row_map, "when");
      view->fparent = csv_reader::field(row, row_map, "parent");
      view->found = true;
      continue;
    }
    // An empty parent reads as 0 like any text without digits.
    if (parse_long(csv_reader::field(row, row_map, "parent").c_str()) == msg_id) {
      message reply;
      reply.id = parse_long(csv_reader::field(row, row_map, "id").c_str());
      reply.user = csv_reader::field(row, row_map, "author");
      reply.title = csv_reader::field(row, row_map, "title");
      reply.date = csv_reader::field(row, row_map, "when");
      view->replies.push_back(reply);
    }
  }
  in.close();
  lock.release();
  return true;
}

void print_found(long board, long msg_id, const message_view& view,
                 const std::string& path_enc) {
  const std::string board_text = std::to_string(board);
  put_line(
      "<HTML><HEAD><TITLE>Read Message</TITLE>"
      "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>");
  put_line("<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>");
  put_line("<BODY BGCOLOR=\"WHITE\">");
  put_line("<FONT FACE=\"Arial\">");
  print_header();
  put_line("<H2>Read Message</H2><BR><HR><BR>");
  put_line("<TABLE BORDER=\"1\">");
  if (!view.fparent.empty()) {
    put_line(std::string("<TR><TD COLSPAN=\"2\"><A HREF=\"") + CGI_URL +
             "function_code=3&id=" + board_text + "&msg_id=" + urlncode(view.fparent) +
             "\">parent message</A></TD></TR>");
  }
  put_line("<TR><TD><B>Name:</B></TD><TD>" + view.name + "</TD></TR>");
  put_line("<TR><TD><B>Title:</B></TD><TD>" + view.title + "</TD></TR>");
  put_line("<TR><TD><B>Date:</B></TD><TD>" + view.date + "</TD></TR>");
  put_line("<TR><TD COLSPAN=\"2\"><B>Message:</B></TD></TR>");
  put_line("<TR><TD COLSPAN=\"2\">" + view.m + "</TD></TR></TABLE>");

  if (!view.replies.empty()) {
    put_line("<BR><BR><H2>Replies:</H2>");
    put_line("<TABLE BORDER=\"1\">");
    put_line("<TR><TD><B>Title</B></TD><TD><B>Author</B></TD><TD><B>Date</B></TD></TR>");
    for (const message& reply : view.replies) {
      put_line(std::string("<TR><TD><A HREF=\"") + CGI_URL + "function_code=3&id=" +
               board_text + "&msg_id=" + std::to_string(reply.id) + "\">" + reply.title +
               "</A></TD><TD>" + reply.user + "</TD><TD>" + reply.date + "</TD></TR>");
    }
    put_line("</TABLE>");
  }

  put_line("<BR><HR><BR>");
  put_line(std::string("<A HREF=\"") + CGI_URL + "id=" + board_text +
           "&function_code=5&title=" + urlncode(view.title) + "&reply=" +
           std::to_string(msg_id) + "&path=" + path_enc + "\">reply</A> | <A HREF=\"" +
           CGI_URL + "id=" + board_text + "&function_code=2&path=" + path_enc +
           "\">back to message board</A> | <A HREF=\"" + CGI_URL +
           "function_code=1&path=" + path_enc + "\">back to tree</A>");
  print_footer();
  put_line("</FONT>");
  put_line("</BODY></HTML>");
}

void print_not_found(long board, const std::string& path_enc) {
  const std::string board_text = std::to_string(board);
  put_line(
      "<HTML><HEAD><TITLE>Error - Message Not Found</TITLE>"
      "<link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
      "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>");
  put_line("<BODY BGCOLOR=\"WHITE\">");
  put_line("<FONT FACE=\"Arial\" COLOR=\"red\">");
  print_header();
  put_line("<H2>Messae Not Found</H2>");
  put_line(std::string("<A HREF=\"") + CGI_URL + "id=" + board_text +
           "&function_code=2&path=" + path_enc +
           "\">back to message board</A> | <A HREF=\"" + CGI_URL +
           "function_code=1&path=" + path_enc + "\">back to tree</A>");
  print_footer();
  put_line("</FONT>");
  put_line("</BODY></HTML>");
}

}  // namespace

void show_message(form_type& form_data) {
  const char* id_field = form_data["id"];
  const char* msg_id_field = form_data["msg_id"];
  const long board = parse_long(id_field != nullptr ? id_field : "0");
  const long msg_id = parse_long(msg_id_field != nullptr ? msg_id_field : "0");

  message_view view;
  if (!read_message(board, msg_id, &view)) return;

  // The tree file is read with no board lock held.
  const std::string path_enc = urlncode(get_path(board));
  if (view.found) {
    print_found(board, msg_id, view, path_enc);
  } else {
    print_not_found(board, path_enc);
  }
}

}  // namespace message_board
