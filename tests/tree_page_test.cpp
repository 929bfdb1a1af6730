// The topic tree: the loader (read_tree, add_node) against small tree files,
// and the home page run black-box as a CGI process.
#include "msg/tree_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/tree.h"
#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;
using message_board::tree_node;

namespace {

// The tree file the program writes when tree.csv is missing; ids 4 to 7 are message boards, the
// first three under software (2), the last under my-life (3).
const char* const DEFAULT_TREE =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"2\",\"1\",\"node\",\"software\",\"/software\",\"\"\n"
    "\"3\",\"1\",\"node\",\"my-life\",\"/my-life\",\"\"\n"
    "\"4\",\"2\",\"message board\",\"C\",\"/root/software/C\",\"C software message "
    "board.\"\n"
    "\"5\",\"2\",\"message board\",\"C++\",\"/root/software/C++\",\"C++ software message "
    "board.\"\n"
    "\"6\",\"2\",\"message board\",\"Java\",\"/root/software/Java\",\"Java software "
    "message board.\"\n"
    "\"7\",\"3\",\"message board\",\"About Me\",\"/root/my-life/About Me\",\"About me "
    "message board.\"\n";

// Everything before the tree; a tree file that cannot be read or has no data rows ends the page
// right here, without TAIL.
const char* const HEAD =
    "<HTML><HEAD><TITLE>Topic Tree</TITLE></HEAD>\n"
    "<BODY BGCOLOR=\"white\">\n"
    "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
    "<link rel=\"stylesheet\" href=\"/~tovir/style.css\">\n"
    "<TABLE BORDER=\"0\" ALIGN=\"left\">\n"
    "<TR><TD>\n"
    "<BR><H2>Topic Tree</H2><BR>\n"
    "<BR><BR>\n";

const char* const TAIL =
    "<BR><BR><A HREF=\"/cgi/msg.exe?function_code=6\">search</A>\n"
    " | <A HREF=\"/cgi/msg.exe?function_code=8\">get account</A><BR><BR><BR>\n"
    "</TD></TR></TABLE>\n"
    "</BODY>\n"
    "</HTML>\n";

// Each level of the tree is five &nbsp; deeper: the root at 5, its children at 10, their children
// at 15.
std::string indent(int spaces) {
  std::string text;
  for (int i = 0; i < spaces; ++i) text += "&nbsp;";
  return text;
}

// A folder link that opens the tree at path_enc, given already encoded with %2F for each slash and
// a trailing %2F.
std::string folder(int spaces, const std::string& path_enc, const std::string& name) {
  return indent(spaces) + "<A HREF=\"/cgi/msg.exe?function_code=1&path=" + path_enc +
         "\"><IMG BORDER=\"0\" SRC=\"/images/folder.png\"> /" + name + "</A><BR>\n";
}

// A board link with function_code=2, its encoded path and its id.
std::string board(int spaces, const std::string& path_enc, const std::string& name,
                  long id) {
  return indent(spaces) + "<A HREF=\"/cgi/msg.exe?function_code=2&path=" + path_enc +
         "&id=" + std::to_string(id) +
         "\"><IMG BORDER=\"0\" SRC=\"/images/file.png\"> /" + name + "</A><BR>\n";
}

// The root's link path is /root/ whatever name and path its row stores, as the next test checks
// with a root called home.
const std::string ROOT = folder(5, "%2Froot%2F", "root");
const std::string SOFTWARE = folder(10, "%2Froot%2Fsoftware%2F", "software");
const std::string MY_LIFE = folder(10, "%2Froot%2Fmy-life%2F", "my-life");
const std::string SOFTWARE_BOARDS =
    board(15, "%2Froot%2Fsoftware%2FC%2F", "C", 4) +
    board(15, "%2Froot%2Fsoftware%2FC%2B%2B%2F", "C++", 5) +
    board(15, "%2Froot%2Fsoftware%2FJava%2F", "Java", 6);
// The program encodes a space as '+', unlike percent_encode in the test support.
const std::string ABOUT_ME = board(15, "%2Froot%2Fmy-life%2FAbout+Me%2F", "About Me", 7);

// One data directory (the test's own temp dir) with its settings.
class TreePage : public ::testing::Test {
 protected:
  // DATA_DIR is the temp dir itself, so tree.csv sits next to msg.conf.
  TreePage() { write_config(dir.path(), dir.path() + "/"); }

  std::string page(const std::string& query) {
    return body_of(run_get(dir.path(), query));
  }

  temp_dir dir;
};

TEST_F(TreePage, OpensTheFoldersAlongThePath) {
  write_file(dir.file("tree.csv"), DEFAULT_TREE);
  // The long paths check the split buffer: only the first 1023 characters
  // count, so "software" cut to "softwar" opens nothing.
  const std::string at_limit = "/root" + std::string(1010, '/') + "software";
  // 5 for /root, 1010 slashes and 8 for software make 1023; over_limit is one longer, so its last
  // segment is cut to softwar.
  ASSERT_EQ(at_limit.size(), 1023u);
  const std::string over_limit = "/root" + std::string(1011, '/') + "software";
  // Segments split on '/' with empty ones skipped, so //root//software and root/software/C open
  // the same folders; with no path parameter the root opens, while an empty path or one not
  // starting at root leaves it closed, and a segment naming no folder child opens nothing further.
  struct {
    std::string query;
    std::string tree;
  } cases[] = {
      {"", ROOT + SOFTWARE + MY_LIFE},
      {"function_code=1", ROOT + SOFTWARE + MY_LIFE},
      {"function_code=1&path=/root/software/",
       ROOT + SOFTWARE + SOFTWARE_BOARDS + MY_LIFE},
      {"function_code=1&path=%2Froot%2Fmy-life%2F", ROOT + SOFTWARE + MY_LIFE + ABOUT_ME},
      {"path=//root//software", ROOT + SOFTWARE + SOFTWARE_BOARDS + MY_LIFE},
      {"path=root/software/C", ROOT + SOFTWARE + SOFTWARE_BOARDS + MY_LIFE},
      {"path=", ROOT},
      {"path", ROOT},
      {"path=/other/", ROOT},
      {"path=/root/C/", ROOT + SOFTWARE + MY_LIFE},
      {"path=" + at_limit, ROOT + SOFTWARE + SOFTWARE_BOARDS + MY_LIFE},
      {"path=" + over_limit, ROOT + SOFTWARE + MY_LIFE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page(c.query), HEAD + c.tree + TAIL) << "query: " << c.query;
  }
}

TEST_F(TreePage, RootLinkIsAlwaysSlashRoot) {
  write_file(dir.file("tree.csv"),
             "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
             "\"1\",\"\",\"node\",\"home\",\"/home\",\"\"\n"
             "\"2\",\"1\",\"message board\",\"News & <b>\",\"/home/News\",\"\"\n");
  // The requested path is matched against node names, not the stored path column: software's
  // stored path is /software yet /root/software/ opens it, and path=/home/ opens a root named
  // home.
  EXPECT_EQ(page(""), HEAD + folder(5, "%2Froot%2F", "home") + TAIL);
  // Names are written as the administrator stored them; only the link's
  // path is encoded.
  EXPECT_EQ(page("path=/home/"),
            HEAD + folder(5, "%2Froot%2F", "home") +
                board(10, "%2Froot%2FNews+%26+%3Cb%3E%2F", "News & <b>", 2) + TAIL);
}

TEST_F(TreePage, MissingTreeFileIsCreatedAndShownNextTime) {
  // The first request without tree.csv prints the message, stops without TAIL and writes
  // DEFAULT_TREE; the second request reads that file.
  EXPECT_EQ(page(""), std::string(HEAD) + "unable to open tree file...\n");
  EXPECT_EQ(read_file(dir.file("tree.csv")), DEFAULT_TREE);
  EXPECT_EQ(page(""), HEAD + ROOT + SOFTWARE + MY_LIFE + TAIL);
}

TEST_F(TreePage, TreeFileWithoutDataRowsEndsAfterTheHeading) {
  // Neither an empty file nor a header alone is replaced with the default tree.
  for (const char* content :
       {"", "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"}) {
    write_file(dir.file("tree.csv"), content);
    EXPECT_EQ(page(""), HEAD) << "tree file: " << content;
    EXPECT_EQ(read_file(dir.file("tree.csv")), content);
  }
}

TEST_F(TreePage, TreeFileThatCannotBeOpenedIsNotReplaced) {
  // A symbolic link to itself can be neither opened nor replaced (even by
  // root), so every request repeats the message and the link stays.
  ASSERT_EQ(::symlink("tree.csv", dir.file("tree.csv").c_str()), 0);
  for (int request = 0; request < 2; ++request) {
    EXPECT_EQ(page(""), std::string(HEAD) + "unable to open tree file...\n");
  }
  char target[64] = {};
  // 8 is the length of "tree.csv"; the zeroed buffer and size minus one leave a terminator for
  // EXPECT_STREQ.
  EXPECT_EQ(::readlink(dir.file("tree.csv").c_str(), target, sizeof target - 1), 8);
  EXPECT_STREQ(target, "tree.csv");
}

// The loader, called directly with DATA_DIR pointing at a temp dir.
class TreeLoader : public ::testing::Test {
 protected:
  TreeLoader() {
    const std::string data_dir = dir.path() + "/";
    // read_tree takes its directory from the DATA_DIR setting; at most SETTING_SIZE - 1 bytes are
    // copied. The destructor empties it again, since the directory is removed with the fixture.
    std::strncpy(DATA_DIR, data_dir.c_str(), SETTING_SIZE - 1);
  }
  ~TreeLoader() override { DATA_DIR[0] = '\0'; }

  // The tree as "name(id)[children]" text, depth first.
  static std::string shape(tree_node* node) {
    // Example: a node r with id 1 and one board b with id 4 gives "r(1)[b(4)*]"; children follow
    // child_list order.
    std::string text = std::string(node->name()) + "(" + std::to_string(node->id()) + ")";
    if (node->type() == tree_node::MESSAGE_BOARD) text += "*";
    if (!node->child_list().empty()) {
      text += "[";
      bool first = true;
      for (tree_node* child : node->child_list()) {
        if (!first) text += " ";
        first = false;
        text += shape(child);
      }
      text += "]";
    }
    return text;
  }

  std::string load(const std::string& rows) {
    write_file(dir.file("tree.csv"),
               "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n" + rows);
    // A nullptr from read_tree, as for a file with no data rows, shows as "(none)"; the caller
    // deletes the root it gets back.
    tree_node* root = message_board::read_tree();
    if (root == nullptr) return "(none)";
    std::string text = shape(root);
    delete root;
    return text;
  }

  temp_dir dir;
};

TEST_F(TreeLoader, DefaultFileGivesTheDefaultTree) {
  write_file(dir.file("tree.csv"), DEFAULT_TREE);
  tree_node* root = message_board::read_tree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(shape(root),
            "root(1)[software(2)[C(4)* C++(5)* Java(6)*] my-life(3)[About Me(7)*]]");
  delete root;
}

TEST_F(TreeLoader, SkipsRowsThatCannotBeAttached) {
  // In the first case row 2 names parent 3, not yet read, so it is skipped, and row 4 then finds
  // no node 2; row 3 attaches under 1. In the zero-id case "" and "x" both read as 0, so also-zero
  // and board 9 attach under the first node with id 0.
  struct {
    const char* rows;
    const char* tree;
  } cases[] = {
      // A parent that comes later leaves the row out, and its would-be subtree.
      {"\"1\",\"\",\"node\",\"r\",\"\",\"\"\n"
       "\"2\",\"3\",\"node\",\"early\",\"\",\"\"\n"
       "\"4\",\"2\",\"node\",\"under-early\",\"\",\"\"\n"
       "\"3\",\"1\",\"node\",\"late\",\"\",\"\"\n",
       "r(1)[late(3)]"},
      // Type text compares exactly; the next valid row becomes the root.
      {"\"1\",\"\",\"Node\",\"skipped\",\"\",\"\"\n"
       "\"2\",\"\",\"node\",\"r\",\"\",\"\"\n"
       "\"3\",\"2\",\"folder\",\"odd\",\"\",\"\"\n"
       "\"4\",\"2\",\"message board\",\"b\",\"\",\"\"\n",
       "r(2)[b(4)*]"},
      // Rows after the first with an empty parent are left out.
      {"\"1\",\"\",\"node\",\"r\",\"\",\"\"\n"
       "\"2\",\"\",\"node\",\"second-root\",\"\",\"\"\n",
       "r(1)"},
      // Two nodes with id 2: children go under the first one.
      {"\"1\",\"\",\"node\",\"r\",\"\",\"\"\n"
       "\"2\",\"1\",\"node\",\"a\",\"\",\"\"\n"
       "\"2\",\"1\",\"node\",\"b\",\"\",\"\"\n"
       "\"5\",\"2\",\"node\",\"c\",\"\",\"\"\n",
       "r(1)[a(2)[c(5)] b(2)]"},
      // An empty or non-numeric id reads as 0.
      {"\"1\",\"\",\"node\",\"r\",\"\",\"\"\n"
       "\"\",\"1\",\"node\",\"zero\",\"\",\"\"\n"
       "\"x\",\"0\",\"node\",\"also-zero\",\"\",\"\"\n"
       "\"9\",\"0\",\"message board\",\"b\",\"\",\"\"\n",
       "r(1)[zero(0)[also-zero(0) b(9)*]]"},
      {"", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.rows), c.tree) << c.rows;
}

// An index past the end, including any index into an empty list, gives an empty string rather than
// failing.
TEST(TreePath, GetReturnsSegmentOrEmpty) {
  message_board::string_list_type path = {"root", "software"};
  EXPECT_EQ(message_board::get(path, 0), "root");
  EXPECT_EQ(message_board::get(path, 1), "software");
  EXPECT_EQ(message_board::get(path, 2), "");
  message_board::string_list_type empty;
  EXPECT_EQ(message_board::get(empty, 0), "");
}

}  // namespace
