// The result pages of the two writers (post handler, sign-up handler) with
// their variable parts put in, byte for byte, and a whole-file row reader.
#ifndef TESTS_SUPPORT_EXPECTED_PAGES_H
#define TESTS_SUPPORT_EXPECTED_PAGES_H

#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "support/temp_dir.h"

namespace test_support {


// id_enc and path_enc are inserted as given, so callers pass them already encoded; path_enc
// appears in both the board link and the tree link.
inline std::string post_success_page(const std::string& id_enc, const std::string& path_enc) {
  return "<HTML><HEAD><TITLE>Post Message Form</TITLE><link rel=\"stylesheet\" "
         "href=\"/~tovir/style.css\"><SCRIPT LANGUAGE=\"JavaScript\" "
         "SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\">\n"
         "<H2>Thank you, for your post.</H2>\n"
         "<A HREF=\"/cgi/msg.exe?id=" + id_enc + "&function_code=2&path=" + path_enc +
         "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
         path_enc + "\">back to tree</A>\n"
         "</BODY></HTML>\n";
}

// The error lines go after the heading and are followed by one newline; the head lists the script
// before the stylesheet, unlike the success page, so the two heads cannot be shared.
inline std::string post_error_page(const std::string& errors) {
  return "<HTML><HEAD><TITLE>Post Message Form</TITLE><SCRIPT LANGUAGE=\"JavaScript\" "
         "SRC=\"/~tovir/lib/site.js\"></SCRIPT><link rel=\"stylesheet\" "
         "href=\"/~tovir/style.css\"></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\" COLOR=\"red\">\n"
         "<H2>Errors</H2><BR>" + errors + "\n"
         "</BODY></HTML>\n";
}

// The page ends with an extra empty line after the closing tags; tests compare whole bodies, so it
// must be kept.
inline std::string signup_done_page() {
  return "<HTML><HEAD><TITLE>Message Board - Signup - Done</TITLE><SCRIPT "
         "LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD><BR>\n"
         "<BODY BGCOLOR=\"WHITE\"><H2>Message Board - Signup - Done</H2><BR>\n"
         "Thank you for creating your account...<BR>\n"
         "</FONT></BODY></HTML>\n"
         "\n";
}

// The heading appears twice, and errors is the run of "...<BR>\n" lines the handler writes, in
// order, followed by one more newline.
inline std::string signup_error_page(const std::string& errors) {
  return "<HTML><HEAD><TITLE>Message Board - Signup - Error</TITLE><SCRIPT "
         "LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD><BR>\n"
         "<BODY BGCOLOR=\"WHITE\"><H2>Message Board - Signup - Error</H2><BR>\n"
         "<H2>Message Board - Signup - Error</H2><BR><FONT FACE=\"Arial\" COLOR=\"RED\">" +
         errors + "\n"
         "</FONT></BODY></HTML>\n"
         "\n";
}

// The search results page up to the result count: the head and the search
// form holding `qs_attr` (already form-encoded).
inline std::string search_results_head(const std::string& qs_attr) {
  // qs_attr is inserted into the VALUE attribute unchanged, so the caller supplies the exact
  // encoded text the page shows.
  return "<HTML><HEAD><TITLE>\n"
         "Message Board - Search - Results\n"
         "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
         "</HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\">\n"
         "<BR><HR><BR><BR><H2>Message Board - Search - Results</H2>\n"
         "<BR><HR><BR><BR>\n"
         "<FORM METHOD=\"GET\" ACTION=\"/cgi/msg.exe?\">\n"
         "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"7\">\n"
         "Search: <INPUT TYPE=\"TEXT\" NAME=\"qs\" SIZE=\"50\" VALUE=\"" + qs_attr +
         "\"><BR>\n"
         "<INPUT TYPE=SUBMIT VALUE=\"Search\"> * <INPUT TYPE=RESET><BR>\n"
         "</FORM>\n"
         "<BR><HR><BR><BR>\n";
}

// Every complete row of `file`, the header row included.
inline std::vector<csv_reader::csv_row_type> read_rows(const std::string& file) {
  using csv_reader::operator>>;
  // The whole file is read first; since read_file gives an empty string for a missing file, that
  // case yields no rows.
  std::istringstream in(read_file(file));
  std::vector<csv_reader::csv_row_type> rows;
  // One row object is reused; push_back stores a copy each time, and the loop stops at the first
  // row operator>> fails to read.
  csv_reader::csv_row_type row;
  while (in >> row) rows.push_back(row);
  return rows;
}

}  // namespace test_support

#endif
