// The message page black-box: the message with its parent link and direct
// replies, the not-found page, and the board files it must not touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

// The tree file gives board 4 the path /root/software/C++, which every board and tree link on the
// page carries URL-encoded as C_PATH; board 7 has no row here, which the test of boards missing
// from the tree relies on.
const char* const TREE =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"4\",\"1\",\"message board\",\"C++\",\"/root/software/C++\",\"C++ board.\"\n";

// Board 4: a thread 100 <- 101 <- 102, a reply 104 to 100 after an unrelated
// thread 103, and 105 whose parent is not a number.
const char* const BOARD =
    "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n"
    "\"100\",\"a &amp; b\",\"Ann\",\"first\\r\\nline &lt;i&gt;\",\"\",\"01/02/2024 "
    "10:00:00\"\n"
    "\"101\",\"Re: a\",\"Bob\",\"second\",\"100\",\"01/02/2024 10:01:00\"\n"
    "\"102\",\"Re: Re: a\",\"Cy\",\"third\",\"101\",\"01/02/2024 10:02:00\"\n"
    "\"103\",\"other\",\"Dee\",\"fourth\",\"\",\"01/02/2024 10:03:00\"\n"
    "\"104\",\"late, \"\"quoted\"\"\",\"Eve\",\"fifth\",\"100\",\"01/02/2024 10:04:00\"\n"
    "\"105\",\"odd\",\"Fay\",\"sixth\",\"1x 0\",\"01/02/2024 10:05:00\"\n";

// The message as the page prints it: name, title, date and text exactly as stored, and parent_enc
// as the parent column appears in the link, e.g. the stored "1x 0" becomes "1x+0".
struct shown {
  std::string name, title, date, text;
  std::string parent_enc;  // empty: no parent line
};

// One row of the replies table; id becomes the msg_id of its link, and the other fields are
// printed as stored.
struct reply {
  long id;
  std::string title, user, date;
};

// Builds the whole expected page byte for byte: a parent row only when parent_enc is non-empty, a
// replies table only when replies is non-empty, then the reply, board and tree links, each
// carrying the board number and path_enc.
std::string found_page(long board, long msg_id, const shown& m,
                       const std::vector<reply>& replies, const std::string& title_enc,
                       const std::string& path_enc) {
  const std::string b = std::to_string(board);
  std::string text =
      "<HTML><HEAD><TITLE>Read Message</TITLE><SCRIPT LANGUAGE=\"JavaScript\" "
      "SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
      "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n"
      "<BODY BGCOLOR=\"WHITE\">\n"
      "<FONT FACE=\"Arial\">\n"
      "<H2>Read Message</H2><BR><HR><BR>\n"
      "<TABLE BORDER=\"1\">\n";
  // A message with an empty parent column gets no parent row at all, not a link with an empty
  // msg_id.
  if (!m.parent_enc.empty()) {
    text += "<TR><TD COLSPAN=\"2\"><A HREF=\"/cgi/msg.exe?function_code=3&id=" + b +
            "&msg_id=" + m.parent_enc + "\">parent message</A></TD></TR>\n";
  }
  text += "<TR><TD><B>Name:</B></TD><TD>" + m.name + "</TD></TR>\n" +
          "<TR><TD><B>Title:</B></TD><TD>" + m.title + "</TD></TR>\n" +
          "<TR><TD><B>Date:</B></TD><TD>" + m.date + "</TD></TR>\n" +
          "<TR><TD COLSPAN=\"2\"><B>Message:</B></TD></TR>\n" + "<TR><TD COLSPAN=\"2\">" +
          m.text + "</TD></TR></TABLE>\n";
  // With no replies, the heading and table are left out entirely, so the main table is followed
  // directly by the footer.
  if (!replies.empty()) {
    text +=
        "<BR><BR><H2>Replies:</H2>\n"
        "<TABLE BORDER=\"1\">\n"
        "<TR><TD><B>Title</B></TD><TD><B>Author</B></TD><TD><B>Date</B></TD></TR>\n";
    for (const reply& r : replies) {
      text += "<TR><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=" + b +
              "&msg_id=" + std::to_string(r.id) + "\">" + r.title + "</A></TD><TD>" +
              r.user + "</TD><TD>" + r.date + "</TD></TR>\n";
    }
    text += "</TABLE>\n";
  }
  // The reply link hands the form the URL-encoded title and this message's id as reply, which the
  // form turns into "Re: " plus the title and a hidden reply field.
  text +=
      "<BR><HR><BR>\n"
      "<A HREF=\"/cgi/msg.exe?id=" +
      b + "&function_code=5&title=" + title_enc + "&reply=" + std::to_string(msg_id) +
      "&path=" + path_enc + "\">reply</A> | <A HREF=\"/cgi/msg.exe?id=" + b +
      "&function_code=2&path=" + path_enc +
      "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
      path_enc +
      "\">back to tree</A>\n"
      "</FONT>\n"
      "</BODY></HTML>\n";
  return text;
}

// The program writes this line before the page once for each row whose id matches, so two matching
// rows give it twice.
std::string found_line(long msg_id) {
  return "<B>FOUND MESSAGE ID#:</B> " + std::to_string(msg_id) + "<BR>\n";
}

// The not-found page has only the board and tree links; its head lists the stylesheet before the
// script, the reverse of the found page.
std::string not_found_page(long board, const std::string& path_enc) {
  const std::string b = std::to_string(board);
  return "<HTML><HEAD><TITLE>Error - Message Not Found</TITLE>"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\" COLOR=\"red\">\n"
         "<H2>Messae Not Found</H2>\n"
         "<A HREF=\"/cgi/msg.exe?id=" +
         b + "&function_code=2&path=" + path_enc +
         "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
         path_enc +
         "\">back to tree</A>\n"
         "</FONT>\n"
         "</BODY></HTML>\n";
}

// Board 4's path URL-encoded: each slash as %2F and each plus as %2B.
const char* const C_PATH = "%2Froot%2Fsoftware%2FC%2B%2B";

// Each test gets a temporary directory holding the config, which names that same directory as the
// data directory, plus the tree and board 4 files.
class MessagePage : public ::testing::Test {
 protected:
  MessagePage() {
    write_config(dir.path(), dir.path() + "/");
    write_file(dir.file("tree.csv"), TREE);
    write_file(dir.file("message_board4.csv"), BOARD);
  }

  // Runs the program as a GET request with this query and returns the body that follows the HTTP
  // header.
  std::string get(const std::string& query) {
    return body_of(run_get(dir.path(), query));
  }

  temp_dir dir;
};

// Of 100's children, 101 and 104 are direct replies and are listed in file order; 102 replies to
// 101 and 103 is unrelated, so neither is listed. The title "a &amp; b" is encoded as
// a+%26amp%3B+b.
TEST_F(MessagePage, ThreadStarterListsItsDirectRepliesOldestFirst) {
  // The stored title "a &amp; b" goes into the reply link URL-encoded; the
  // stored text is written as stored, backslash sequences included.
  const shown m{"Ann", "a &amp; b", "01/02/2024 10:00:00", "first\\r\\nline &lt;i&gt;",
                ""};
  const std::vector<reply> replies = {
      {101, "Re: a", "Bob", "01/02/2024 10:01:00"},
      {104, "late, \"quoted\"", "Eve", "01/02/2024 10:04:00"},
  };
  EXPECT_EQ(get("function_code=3&id=4&msg_id=100"),
            found_line(100) + found_page(4, 100, m, replies, "a+%26amp%3B+b", C_PATH));
}

// 101 links up to 100 and lists 102, while 102 links up to 101 and, having no replies, shows no
// replies table.
TEST_F(MessagePage, ReplyLinksToItsParentAndItsOwnReplies) {
  EXPECT_EQ(
      get("function_code=3&id=4&msg_id=101"),
      found_line(101) +
          found_page(4, 101, {"Bob", "Re: a", "01/02/2024 10:01:00", "second", "100"},
                     {{102, "Re: Re: a", "Cy", "01/02/2024 10:02:00"}}, "Re%3A+a",
                     C_PATH));
  EXPECT_EQ(
      get("function_code=3&id=4&msg_id=102"),
      found_line(102) +
          found_page(4, 102, {"Cy", "Re: Re: a", "01/02/2024 10:02:00", "third", "101"},
                     {}, "Re%3A+Re%3A+a", C_PATH));
}

// A thread starter with no replies shows neither the parent row nor the replies section.
TEST_F(MessagePage, MessageWithoutParentOrReplies) {
  EXPECT_EQ(get("function_code=3&id=4&msg_id=103"),
            found_line(103) +
                found_page(4, 103, {"Dee", "other", "01/02/2024 10:03:00", "fourth", ""},
                           {}, "other", C_PATH));
}

// The query value "+105abc" still finds message 105, because only its leading number counts; the
// non-numeric parent "1x 0" is linked as stored, with the space encoded as +.
TEST_F(MessagePage, NonNumericParentIsLinkedAsStored) {
  EXPECT_EQ(get("function_code=3&id=4&msg_id=+105abc"),
            found_line(105) +
                found_page(4, 105, {"Fay", "odd", "01/02/2024 10:05:00", "sixth", "1x+0"},
                           {}, "odd", C_PATH));
}

// A second row with id 103 is appended, so both rows match: the found line appears twice and the
// page shows the later row's fields, including its parent 100.
TEST_F(MessagePage, TwoRowsWithTheIdShowTheSecond) {
  write_file(
      dir.file("message_board4.csv"),
      std::string(BOARD) +
          "\"103\",\"again\",\"Gus\",\"seventh\",\"100\",\"01/02/2024 10:06:00\"\n");
  EXPECT_EQ(
      get("function_code=3&id=4&msg_id=103"),
      found_line(103) + found_line(103) +
          found_page(4, 103, {"Gus", "again", "01/02/2024 10:06:00", "seventh", "100"},
                     {}, "again", C_PATH));
}

// An unknown id, a missing msg_id, letters and an empty value all match no row and give the
// not-found page for board 4 with its path.
TEST_F(MessagePage, UnknownIdGivesTheNotFoundPage) {
  for (const char* query :
       {"function_code=3&id=4&msg_id=999", "function_code=3&id=4",
        "function_code=3&id=4&msg_id=abc", "function_code=3&id=4&msg_id="}) {
    EXPECT_EQ(get(query), not_found_page(4, C_PATH)) << query;
  }
}

// Board 7 has a file but no tree row, so every path in its links is empty, on both the found page
// and the not-found page.
TEST_F(MessagePage, BoardMissingFromTheTreeHasEmptyPaths) {
  write_file(dir.file("message_board7.csv"), BOARD);
  EXPECT_EQ(get("function_code=3&id=7&msg_id=103"),
            found_line(103) +
                found_page(7, 103, {"Dee", "other", "01/02/2024 10:03:00", "fourth", ""},
                           {}, "other", ""));
  EXPECT_EQ(get("function_code=3&id=7&msg_id=1"), not_found_page(7, ""));
}

// Board 5 has no file: the body is empty and reading the board creates no file.
TEST_F(MessagePage, UnreadableBoardGivesAnEmptyBodyAndCreatesNothing) {
  EXPECT_EQ(get("function_code=3&id=5&msg_id=100"), "");
  EXPECT_FALSE(file_exists(dir.file("message_board5.csv")));
  // No id field is board 0, which has no file either.
  EXPECT_EQ(get("function_code=3&msg_id=100"), "");
  EXPECT_FALSE(file_exists(dir.file("message_board0.csv")));
  // A hostile id reads as board 0 too.
  EXPECT_EQ(get("function_code=3&id=%3Cscript%3E&msg_id=100"), "");
  // An empty board file also gives an empty body, and the file is left empty rather than given a
  // header.
  write_file(dir.file("message_board6.csv"), "");
  EXPECT_EQ(get("function_code=3&id=6&msg_id=100"), "");
  EXPECT_EQ(read_file(dir.file("message_board6.csv")), "");
}

}  // namespace
