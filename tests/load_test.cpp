// Load: sixteen posters, eight readers and four sign-ups at once, every
// request a real CGI process. Afterwards every accepted post is in its board
// file exactly once, every id drawn is accounted for, every row reads back
// whole, and every page a reader got was complete and well-formed.
// MSG_LOAD_SCALE scales the number of posts and sign-ups (e.g. 0.2 for a
// sanitizer build).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "msg/encode.h"
#include "reliability.h"

using namespace reliability;
using test_support::cgi_result;

namespace {

// Poster numbers run from 0 to POSTERS - 1. identify rejects any title whose poster number falls
// outside this range. Each poster signs up before the load starts, so its password is on file.
const int POSTERS = 16;
const int READERS = 8;
const int JOINERS = 4;
// Post k of poster w goes to BOARDS[(w + k) % 3]. board_index maps a board back to its slot, and
// that slot picks the line from DESCRIPTIONS. The two arrays must therefore list the boards in the
// same order.
const long BOARDS[] = {4, 5, 6};
const char* const DESCRIPTIONS[] = {"C software message board.", "C++ software message board.",
                                    "Java software message board."};
const char PATH[] = "/root/load";
// PATH_ENC is PATH with each '/' written as %2F. Board-page links are compared against this
// encoded form, so the two constants must change together.
const char PATH_ENC[] = "%2Froot%2Fload";
// Every worker gets the same deadline: posters, sign-up workers and readers alike.
const unsigned DEADLINE_SECONDS = 500;

std::string poster_user(int w) { return "poster" + std::to_string(w); }
// The sign-up before the load registers this password. run_poster sends "wrong" in its place for
// every post planned as refused.
std::string poster_password(int w) { return "pw-" + std::to_string(w) + "-Secret"; }
std::string poster_name(int w) { return "Poster " + std::to_string(w); }

// What poster w sends as its post k. Every tenth carries a wrong password
// and must be refused; the rest must be stored.
struct planned_post {
  long board;
  std::string title, message;
  bool refused;
};

// plan is a pure function of (w, k). The poster, every reader and the final file check all rebuild
// the same post from the two numbers without sharing any state. Example: w = 2, k = 3 goes to
// BOARDS[5 % 3] = 6, is refused because 3 % 10 == 3, and its message ends with 111 'x' characters
// (3 * 37). The title carries <, & and quotes, so every check compares against its shown form.
planned_post plan(int w, int k) {
  planned_post p;
  p.board = BOARDS[(w + k) % 3];
  p.title = "load p" + std::to_string(w) + " n" + std::to_string(k) + " <i>&\"q\"";
  p.message = "p" + std::to_string(w) + " n" + std::to_string(k) +
              ", \"quoted\"\r\nline <b>&amp;</b> " + std::string((k * 37) % 1500, 'x');
  // With 50 posts per poster, k = 3, 13, 23, 33 and 43 are refused. That makes five refusals per
  // poster, or 80 in all.
  p.refused = k % 10 == 3;
  return p;
}

// The poster and post number of a title as a page or the file shows it;
// false when it is not one of the planned titles, whole.
bool identify(const std::string& shown_title, int posts, int* w, int* k) {
  // Both numbers must parse, otherwise the title is rejected. Parsing alone is not enough, though.
  // The final comparison against the whole planned title also catches a title that starts
  // correctly but was cut or altered.
  if (std::sscanf(shown_title.c_str(), "load p%d n%d ", w, k) != 2) return false;
  // This range check runs before plan is called. A title such as "load p99 n0" is therefore
  // refused instead of being planned for a poster that never ran.
  if (*w < 0 || *w >= POSTERS || *k < 0 || *k >= posts) return false;
  return shown_title == shown(plan(*w, *k).title);
}

// Returns -1 for a board that is not in BOARDS. check_board_page uses the result as an index into
// DESCRIPTIONS, so only the listed boards may be passed to it.
int board_index(long board) {
  for (int i = 0; i < 3; ++i) {
    if (BOARDS[i] == board) return i;
  }
  return -1;
}

// Splits on '\n' and reports whether the text ended with one. "a\nb\n" gives {"a", "b"} with the
// flag true. "a\nb" gives the same lines with the flag false, which marks a page cut mid-line. An
// empty page gives no lines and true.
std::vector<std::string> split_lines(const std::string& page, bool* ends_with_line_feed) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(page.substr(start));
      *ends_with_line_feed = false;
      return lines;
    }
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  *ends_with_line_feed = true;
  return lines;
}

// Advances *at only when the literal matches exactly at that position. Chained calls therefore
// walk a line piece by piece and stop at the first mismatch.
bool take(const std::string& line, size_t* at, const std::string& literal) {
  if (line.compare(*at, literal.size(), literal) != 0) return false;
  *at += literal.size();
  return true;
}

// Reads unsigned decimal digits only. At position 0 of "12ab" it yields 12 and leaves *at at 2. If
// no digit is present it returns false and *at is unchanged.
bool take_number(const std::string& line, size_t* at, long* value) {
  size_t start = *at;
  while (*at < line.size() && std::isdigit(static_cast<unsigned char>(line[*at]))) ++*at;
  if (*at == start) return false;
  *value = atol_reading(line.substr(start, *at - start));
  return true;
}

// Text up to `end`, which must follow.
bool take_until(const std::string& line, size_t* at, const std::string& end, std::string* text) {
  size_t found = line.find(end, *at);
  if (found == std::string::npos) return false;
  *text = line.substr(*at, found - *at);
  *at = found + end.size();
  return true;
}

// Checks one listed message (board page or search result): a planned,
// accepted post of that board, with its author and a well-formed date.
std::string check_listed(long board, long id, const std::string& title, const std::string& user,
                         const std::string& date, int posts) {
  int w, k;
  if (!identify(title, posts, &w, &k)) return "unknown or cut title: " + title;
  const planned_post p = plan(w, k);
  if (p.refused) return "a refused post is listed: " + title;
  if (p.board != board) return "post listed on the wrong board: " + title;
  if (user != poster_name(w)) return "wrong author " + user;
  if (!is_when(date)) return "bad date " + date;
  if (id < 100) return "bad id " + std::to_string(id);
  return "";
}

// Checks the page strictly, line by line: a fixed head, zero to ten rows, "</TABLE>", optional
// page navigation, a fixed tail, and nothing after it. Only then is the whole page passed to
// markup_problem. An empty result means the page is good.
std::string check_board_page(const std::string& page, long board, int posts) {
  bool whole = false;
  std::vector<std::string> lines = split_lines(page, &whole);
  if (!whole) return "page does not end with a line end";
  const std::string head[] = {
      std::string("<HTML><HEAD><TITLE>") + PATH +
          "</TITLE><SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
          "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>",
      "<BODY BGCOLOR=\"white\">",
      "<FONT FACE=\"Arial\">",
      std::string("<B>PATH:</B> ") + PATH + "<BR><BR>",
      std::string("<B>MESSAGE:</B> ") + DESCRIPTIONS[board_index(board)] + "<BR><BR>",
      "<TABLE BORDER=\"1\">",
      "<TR><TD><B>User</B></TD><TD><B>Title</B></TD><TD><B>Date</B></TD></TR>"};
  size_t n = 0;
  for (const std::string& expected : head) {
    if (n >= lines.size() || lines[n] != expected) return "head line " + std::to_string(n);
    ++n;
  }
  int rows = 0;
  const std::string link = "</TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=" +
                           std::to_string(board) + "&msg_id=";
  // Rows are consumed while each line starts with "<TR><TD>". Each row must read as user, link,
  // numeric id, title and date, with nothing left over (at == line.size()).
  for (; n < lines.size() && lines[n].compare(0, 8, "<TR><TD>") == 0; ++n, ++rows) {
    const std::string& line = lines[n];
    size_t at = 8;
    std::string user, title, date;
    long id = 0;
    if (!take_until(line, &at, link, &user) || !take_number(line, &at, &id) ||
        !take(line, &at, "\">") || !take_until(line, &at, "</A></TD><TD>", &title) ||
        !take_until(line, &at, "</TD></TR>", &date) || at != line.size()) {
      return "malformed row line: " + line;
    }
    std::string problem = check_listed(board, id, title, user, date, posts);
    if (!problem.empty()) return problem;
  }
  if (rows > 10) return "more than ten rows";
  if (n >= lines.size() || lines[n++] != "</TABLE>") return "no </TABLE>";
  // The page navigation, when the board has more than ten rows.
  if (n < lines.size() && lines[n].compare(0, 23, "<BR><BR><B>Page : </B> ") == 0) {
    const std::string page_link = std::string("<A HREF=\"/cgi/msg.exe?function_code=2&path=") +
                                  PATH_ENC + "&id=" + std::to_string(board) + "&skip=";
    for (long page_number = 1; n < lines.size(); ++n, ++page_number) {
      const std::string& line = lines[n];
      size_t at = 0;
      if (!take(line, &at, page_number == 1 ? "<BR><BR><B>Page : </B> " : " | ")) break;
      long skip = 0, number = 0;
      if (take(line, &at, page_link)) {
        if (!take_number(line, &at, &skip) || !take(line, &at, "\">") ||
            !take_number(line, &at, &number) || !take(line, &at, "</A>")) {
          return "malformed page link: " + line;
        }
      } else if (!take_number(line, &at, &number)) {
        return "malformed page number: " + line;
      }
      if (number != page_number || at != line.size()) return "page numbers: " + line;
    }
    if (n >= lines.size() || lines[n++] != "<BR><BR>") return "navigation not closed";
  }
  const std::string tail[] = {
      "<BR><A HREF=\"/cgi/msg.exe?id=" + std::to_string(board) + "&function_code=5&path=" +
          PATH_ENC + "\">post message</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
          PATH_ENC + "\">back to tree</A>",
      "</FONT></BODY></HTML>"};
  for (const std::string& expected : tail) {
    if (n >= lines.size() || lines[n] != expected) return "tail line " + std::to_string(n);
    ++n;
  }
  // Any line after the tail means the page went on past its end.
  if (n != lines.size()) return "lines after the end of the page";
  return markup_problem(page);
}

// Boards 5 and 4 get their own paths. Any other board, including 6, gets the Java path.
std::string board_path_enc(long board) {
  return message_board::urlncode(std::string("/root/software/") +
                                 (board == 4 ? "C" : board == 5 ? "C++" : "Java"));
}

// Builds the exact message page expected for post (w, k). The date is not predictable, so it is
// taken from the page being checked. check_message_page compares the whole page against this byte
// for byte.
std::string found_page(long board, long id, const planned_post& p, int w,
                       const std::string& date) {
  const std::string b = std::to_string(board), path_enc = board_path_enc(board);
  return "<B>FOUND MESSAGE ID#:</B> " + std::to_string(id) + "<BR>\n"
         "<HTML><HEAD><TITLE>Read Message</TITLE><SCRIPT LANGUAGE=\"JavaScript\" "
         "SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\">\n"
         "<H2>Read Message</H2><BR><HR><BR>\n"
         "<TABLE BORDER=\"1\">\n"
         "<TR><TD><B>Name:</B></TD><TD>" + poster_name(w) + "</TD></TR>\n"
         "<TR><TD><B>Title:</B></TD><TD>" + shown(p.title) + "</TD></TR>\n"
         "<TR><TD><B>Date:</B></TD><TD>" + date + "</TD></TR>\n"
         "<TR><TD COLSPAN=\"2\"><B>Message:</B></TD></TR>\n"
         "<TR><TD COLSPAN=\"2\">" + shown(p.message) + "</TD></TR></TABLE>\n"
         "<BR><HR><BR>\n"
         "<A HREF=\"/cgi/msg.exe?id=" + b + "&function_code=5&title=" +
         message_board::urlncode(shown(p.title)) + "&reply=" + std::to_string(id) + "&path=" +
         path_enc + "\">reply</A> | <A HREF=\"/cgi/msg.exe?id=" + b +
         "&function_code=2&path=" + path_enc +
         "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
         path_enc + "\">back to tree</A>\n"
         "</FONT>\n"
         "</BODY></HTML>\n";
}

// The page expected when the id is not on that board. Ids come from one counter shared by all
// boards, and refused posts draw ids too, so a randomly drawn id often lands here.
std::string not_found_page(long board) {
  const std::string b = std::to_string(board), path_enc = board_path_enc(board);
  return "<HTML><HEAD><TITLE>Error - Message Not Found</TITLE><link rel=\"stylesheet\" "
         "href=\"/~tovir/style.css\"><SCRIPT LANGUAGE=\"JavaScript\" "
         "SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\" COLOR=\"red\">\n"
         "<H2>Messae Not Found</H2>\n"
         "<A HREF=\"/cgi/msg.exe?id=" + b + "&function_code=2&path=" + path_enc +
         "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
         path_enc + "\">back to tree</A>\n"
         "</FONT>\n"
         "</BODY></HTML>\n";
}

// Three answers are accepted: an empty page, the not-found page, or the found page for exactly
// this id. Anything else is reported.
std::string check_message_page(const std::string& page, long board, long id, int posts) {
  // A board nobody has posted to or shown yet has no file: no page at all.
  if (page.empty()) return "";
  if (page == not_found_page(board)) return "";
  const std::string found = "<B>FOUND MESSAGE ID#:</B> " + std::to_string(id) + "<BR>\n";
  if (page.compare(0, found.size(), found) != 0) return "neither found nor not found";
  const std::string title_start = "<TR><TD><B>Title:</B></TD><TD>";
  const std::string date_start = "<TR><TD><B>Date:</B></TD><TD>";
  size_t t = page.find(title_start), d = page.find(date_start);
  if (t == std::string::npos || d == std::string::npos) return "no title or date line";
  std::string title = page.substr(t + title_start.size(),
                                  page.find("</TD></TR>\n", t) - t - title_start.size());
  // Exactly 19 characters are taken. A date of another length either fails is_when or fails the
  // full-page comparison below.
  std::string date = page.substr(d + date_start.size(), 19);
  int w, k;
  if (!identify(title, posts, &w, &k)) return "unknown or cut title: " + title;
  const planned_post p = plan(w, k);
  if (p.refused || p.board != board) return "message on the wrong board or refused: " + title;
  if (!is_when(date)) return "bad date " + date;
  if (page != found_page(board, id, p, w, date)) return "message page not as posted";
  return markup_problem(page);
}

// After the fixed head, the page must hold one count line, four lines per result and three closing
// lines. A count of 2 therefore needs 1 + 8 + 3 = 12 lines, which is count * 4 + 4.
std::string check_search_page(const std::string& page, int w, int posts) {
  const std::string qs = "p" + std::to_string(w);
  const std::string head = search_results_head(qs);
  if (page.compare(0, head.size(), head) != 0) return "search head";
  bool whole = false;
  std::vector<std::string> lines = split_lines(page.substr(head.size()), &whole);
  // Requiring at least four lines also keeps lines.size() - 3 below from pointing before the count
  // line.
  if (!whole || lines.size() < 4) return "search page cut short";
  size_t at = 0;
  long count = 0;
  if (!take(lines[0], &at, "<H2>result list size: <I>") || !take_number(lines[0], &at, &count) ||
      !take(lines[0], &at, "</I></H2><BR><HR><BR><BR>") || at != lines[0].size()) {
    return "result count line: " + lines[0];
  }
  if (lines.size() != static_cast<size_t>(count) * 4 + 4) return "result count does not match";
  for (long r = 0; r < count; ++r) {
    const std::string* l = &lines[1 + r * 4];
    long id = 0, id2 = 0, board = 0;
    std::string title, user, date;
    size_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    // Each result must have matching ids in its id line and its link. The board is read from the
    // link and passed to check_listed, so a result on the wrong board is caught there.
    if (!take(l[0], &a0, "<B>Message ID #:</B> ") || !take_number(l[0], &a0, &id) ||
        !take(l[0], &a0, "<BR>") || a0 != l[0].size() ||
        !take(l[1], &a1, "<B>Title:</B> <A HREF=\"/cgi/msg.exe?function_code=3&id=") ||
        !take_number(l[1], &a1, &board) || !take(l[1], &a1, "&msg_id=") ||
        !take_number(l[1], &a1, &id2) || !take(l[1], &a1, "\">") ||
        !take_until(l[1], &a1, "</A><BR>", &title) || a1 != l[1].size() ||
        !take(l[2], &a2, "<B>Author:</B> ") || !take_until(l[2], &a2, "<BR>", &user) ||
        a2 != l[2].size() || !take(l[3], &a3, "<B>Date:</B> ") ||
        !take_until(l[3], &a3, "<BR><BR><BR>", &date) || a3 != l[3].size() || id != id2) {
      return "malformed result " + std::to_string(r);
    }
    std::string problem = check_listed(board, id, title, user, date, posts);
    if (!problem.empty()) return problem;
    // Beyond being a valid post, every result must come from the poster the search asked for.
    if (user != poster_name(w)) return "result of another poster: " + title;
  }
  const size_t end = lines.size() - 3;
  if (lines[end] != "<BR><HR><BR><BR>" ||
      lines[end + 1] != "<A HREF=\"/cgi/msg.exe?function_code=1\">back to tree</A>" ||
      lines[end + 2] != "</FONT></BODY></HTML>") {
    return "search page end";
  }
  return markup_problem(page);
}

// A request process that did not end by itself with status 0 and the header.
std::string not_clean(const cgi_result& res) {
  if (res.signal != 0) return "ended by signal " + std::to_string(res.signal);
  if (res.status != 0) return "exit status " + std::to_string(res.status);
  if (res.out.compare(0, std::strlen(test_support::HTTP_HEADER), test_support::HTTP_HEADER) != 0) {
    return "no HTTP header";
  }
  return "";
}

long read_counter(const sandbox& box) {
  return atol_reading(box.read("id.dat"));
}

// One reader: fetches random board, message and search pages until the
// stop file appears, checking each; logs "page <kind>" or "bad <kind> ...".
void run_reader(const sandbox& box, int r, int posts, std::ostream& log) {
  std::mt19937 random(1000 + r);
  const std::string stop = box.root() + "/stop";
  while (!test_support::file_exists(stop)) {
    const long board = BOARDS[random() % 3];
    const int kind = random() % 3;
    std::string problem, name;
    if (kind == 0) {
      name = "board";
      fields_type fields = {{"function_code", "2"}, {"path", PATH}, {"id", std::to_string(board)}};
      // Newest page, a deeper page, or a skip beyond the end.
      const int choice = random() % 4;
      // A deeper page skips 10 to 309 rows. Choices 0 and 3 add no skip and ask for the newest
      // page.
      if (choice == 1) fields.push_back({"skip", std::to_string(10 + random() % 300)});
      if (choice == 2) fields.push_back({"skip", "100000"});
      cgi_result res = get(box, fields);
      problem = not_clean(res);
      if (problem.empty()) problem = check_board_page(page_of(res), board, posts);
    } else if (kind == 1) {
      name = "message";
      const long top = read_counter(box);
      // The counter is read live while posters write. With top = 250 the id lies in 100..249. The
      // id may belong to another board, a refused post or a row still being written, which is why
      // empty and not-found pages are accepted.
      const long id = top > 100 ? 100 + static_cast<long>(random() % (top - 100)) : 100;
      cgi_result res = get(box, {{"function_code", "3"},
                                 {"id", std::to_string(board)},
                                 {"msg_id", std::to_string(id)}});
      problem = not_clean(res);
      if (problem.empty()) problem = check_message_page(page_of(res), board, id, posts);
    } else {
      name = "search";
      const int w = random() % POSTERS;
      cgi_result res = get(box, {{"function_code", "7"}, {"qs", "p" + std::to_string(w)}});
      problem = not_clean(res);
      if (problem.empty()) problem = check_search_page(page_of(res), w, posts);
    }
    if (problem.empty()) {
      log << "page " << name << "\n";
    } else {
      log << "bad " << name << " " << problem << "\n";
    }
  }
}

// Sends the posts one after another. Each is logged as accepted or refused only when the status is
// 0 and the page matches the expected page exactly. Anything else is logged as bad, with the first
// 400 bytes of output.
void run_poster(const sandbox& box, int w, int posts, std::ostream& log) {
  for (int k = 0; k < posts; ++k) {
    const planned_post p = plan(w, k);
    cgi_result res = post(box, {{"function_code", "4"},
                                {"title", p.title},
                                {"username", poster_user(w)},
                                {"password", p.refused ? "wrong" : poster_password(w)},
                                {"message", p.message},
                                {"path", PATH},
                                {"id", std::to_string(p.board)}});
    const std::string page = page_of(res);
    if (res.status == 0 && !p.refused && page == post_success_page(std::to_string(p.board), PATH_ENC)) {
      log << "accepted " << w << " " << k << "\n";
    } else if (res.status == 0 && p.refused &&
               page == post_error_page("Bad password username.<BR>\n")) {
      log << "refused " << w << " " << k << "\n";
    } else {
      log << "bad post " << w << " " << k << ": " << res.out.substr(0, 400) << "\n";
    }
  }
}

std::string joiner_user(int s, int j) {
  return "joiner" + std::to_string(s) + "-" + std::to_string(j);
}

// The display name holds a quote and a comma. After the loop, the worker tries its own first user
// name again. It expects the taken-name error page, and the account count later shows that nothing
// was stored.
void run_joiner(const sandbox& box, int s, int count, std::ostream& log) {
  for (int j = 0; j < count; ++j) {
    cgi_result res = post(box, {{"function_code", "9"},
                                {"name", "Joiner \"" + std::to_string(s) + "," + std::to_string(j) + "\""},
                                {"username", joiner_user(s, j)},
                                {"password", "pw" + std::to_string(j)},
                                {"password2", "pw" + std::to_string(j)},
                                {"email", joiner_user(s, j) + "@example.com"}});
    if (res.status == 0 && page_of(res) == signup_done_page()) {
      log << "joined " << s << " " << j << "\n";
    } else {
      log << "bad signup " << s << " " << j << ": " << res.out.substr(0, 400) << "\n";
    }
  }
  // The same user name again is refused and stores nothing.
  cgi_result res = post(box, {{"function_code", "9"}, {"name", "Again"},
                              {"username", joiner_user(s, 0)}, {"password", "x"},
                              {"password2", "x"}, {"email", "again@example.com"}});
  if (res.status == 0 &&
      page_of(res) == signup_error_page("That user name is already taken.<BR>\n")) {
    log << "duplicate " << s << "\n";
  } else {
    log << "bad duplicate " << s << ": " << res.out.substr(0, 400) << "\n";
  }
}

// Blank lines are dropped so they are not counted as bad log lines.
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Posters sign up one by one before the load. Then the counter is recorded, writers and readers
// start together, and the writers are waited for and timed. The stop file ends the readers. After
// that the test checks the logs, every board file and the account file, and records figures.
TEST(Load, ConcurrentPostersReadersAndSignUpsLoseNothing) {
  const int posts = scaled(50, 4);
  const int joins = scaled(5, 1);
  figures fig("load");
  sandbox box;
  box.write("tree.csv", TREE_FILE);
  for (int w = 0; w < POSTERS; ++w) {
    cgi_result res = post(box, {{"function_code", "9"}, {"name", poster_name(w)},
                                {"username", poster_user(w)}, {"password", poster_password(w)},
                                {"password2", poster_password(w)},
                                {"email", poster_user(w) + "@example.com"}});
    ASSERT_EQ(page_of(res), signup_done_page());
  }
  // Ids drawn during the load must lie in [first_id, final_id). When id.dat does not exist yet,
  // the test takes 100 as the start.
  const long first_id = test_support::file_exists(box.data_file("id.dat")) ? read_counter(box) : 100;

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<worker>> writers, readers;
  for (int w = 0; w < POSTERS; ++w) {
    writers.emplace_back(new worker(box.root() + "/poster" + std::to_string(w) + ".log",
                                    deadline(DEADLINE_SECONDS),
                                    [&box, w, posts](std::ostream& log) { run_poster(box, w, posts, log); }));
  }
  for (int s = 0; s < JOINERS; ++s) {
    writers.emplace_back(new worker(box.root() + "/joiner" + std::to_string(s) + ".log",
                                    deadline(DEADLINE_SECONDS),
                                    [&box, s, joins](std::ostream& log) { run_joiner(box, s, joins, log); }));
  }
  for (int r = 0; r < READERS; ++r) {
    readers.emplace_back(new worker(box.root() + "/reader" + std::to_string(r) + ".log",
                                    deadline(DEADLINE_SECONDS),
                                    [&box, r, posts](std::ostream& log) { run_reader(box, r, posts, log); }));
  }
  std::string all_logs;
  bool workers_ok = true;
  for (auto& wk : writers) {
    std::string log;
    // wait is called before `&& workers_ok`. Every worker is therefore still waited for, and its
    // log collected, after an earlier failure.
    workers_ok = wk->wait(&log) && workers_ok;
    all_logs += log;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The stop file is written only after all writers have finished, so readers keep checking pages
  // for the whole write phase. The measured seconds cover only that phase.
  test_support::write_file(box.root() + "/stop", "");
  for (auto& wk : readers) {
    std::string log;
    workers_ok = wk->wait(&log) && workers_ok;
    all_logs += log;
  }
  EXPECT_TRUE(workers_ok);

  // What the workers saw.
  std::set<std::pair<int, int>> accepted;
  std::set<int> joined_ok;
  long refused = 0, bad = 0, duplicates = 0;
  std::map<std::string, long> pages;
  // Any line matching none of the patterns counts as bad and is reported, including every "bad
  // ..." line. Joined workers are keyed as a * 1000 + b. "%15s" fits kind's 16 bytes.
  for (const std::string& line : log_lines(all_logs)) {
    int a = 0, b = 0;
    char kind[16] = "";
    if (std::sscanf(line.c_str(), "accepted %d %d", &a, &b) == 2) {
      accepted.insert({a, b});
    } else if (std::sscanf(line.c_str(), "refused %d %d", &a, &b) == 2) {
      ++refused;
    } else if (std::sscanf(line.c_str(), "joined %d %d", &a, &b) == 2) {
      joined_ok.insert(a * 1000 + b);
    } else if (std::sscanf(line.c_str(), "duplicate %d", &a) == 1) {
      ++duplicates;
    } else if (std::sscanf(line.c_str(), "page %15s", kind) == 1) {
      ++pages[kind];
    } else {
      ++bad;
      ADD_FAILURE() << line.substr(0, 2000);
    }
  }
  EXPECT_EQ(bad, 0);
  // Each planned post is logged in exactly one way, so a bad post lowers this sum. With 50 posts
  // the sum must be 16 * 50 = 800.
  EXPECT_EQ(accepted.size() + refused, static_cast<size_t>(POSTERS * posts));
  EXPECT_EQ(joined_ok.size(), static_cast<size_t>(JOINERS * joins));
  EXPECT_EQ(duplicates, JOINERS);

  // Every accepted post stored exactly once, on its board, whole; no refused
  // post stored; ids distinct and every id drawn accounted for.
  std::map<std::pair<int, int>, int> stored;
  std::set<long> ids;
  long rows = 0, duplicate_ids = 0;
  const long final_id = read_counter(box);
  // id.dat must hold the number and a newline, with nothing else.
  EXPECT_EQ(box.read("id.dat"), std::to_string(final_id) + "\n");
  for (long board : BOARDS) {
    csv_file file = read_board(box, board);
    ASSERT_EQ(file.error, "") << "board " << board;
    EXPECT_EQ(file.torn_bytes, 0u) << "board " << board;
    // Row fields are read as id, title, author, message, an empty field and the date. An unknown
    // title stops the test, since plan could not be called for it.
    for (const auto& row : file.rows) {
      ++rows;
      int w, k;
      ASSERT_TRUE(identify(row[1], posts, &w, &k)) << quote_row(row);
      const planned_post p = plan(w, k);
      EXPECT_EQ(p.board, board) << quote_row(row);
      EXPECT_EQ(row[2], poster_name(w));
      EXPECT_EQ(row[3], shown(p.message));
      EXPECT_EQ(row[4], "");
      EXPECT_TRUE(is_when(row[5])) << row[5];
      ++stored[{w, k}];
      const long id = atol_reading(row[0]);
      // The id text must be in plain decimal form. "0105" reads as 105 but fails this check.
      EXPECT_EQ(row[0], std::to_string(id));
      EXPECT_GE(id, first_id);
      EXPECT_LT(id, final_id);
      if (!ids.insert(id).second) ++duplicate_ids;
    }
  }
  long lost = 0;
  for (const auto& key : accepted) {
    if (stored[key] != 1) ++lost;
    // operator[] inserts a zero entry for an accepted post that was never stored. The loop below
    // then visits that key, but it passes there because the key came from accepted.
    EXPECT_EQ(stored[key], 1) << "post " << key.first << " " << key.second;
  }
  for (const auto& kv : stored) {
    EXPECT_TRUE(accepted.count(kv.first)) << "stored but not accepted: " << kv.first.first
                                          << " " << kv.first.second;
  }
  EXPECT_EQ(duplicate_ids, 0);
  // Each id drawn is either a stored row or a refused post. Example: first_id = 100, with 720 rows
  // and 80 refusals, means the counter must end at 900.
  EXPECT_EQ(static_cast<long>(ids.size()) + refused, final_id - first_id);

  csv_file accounts = read_accounts(box);
  ASSERT_EQ(accounts.error, "");
  EXPECT_EQ(accounts.torn_bytes, 0u);
  std::map<std::string, int> users;
  for (const auto& row : accounts.rows) {
    ++users[row[0]];
    EXPECT_EQ(row[1].compare(0, 3, "$y$"), 0) << row[0];
  }
  // Posters and joiners only: 16 + 4 * 5 = 36 rows. The duplicate sign-up attempts added none.
  EXPECT_EQ(accounts.rows.size(), static_cast<size_t>(POSTERS + JOINERS * joins));
  for (int s = 0; s < JOINERS; ++s) {
    for (int j = 0; j < joins; ++j) EXPECT_EQ(users[joiner_user(s, j)], 1);
  }

  fig.set("posters", POSTERS);
  fig.set("posts_per_poster", posts);
  fig.set("boards", 3);
  fig.set("readers", READERS);
  fig.set("signup_workers", JOINERS);
  fig.set("posts_accepted", accepted.size());
  fig.set("posts_refused", refused);
  fig.set("ids_drawn", final_id - first_id);
  fig.set("rows_stored", rows);
  fig.set("signups", joined_ok.size());
  fig.set("pages_board", pages["board"]);
  fig.set("pages_message", pages["message"]);
  fig.set("pages_search", pages["search"]);
  fig.set("bad_pages", bad);
  fig.set("rows_lost", lost);
  fig.set("seconds", static_cast<long>(seconds + 0.5));
  // The rate counts every planned post, refused ones included, over the writer phase only.
  fig.set("posts_per_second", static_cast<long>(POSTERS * posts / seconds + 0.5));
}

}  // namespace
