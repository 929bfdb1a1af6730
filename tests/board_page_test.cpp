// The board page black-box: the paging window over boards of several sizes,
// the page navigation, missing and empty board files, request values written
// back; and the tree lookups that give the page its description.
#include "msg/board_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msg/config.h"
#include "msg/tree_lookup.h"
#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

// Column names the board page looks up; rows written by row() follow this order.
const char* const BOARD_HEADER =
    "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";

// Id 4 has two rows so the lookups are seen to take the first; the row with an empty id stands for
// board 0, whose description is "board zero".
const char* const TREE =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"4\",\"1\",\"message board\",\"C\",\"/root/C\",\"C software message board.\"\n"
    "\"4\",\"1\",\"message board\",\"C again\",\"/root/C2\",\"second row for 4\"\n"
    "\"\",\"1\",\"message board\",\"Blank\",\"/root/Blank\",\"board zero\"\n";

// Row at position p: id 100 + p; every third row is a reply so that the
// listing is seen to ignore the parent column.
std::string row(int p) {
  const std::string n = std::to_string(p);
  // The title keeps an already escaped "&lt;b&gt;", so the page is seen to write it unchanged;
  // positions 2, 5, 8 and so on name the row before as parent; seconds are padded to two digits,
  // so p = 5 ends in ":05".
  return "\"" + std::to_string(100 + p) + "\",\"title " + n + " &lt;b&gt;\",\"user " + n +
         "\",\"text " + n + "\",\"" + (p % 3 == 2 ? std::to_string(100 + p - 1) : "") +
         "\",\"01/02/2024 10:00:" + (p < 10 ? "0" : "") + n + "\"\n";
}

// The table row the page writes for position p: user, title linked to message 100 + p on `board`,
// then the date.
std::string listed(int p, long board = 4) {
  const std::string n = std::to_string(p);
  return "<TR><TD>user " + n +
         "</TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=" + std::to_string(board) +
         "&msg_id=" + std::to_string(100 + p) + "\">title " + n +
         " &lt;b&gt;</A></TD><TD>01/02/2024 10:00:" + (p < 10 ? "0" : "") + n +
         "</TD></TR>\n";
}

// Rows from position `high` down to `low`, the order the page lists them.
std::string listed_range(int high, int low) {
  std::string text;
  for (int p = high; p >= low; --p) text += listed(p);
  return text;
}

const char* const TABLE_HEAD =
    "<TABLE BORDER=\"1\">\n"
    "<TR><TD><B>User</B></TD><TD><B>Title</B></TD><TD><B>Date</B></TD></TR>\n";

// The page navigation: `offsets` newest page first; `current` the offset
// shown as plain text (none when it matches no offset).
std::string nav(const std::vector<long>& offsets, long current,
                const std::string& path_enc = "%2Froot%2FC%2F",
                const std::string& id_enc = "4") {
  // Pages are numbered from 1 in the order of `offsets` and joined by " | "; nav({11, 1}, 11)
  // gives page 1 as plain text and page 2 as a link with skip=1.
  std::string text = "<BR><BR><B>Page : </B> ";
  for (size_t i = 0; i < offsets.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    if (i > 0) text += " | ";
    if (offsets[i] == current) {
      text += page + "\n";
    } else {
      text += "<A HREF=\"/cgi/msg.exe?function_code=2&path=" + path_enc +
              "&id=" + id_enc + "&skip=" + std::to_string(offsets[i]) + "\">" + page +
              "</A>\n";
    }
  }
  return text + "<BR><BR>\n";
}

std::string page(const std::string& title, const std::string& description,
                 const std::string& table, const std::string& path_enc,
                 const std::string& id_enc) {
  // The title text appears twice, in TITLE and after PATH; the encoded path and id go into the
  // post and tree links.
  return "<HTML><HEAD><TITLE>" + title +
         "</TITLE><SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n"
         "<BODY BGCOLOR=\"white\">\n"
         "<FONT FACE=\"Arial\">\n"
         "<B>PATH:</B> " +
         title +
         "<BR><BR>\n"
         "<B>MESSAGE:</B> " +
         description + "<BR><BR>\n" + table + "<BR><A HREF=\"/cgi/msg.exe?id=" + id_enc +
         "&function_code=5&path=" + path_enc +
         "\">post message</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" + path_enc +
         "\">back to tree</A>\n"
         "</FONT></BODY></HTML>\n";
}

// The usual page of board 4 at path /root/C/.
std::string board4(const std::string& rows_and_nav) {
  return page("/root/C/", "C software message board.", TABLE_HEAD + rows_and_nav,
              "%2Froot%2FC%2F", "4");
}

class BoardPage : public ::testing::Test {
 protected:
  // Each test gets a config whose data directory is the temp dir, plus the shared TREE file.
  BoardPage() {
    write_config(dir.path(), dir.path() + "/");
    write_file(dir.file("tree.csv"), TREE);
  }

  void write_board(int rows, const std::string& name = "message_board4.csv") {
    std::string content = BOARD_HEADER;
    // Positions are written oldest first, so the newest row is the last in the file.
    for (int p = 0; p < rows; ++p) content += row(p);
    write_file(dir.file(name), content);
  }

  std::string get(const std::string& query) {
    return body_of(run_get(dir.path(), query));
  }

  temp_dir dir;
};

// skip is a row count: the page shows positions skip - 1 down to skip - 10, no lower than 0, and
// the offsets step down by 10 from the row count. For 25 rows they are 25, 15, 5, and skip=7 shows
// 6 to 0. An absent skip, or one above the count such as 30, shows the newest window; 0, a
// negative value, an empty value and "abc" show no rows, while "+15xyz" reads as 15.
TEST_F(BoardPage, ShowsTheWindowThatSkipSelects) {
  struct {
    int rows;
    const char* skip;  // query suffix
    std::string table;
  } cases[] = {
      {0, "", "</TABLE>\n"},
      {1, "", listed(0) + "</TABLE>\n"},
      {10, "", listed_range(9, 0) + "</TABLE>\n"},
      {11, "", listed_range(10, 1) + "</TABLE>\n" + nav({11, 1}, 11)},
      {11, "&skip=1", listed(0) + "</TABLE>\n" + nav({11, 1}, 1)},
      {20, "", listed_range(19, 10) + "</TABLE>\n" + nav({20, 10}, 20)},
      {21, "", listed_range(20, 11) + "</TABLE>\n" + nav({21, 11, 1}, 21)},
      {21, "&skip=1", listed(0) + "</TABLE>\n" + nav({21, 11, 1}, 1)},
      {25, "", listed_range(24, 15) + "</TABLE>\n" + nav({25, 15, 5}, 25)},
      {25, "&skip=25", listed_range(24, 15) + "</TABLE>\n" + nav({25, 15, 5}, 25)},
      {25, "&skip=15", listed_range(14, 5) + "</TABLE>\n" + nav({25, 15, 5}, 15)},
      {25, "&skip=5", listed_range(4, 0) + "</TABLE>\n" + nav({25, 15, 5}, 5)},
      {25, "&skip=1", listed(0) + "</TABLE>\n" + nav({25, 15, 5}, 1)},
      {25, "&skip=7", listed_range(6, 0) + "</TABLE>\n" + nav({25, 15, 5}, 7)},
      {25, "&skip=30", listed_range(24, 15) + "</TABLE>\n" + nav({25, 15, 5}, 30)},
      {25, "&skip=0", "</TABLE>\n" + nav({25, 15, 5}, 0)},
      {25, "&skip=-5", "</TABLE>\n" + nav({25, 15, 5}, -5)},
      {25, "&skip=abc", "</TABLE>\n" + nav({25, 15, 5}, 0)},
      {25, "&skip=+15xyz", listed_range(14, 5) + "</TABLE>\n" + nav({25, 15, 5}, 15)},
      {25, "&skip=", "</TABLE>\n" + nav({25, 15, 5}, 0)},
      {30, "", listed_range(29, 20) + "</TABLE>\n" + nav({30, 20, 10}, 30)},
  };
  // Each case rewrites the board file, so no case depends on the one before.
  for (const auto& c : cases) {
    write_board(c.rows);
    EXPECT_EQ(get(std::string("function_code=2&path=/root/C/&id=4") + c.skip),
              board4(c.table))
        << c.rows << " rows, query" << c.skip;
  }
}

TEST_F(BoardPage, WindowDeepInABoardLargerThanOneReadBuffer) {
  write_board(2000);
  std::vector<long> offsets;
  // Offsets run 2000, 1990 and so on down to 10; skip=1234 equals none of them, so every page is a
  // link and the window is positions 1233 to 1224.
  for (long v = 2000; v > 0; v -= 10) offsets.push_back(v);
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4&skip=1234"),
            board4(listed_range(1233, 1224) + "</TABLE>\n" + nav(offsets, 1234)));
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4"),
            board4(listed_range(1999, 1990) + "</TABLE>\n" + nav(offsets, 2000)));
}

// A missing board file is created holding only the header, and a second request finds that file
// and leaves it as it is.
TEST_F(BoardPage, MissingBoardFileIsCreatedWithItsHeader) {
  const std::string expected = board4("</TABLE>\n");
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4"), expected);
  EXPECT_EQ(read_file(dir.file("message_board4.csv")), BOARD_HEADER);
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4"), expected);
  EXPECT_EQ(read_file(dir.file("message_board4.csv")), BOARD_HEADER);
}

// A zero-byte file has no header row and gets none added; the page shows an empty table.
TEST_F(BoardPage, EmptyBoardFileIsLeftEmpty) {
  write_file(dir.file("message_board4.csv"), "");
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4"), board4("</TABLE>\n"));
  EXPECT_EQ(read_file(dir.file("message_board4.csv")), "");
}

TEST_F(BoardPage, RowsAreCountedTheWayTheRowReaderReadsThem) {
  // Quoted commas, doubled quotes and a line feed inside a field do not end
  // a row; a last row without its line feed is not a row.
  std::string content = BOARD_HEADER;
  for (int p = 0; p < 11; ++p) content += row(p);
  content += "\"200\",\"a, \"\"quoted\"\"\nline\",\"u\",\"m\",\"\",\"d\"\n";
  content += "\"201\",\"unfinished\",\"u\",\"m\",\"\",\"d\"";
  write_file(dir.file("message_board4.csv"), content);
  // 12 rows are counted, the 11 from row() plus row 200, so offsets are 12 and 2; the newest page
  // holds row 200 then positions 10 to 2, and skip=2 holds positions 1 and 0.
  const std::string newest =
      "<TR><TD>u</TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=200\">"
      "a, \"quoted\"\nline</A></TD><TD>d</TD></TR>\n";
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4"),
            board4(newest + listed_range(10, 2) + "</TABLE>\n" + nav({12, 2}, 12)));
  EXPECT_EQ(get("function_code=2&path=/root/C/&id=4&skip=2"),
            board4(listed_range(1, 0) + "</TABLE>\n" + nav({12, 2}, 2)));
}

TEST_F(BoardPage, ColumnsAreFoundByName) {
  // Header in another order; the short last row has no id, title or message, so its link reads
  // msg_id=0 with an empty title, and it is listed first as the newest.
  write_file(dir.file("message_board4.csv"),
             "\"when\",\"parent\",\"author\",\"id\",\"title\",\"message\"\n"
             "\"d0\",\"\",\"u0\",\"7\",\"t0\",\"m0\"\n"
             "\"d1\",\"7\",\"u1\"\n");
  EXPECT_EQ(
      get("function_code=2&path=/root/C/&id=4"),
      board4("<TR><TD>u1</TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=0\">"
             "</A></TD><TD>d1</TD></TR>\n"
             "<TR><TD>u0</TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=7\">"
             "t0</A></TD><TD>d0</TD></TR>\n"
             "</TABLE>\n"));
}

TEST_F(BoardPage, RequestValuesAreEscapedForTheirPlace) {
  // The id decodes to "<b>", which reads as board 0, so the page lists message_board0.csv with the
  // "board zero" description.
  write_board(11, "message_board0.csv");
  // path: HTML-escaped as text, URL-encoded in links; id text URL-encoded.
  const std::string hostile = "%3Cscript%3Ealert(1)%3C/script%3E%26amp; %22x%22";
  // In the page text '<' and '&' are escaped while '>' and '"' are not; in the links all of them
  // are percent-encoded and the space becomes '+'.
  const std::string title = "&lt;script>alert(1)&lt;/script>&amp;amp; \"x\"";
  const std::string path_enc = "%3Cscript%3Ealert%281%29%3C%2Fscript%3E%26amp%3B+%22x%22";
  const std::string id_enc = "%3Cb%3E";
  std::string table = TABLE_HEAD;
  for (int p = 10; p >= 1; --p) {
    std::string line = listed(p);
    // listed() writes board 4 into the link; here the board is 0.
    line.replace(line.find("&id=4"), 5, "&id=0");
    table += line;
  }
  table += "</TABLE>\n" + nav({11, 1}, 11, path_enc, id_enc);
  EXPECT_EQ(get("function_code=2&id=%3Cb%3E&path=" + hostile),
            page(title, "board zero", table, path_enc, id_enc));
}

TEST_F(BoardPage, AbsentIdIsBoardZeroAndAbsentPathWritesNothing) {
  write_board(2, "message_board0.csv");
  std::string table = TABLE_HEAD;
  for (int p = 1; p >= 0; --p) {
    std::string line = listed(p);
    line.replace(line.find("&id=4"), 5, "&id=0");
    table += line;
  }
  table += "</TABLE>\n";
  // No id reads as board 0, and the path text x is written back as given.
  EXPECT_EQ(get("function_code=2&path=x"), page("x", "board zero", table, "x", "0"));
  // Without a path nothing is written, whatever skip says.
  EXPECT_EQ(get("function_code=2&id=4"), "");
  EXPECT_EQ(get("function_code=2&id=4&skip=1"), "");
}

TEST_F(BoardPage, BoardMissingFromTheTreeHasNoDescription) {
  write_board(1, "message_board99.csv");
  std::string line = listed(0);
  line.replace(line.find("&id=4"), 5, "&id=99");
  // Board 99 has a file but no tree row: its rows are listed and the description is empty.
  EXPECT_EQ(get("function_code=2&path=/p/&id=99"),
            page("/p/", "", TABLE_HEAD + line + "</TABLE>\n", "%2Fp%2F", "99"));
}

// The lookups read tree.csv directly; DATA_DIR points at a temp dir.
class TreeLookup : public ::testing::Test {
 protected:
  TreeLookup() {
    const std::string data_dir = dir.path() + "/";
    // Sets DATA_DIR directly instead of writing a config, copying at most SETTING_SIZE - 1 bytes.
    std::strncpy(DATA_DIR, data_dir.c_str(), SETTING_SIZE - 1);
  }
  // Cleared so the setting does not outlive this test's directory.
  ~TreeLookup() override { DATA_DIR[0] = '\0'; }
  temp_dir dir;
};

TEST_F(TreeLookup, FirstMatchingRowGivesTheColumn) {
  write_file(dir.file("tree.csv"), TREE);
  // Id 4 gives the first of its two rows; 1 gives the root row, whose message is empty; 0 finds
  // the row with an empty id; 99 and -4 find no row.
  struct {
    long id;
    const char* message;
    const char* path;
  } cases[] = {
      {4, "C software message board.", "/root/C"},
      {1, "", "/root"},
      {0, "board zero", "/root/Blank"},
      {99, "", ""},
      {-4, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_board::find_message(c.id), c.message) << c.id;
    EXPECT_EQ(message_board::get_path(c.id), c.path) << c.id;
  }
}

TEST_F(TreeLookup, UnreadableOrEmptyTreeGivesEmptyText) {
  // No tree file at all, then a file with no header row: both give the empty text.
  EXPECT_EQ(message_board::find_message(4), "");
  EXPECT_EQ(message_board::get_path(4), "");
  write_file(dir.file("tree.csv"), "");
  EXPECT_EQ(message_board::get_path(0), "");
  EXPECT_EQ(message_board::find_message(0), "");
}

}  // namespace
