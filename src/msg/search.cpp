#include "msg/search.h"

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "csv.h"
#include "csv_scan.h"
#include "msg/board_page.h"
#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/encode.h"
#include "msg/lock.h"
#include "msg/number.h"
#include "msg/page.h"
#include "msg/search_words.h"

namespace message_board {

using csv_reader::operator>>;

namespace {

const char STYLE_LINK[] = "<link rel=\"stylesheet\" href=\"/~tovir/style.css\">";
const char SCRIPT_TAG[] = "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>";
const char RULE[] = "<BR><HR><BR><BR>";
const char BUTTONS[] = "<INPUT TYPE=SUBMIT VALUE=\"Search\"> * <INPUT TYPE=RESET><BR>";

// The field at column `index`, or the empty text for a row too short for it.
std::string_view column(const csv_reader::csv_row_type& row, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= row.size()) return std::string_view();
  return row[index];
}

// The board file of a tree row: DATA_DIR + "message_board" + the row's id
// text as written (so id 04 reads message_board04.csv) + ".csv". False when
// the name cannot stand for a file in the data directory: a slash would
// leave it, a NUL byte would cut the name short, and names carrying a board
// number must fit MAX like every other.
bool board_file_from_text(const std::string& id_text, std::string* name) {
  if (id_text.find('/') != std::string::npos) return false;
  if (id_text.find('\0') != std::string::npos) return false;
  std::string full = data_file(("message_board" + id_text + ".csv").c_str());
  if (full.size() >= MAX) return false;
  *name = full;
  return true;
}

// Reads the board file `file_name` row by row and puts each message that
// matches `query` at the front of `results`, so a later row comes first.
// A file that cannot be opened or has no header row adds nothing.
// REQUIRES: caller holds the board's shared lock.
void search_board(long board, const std::string& file_name, word_query& query,
                  const csv_reader::needle_type& needle, message_list_type* results) {
  if (file_name.empty()) return;
  std::ifstream in(file_name.c_str(), std::ios::in | std::ios::binary);
  if (!in) return;
  csv_reader::csv_row_type row;
  if (!(in >> row)) return;
  csv_reader::csv_row_map_type row_map;
  csv_reader::map_row(row, row_map);
  // Looked up once per board; a column the header lacks reads column 0, as
  // the row map's inserting subscript gives.
  const int id_col = row_map["id"];
  const int title_col = row_map["title"];
  const int author_col = row_map["author"];
  const int message_col = row_map["message"];
  const int when_col = row_map["when"];
  // One row at a time, reusing `row`: the scan holds only the matches. A
  // message that holds a query word holds it in its row's bytes, so rows
  // without `needle` are stepped over unread.
  csv_reader::row_scanner scanner(in);
  csv_reader::row_parser parser;
  while (scanner.next_row_with(needle)) {
    if (!parser.parse(scanner.row(), row)) continue;
    // A blank line is no message.
    if (row.empty()) continue;
    std::string_view title = column(row, title_col);
    std::string_view author = column(row, author_col);
    if (!query.matches({title, author, column(row, message_col)})) continue;
    std::string id_text(column(row, id_col));
    if (id_text.empty()) id_text = "0";
    message record;
    record.board_id = board;
    record.id = parse_long(id_text.c_str());
    record.title = std::string(title);
    record.user = std::string(author);
    record.date = std::string(column(row, when_col));
    results->push_front(std::move(record));
  }
}

// Lines 1 to 14 of the results page: the head and the search form filled in
// with the search text, so the visitor can refine it.
void write_results_head(std::ostream& out, const char* qs) {
  out << "<HTML><HEAD><TITLE>\n";
  out << "Message Board - Search - Results\n";
  out << "</TITLE>" << STYLE_LINK << SCRIPT_TAG << "\n";
  out << "</HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  out.flush();
  print_header();
  out << "<FONT FACE=\"Arial\">\n";
  out << RULE << "<H2>Message Board - Search - Results</H2>\n";
  out << RULE << "\n";
  out << "<FORM METHOD=\"GET\" ACTION=\"" << CGI_URL2 << "\">\n";
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"7\">\n";
  out << "Search: <INPUT TYPE=\"TEXT\" NAME=\"qs\" SIZE=\"50\" VALUE=\"" << form_encode(qs)
      << "\"><BR>\n";
  out << BUTTONS << "\n";
  out << "</FORM>\n";
  out << RULE << "\n";
  out.flush();
}

void write_results(std::ostream& out, const message_list_type& results) {
  out << "<H2>result list size: <I>" << results.size() << "</I></H2>" << RULE << "\n";
  for (const message& m : results) {
    out << "<B>Message ID #:</B> " << m.id << "<BR>\n";
    out << "<B>Title:</B> <A HREF=\"" << CGI_URL << "function_code=3&id=" << m.board_id
        << "&msg_id=" << m.id << "\">" << m.title << "</A><BR>\n";
    out << "<B>Author:</B> " << m.user << "<BR>\n";
    out << "<B>Date:</B> " << m.date << "<BR><BR><BR>\n";
  }
  out << RULE << "\n";
  out << "<A HREF=\"" << CGI_URL << "function_code=1\">back to tree</A>\n";
  out.flush();
  print_footer();
  out << "</FONT></BODY></HTML>\n";
  out.flush();
}

}  // namespace

void show_search_form(form_type&) {
  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>\n";
  out << "Message Board - Search\n";
  out << "</TITLE>" << SCRIPT_TAG << "\n";
  out << STYLE_LINK << "</HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  out << "<FONT FACE=\"Arial\">\n";
  out.flush();
  print_header();
  out << RULE << "<H2>Message Board - Search</H2>\n";
  out << RULE << "\n";
  out << "<FORM METHOD=\"GET\" ACTION=\"" << CGI_URL2 << "\">\n";
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"7\">\n";
  out << "Search: <INPUT TYPE=\"TEXT\" NAME=\"qs\" SIZE=\"50\"><BR>\n";
  out << BUTTONS << "\n";
  out << "</FORM>\n";
  out << RULE << "\n";
  out << "<A HREF=\"" << CGI_URL << "function_code=1\">back to tree</A>\n";
  out.flush();
  print_footer();
  out << "</FONT></BODY></HTML>\n";
  out.flush();
}

void message_search(form_type& form_data) {
  std::ostream& out = std::cout;
  const char* qs = form_data["qs"];
  if (qs == nullptr) qs = "";

  write_results_head(out, qs);

  const string_list_type qs_list = split_words(qs);
  word_query query(qs_list);
  // Every query word must be in a matching message; the longest is likely
  // the rarest, so rows are sifted by it. No words: every row is read.
  std::string longest;
  for (const std::string& word : qs_list) {
    if (word.size() > longest.size()) longest = word;
  }
  const csv_reader::needle_type needle(longest, true);

  // The tree file is only ever read once it exists, so it takes no lock.
  std::ifstream tree(data_file("tree.csv").c_str(), std::ios::in | std::ios::binary);
  csv_reader::csv_row_type row;
  if (!tree || !(tree >> row)) return;
  csv_reader::csv_row_map_type row_map;
  csv_reader::map_row(row, row_map);
  const int id_col = row_map["id"];
  const int type_col = row_map["type"];

  message_list_type results;
  while (tree >> row) {
    std::string id_text(column(row, id_col));
    if (id_text.empty()) id_text = "0";
    if (!equal_nocase(column(row, type_col), "message board")) continue;
    long board = parse_long(id_text.c_str());
    std::string file_name;
    board_file_from_text(id_text, &file_name);
    // One board at a time under its own shared lock, taken before the file
    // is opened and released after it is closed: a post to this board waits
    // for the read, a post to another board does not. A failed lock is
    // reported into the page by the lock functions and the read goes on.
    board_lock_guard lock(board, false);
    search_board(board, file_name, query, needle, &results);
  }
  tree.close();

  write_results(out, results);
}

}  // namespace message_board
