// Black-box: the search form (function code 6) and the search results
// (code 7) over a data directory of a few boards, compared byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cgi_run.h"
#include "support/expected_pages.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

std::string search_results_head_with_header(const std::string& qs_attr) {
  return std::string(HTTP_HEADER) + search_results_head(qs_attr);
}

// One stored message row: the board number its links carry, and the fields
// as they stand in the file (already encoded, as the post handler stores).
struct stored_row {
  long board;
  long id;
  const char* title;
  const char* author;
  const char* text;
  const char* when;
};

const stored_row ALPHA[] = {
    {2, 100, "Hello there", "Ann Lee", "the WORLD is big", "01/02/2024 10:00:00"},
    {2, 101, "hello only", "Bob", "nothing else, hello", "01/03/2024 11:00:00"},
    {2, 102, "hell", "Ann Lee", "e-mail me: 42 or 100%", "01/04/2024 12:00:00"},
    {2, 103, "first &amp; last", "Carl", "first\\nsecond &lt;tag>", "01/05/2024 13:00:00"},
};
// Listed in the tree with id 04: read from message_board04.csv, linked as 4.
const stored_row BETA[] = {
    {4, 200, "C++ tips", "Bob", "use it wisely", "02/01/2024 09:00:00"},
    {4, 201, "World \"news\"", "Ann Lee", "HELLO from the world", "02/02/2024 09:30:00"},
};

std::string quote(const std::string& field) {
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + quote(fields[i]);
  return line + "\n";
}

const char BOARD_HEADER[] = "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";

std::string board_file(const stored_row* rows, size_t n, const std::string& between = "") {
  std::string content = BOARD_HEADER;
  for (size_t i = 0; i < n; ++i) {
    if (i == 1) content += between;
    content += csv_line({std::to_string(rows[i].id), rows[i].title, rows[i].author,
                         rows[i].text, "", rows[i].when});
  }
  return content;
}

const char TREE[] =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"2\",\"1\",\"message board\",\"Alpha\",\"/root/Alpha\",\"Alpha board.\"\n"
    "\"3\",\"1\",\"node\",\"folder\",\"/folder\",\"\"\n"
    "\"5\",\"1\",\"message board\",\"Gone\",\"/root/Gone\",\"Never posted.\"\n"
    "\"6\",\"1\",\"message board\",\"Empty\",\"/root/Empty\",\"Empty file.\"\n"
    "\"04\",\"1\",\"Message Board\",\"Beta\",\"/root/Beta\",\"Beta board.\"\n";

// A data directory (the test's own directory) holding the tree above: Alpha
// (2) with a blank line among its rows, a folder (3) that has a board file of
// its own, Gone (5) without a file, Empty (6) with an empty file, and Beta
// (04). message_board4.csv holds a decoy that only a reader of the wrong
// file would find.
void write_fixture(const temp_dir& dir, const std::string& data_dir) {
  write_config(dir.path(), data_dir);
  write_file(dir.file("tree.csv"), TREE);
  write_file(dir.file("message_board2.csv"), board_file(ALPHA, 4, "\n"));
  write_file(dir.file("message_board04.csv"), board_file(BETA, 2));
  write_file(dir.file("message_board6.csv"), "");
  const stored_row decoy[] = {
      {4, 400, "hello world decoy", "Eve", "hello world", "03/01/2024 00:00:00"}};
  write_file(dir.file("message_board4.csv"), board_file(decoy, 1));
  const stored_row folder[] = {
      {3, 300, "hello world folder", "Eve", "hello world", "03/02/2024 00:00:00"}};
  write_file(dir.file("message_board3.csv"), board_file(folder, 1));
}

const stored_row* find_row(long id) {
  for (const stored_row& r : ALPHA) if (r.id == id) return &r;
  for (const stored_row& r : BETA) if (r.id == id) return &r;
  return nullptr;
}

// The results part of the page for the listed ids, in the order given.
std::string results_body(const std::vector<long>& ids) {
  std::string page = "<H2>result list size: <I>" + std::to_string(ids.size()) +
                     "</I></H2><BR><HR><BR><BR>\n";
  for (long id : ids) {
    const stored_row* r = find_row(id);
    if (r == nullptr) {
      ADD_FAILURE() << "no fixture row " << id;
      continue;
    }
    std::string msg_id = std::to_string(r->id);
    page += "<B>Message ID #:</B> " + msg_id + "<BR>\n";
    page += "<B>Title:</B> <A HREF=\"/cgi/msg.exe?function_code=3&id=" +
            std::to_string(r->board) + "&msg_id=" + msg_id + "\">" + r->title + "</A><BR>\n";
    page += std::string("<B>Author:</B> ") + r->author + "<BR>\n";
    page += std::string("<B>Date:</B> ") + r->when + "<BR><BR><BR>\n";
  }
  return page +
         "<BR><HR><BR><BR>\n"
         "<A HREF=\"/cgi/msg.exe?function_code=1\">back to tree</A>\n"
         "</FONT></BODY></HTML>\n";
}

const std::vector<long> ALL = {201, 200, 103, 102, 101, 100};

}  // namespace

TEST(SearchForm, PageIgnoresEveryField) {
  temp_dir dir;
  write_config(dir.path(), dir.path() + "/");
  const std::string expected =
      std::string(HTTP_HEADER) +
      "<HTML><HEAD><TITLE>\n"
      "Message Board - Search\n"
      "</TITLE><SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
      "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n"
      "<BODY BGCOLOR=\"WHITE\">\n"
      "<FONT FACE=\"Arial\">\n"
      "<BR><HR><BR><BR><H2>Message Board - Search</H2>\n"
      "<BR><HR><BR><BR>\n"
      "<FORM METHOD=\"GET\" ACTION=\"/cgi/msg.exe?\">\n"
      "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"7\">\n"
      "Search: <INPUT TYPE=\"TEXT\" NAME=\"qs\" SIZE=\"50\"><BR>\n"
      "<INPUT TYPE=SUBMIT VALUE=\"Search\"> * <INPUT TYPE=RESET><BR>\n"
      "</FORM>\n"
      "<BR><HR><BR><BR>\n"
      "<A HREF=\"/cgi/msg.exe?function_code=1\">back to tree</A>\n"
      "</FONT></BODY></HTML>\n";
  for (const char* query : {"function_code=6", "function_code=6&qs=hello&page=2"}) {
    cgi_result r = run_get(dir.path(), query);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected) << query;
  }
  // The form reads no data file and creates none.
  EXPECT_FALSE(file_exists(dir.file("tree.csv")));
}

TEST(SearchResults, PagesForQueries) {
  temp_dir dir;
  write_fixture(dir, dir.path() + "/");
  static const struct {
    const char* query;
    const char* qs_attr;
    std::vector<long> ids;
  } cases[] = {
      // No words: every message of every searched board, the last board of
      // the tree first and the newest row first within a board.
      {"function_code=7", "", ALL},
      {"function_code=7&qs=", "", ALL},
      {"function_code=7&qs=%21%21%21", "!!!", ALL},
      {"function_code=7&qs=+.+,", " . ,", ALL},
      // All words, any order, any case; a repeat changes nothing.
      {"function_code=7&qs=hello+world", "hello world", {201, 100}},
      {"function_code=7&qs=WORLD+Hello", "WORLD Hello", {201, 100}},
      {"function_code=7&qs=hello", "hello", {201, 101, 100}},
      {"function_code=7&qs=hello+hello", "hello hello", {201, 101, 100}},
      // Whole words only.
      {"function_code=7&qs=hell", "hell", {102}},
      {"function_code=7&qs=mail", "mail", {102}},
      {"function_code=7&qs=C", "C", {200}},
      {"function_code=7&qs=tips", "tips", {200}},
      // Digits belong to words; the percent sign does not.
      {"function_code=7&qs=42", "42", {102}},
      {"function_code=7&qs=100%25", "100%", {102}},
      {"function_code=7&qs=4", "4", {}},
      // The author's display name counts.
      {"function_code=7&qs=ann+lee", "ann lee", {201, 102, 100}},
      // Stored text is searched as stored: no decoding of the encoding.
      {"function_code=7&qs=nsecond", "nsecond", {103}},
      {"function_code=7&qs=second", "second", {}},
      {"function_code=7&qs=lt+tag", "lt tag", {103}},
      {"function_code=7&qs=amp", "amp", {103}},
      // Files of folders and of the wrong name for 04 are never read.
      {"function_code=7&qs=decoy", "decoy", {}},
      {"function_code=7&qs=folder", "folder", {}},
      // The search text goes back into the form through form_encode.
      {"function_code=7&qs=say+%22hi%22+%3Cb%3E+%26", "say &quot;hi&quot; <b> &", {}},
      {"function_code=7&qs=%22news%22", "&quot;news&quot;", {201}},
  };
  for (const auto& c : cases) {
    cgi_result r = run_get(dir.path(), c.query);
    EXPECT_EQ(r.status, 0) << c.query;
    EXPECT_EQ(r.out, search_results_head_with_header(c.qs_attr) + results_body(c.ids)) << c.query;
  }
}

TEST(SearchResults, LocksUseTheBoardNumberAndNothingIsWritten) {
  temp_dir dir;
  write_fixture(dir, dir.path() + "/");
  cgi_result r = run_get(dir.path(), "function_code=7&qs=hello");
  ASSERT_EQ(r.out, search_results_head_with_header("hello") + results_body({201, 101, 100}));
  // Every board row is locked by its number, a missing file's board too.
  for (const char* name : {"message_board2.lock", "message_board4.lock",
                           "message_board5.lock", "message_board6.lock"}) {
    EXPECT_TRUE(file_exists(dir.file(name))) << name;
  }
  EXPECT_FALSE(file_exists(dir.file("message_board04.lock")));
  EXPECT_FALSE(file_exists(dir.file("message_board3.lock")));
  // Reading never creates a board file.
  EXPECT_FALSE(file_exists(dir.file("message_board5.csv")));
  EXPECT_EQ(read_file(dir.file("message_board6.csv")), "");
}

TEST(SearchResults, NoTreeEndsThePageAfterTheForm) {
  temp_dir dir;
  write_config(dir.path(), dir.path() + "/");
  cgi_result r = run_get(dir.path(), "function_code=7&qs=hello");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, search_results_head_with_header("hello"));
  // The search does not write the default tree.
  EXPECT_FALSE(file_exists(dir.file("tree.csv")));

  // A tree file without a header row is the same.
  write_file(dir.file("tree.csv"), "");
  r = run_get(dir.path(), "function_code=7");
  EXPECT_EQ(r.out, search_results_head_with_header(""));
}

TEST(SearchResults, BoardNameTooLongCountsAsUnopenable) {
  temp_dir dir;
  write_fixture(dir, "");
  // "./" steps keep DATA_DIR naming the same directory while making every
  // board file and lock file name longer than 1023 bytes; the tree file
  // itself is still read.
  std::string data_dir = dir.path() + "/";
  while (data_dir.size() < 1010) data_dir += "./";
  write_config(dir.path(), data_dir);
  cgi_result r = run_get(dir.path(), "function_code=7");
  EXPECT_EQ(r.status, 0);
  // No board lock can be had (silently), so each release of the -1
  // descriptor reports its board number; no board file is read.
  std::string expected = search_results_head_with_header("");
  for (const char* board : {"2", "5", "6", "4"}) {
    expected += std::string("unable to unlock file: ") + board + "<BR>\n";
  }
  EXPECT_EQ(r.out, expected + results_body({}));
}

namespace {

// The inode text /proc/locks shows for a file, e.g. ":1234 " as in
// "fe:00:1234 0 EOF".
std::string inode_key(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "?";
  return ":" + std::to_string(st.st_ino) + " ";
}

// Whether process `pid` waits for a lock on the file with `key`.
bool waits_for_lock(int pid, const std::string& key) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string who = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(who) != std::string::npos &&
        line.find(key) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(SearchResults, ReadsOneBoardAtATimeUnderItsSharedLock) {
  temp_dir dir;
  write_fixture(dir, dir.path() + "/");
  std::string beta_lock = dir.file("message_board4.lock");
  std::string alpha_lock = dir.file("message_board2.lock");
  int beta = ::open(beta_lock.c_str(), O_RDWR | O_CREAT, 0644);
  int alpha = ::open(alpha_lock.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(beta, 0);
  ASSERT_GE(alpha, 0);
  // A writer holds Beta, the last board in the tree.
  ASSERT_EQ(::flock(beta, LOCK_EX), 0);

  bool saw_wait = false;
  bool alpha_free = false;
  cgi_options options;
  options.cwd = dir.path();
  options.env["REQUEST_METHOD"] = "GET";
  options.env["QUERY_STRING"] = "function_code=7&qs=hello";
  options.after_start = [&](int pid) {
    std::string key = inode_key(beta_lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(saw_wait = waits_for_lock(pid, key)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // While the search waits for Beta, it holds no lock on Alpha, which it
    // has read already: a writer could post there now.
    alpha_free = ::flock(alpha, LOCK_EX | LOCK_NB) == 0;
    ::flock(alpha, LOCK_UN);
    ::flock(beta, LOCK_UN);
  };
  cgi_result r = run_cgi(options);
  ::close(alpha);
  ::close(beta);
  EXPECT_TRUE(saw_wait);
  EXPECT_TRUE(alpha_free);
  EXPECT_EQ(r.out, search_results_head_with_header("hello") + results_body({201, 101, 100}));
}
