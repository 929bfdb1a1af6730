/*
 * Builds the topic tree page: the tree is read from tree.csv, the requested path is split into
 * folder names, and print_tree writes the nodes depth first, indented by depth, with folders
 * linking back to this page and boards to the board page. A node's children are printed only when
 * that node's name is the path piece at its depth, so only the folders along the requested path
 * are opened. show_topic_tree owns the root that read_tree returns and deletes it once printed.
 */
#include "msg/tree_page.h"

#include <iostream>

#include "msg/config.h"
#include "msg/encode.h"
#include "msg/page.h"

namespace message_board {

namespace {

// The path is split in a buffer of this size; longer texts use its first
// PATH_MAX_CHARS characters.
const std::string::size_type PATH_MAX_CHARS = 1023;

void put_line(const std::string& line) {
  std::cout << line << "\n";
  std::cout.flush();
}

// The non-empty pieces between slashes; runs of slashes count as one.
string_list_type split_path(const std::string& text) {
  string_list_type pieces;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped, so "//root///C" gives {"root", "C"}.
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

std::string get(string_list_type& path, int index) {
  int count = 0;
  for (const std::string& segment : path) {
    if (count == index) return segment;
    ++count;
  }
  // Past the end, and for a negative index, the empty text.
  return std::string();
}

void print_tree(tree_node* p_node, string_list_type& path, std::string path2,
                std::string last, int depth) {
  // Path "/root/C/" gives {"root", "C"}: children of root (depth 1) need last "root" to equal
  // piece 0, children of C (depth 2) need "C" to equal piece 1, and depth 3 compares against the
  // empty text past the end.
  if (depth >= 1 && last != get(path, depth - 1)) return;

  const std::string path_enc = urlncode(path2);
  for (int i = 0; i <= depth; ++i) std::cout << "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
  if (p_node->type() == tree_node::NODE) {
    std::cout << "<A HREF=\"" << CGI_URL << "function_code=1&path=" << path_enc
              << "\"><IMG BORDER=\"0\" SRC=\"" << FOLDER_IMG << "\"> /" << p_node->name()
              << "</A><BR>";
  } else {
    std::cout << "<A HREF=\"" << CGI_URL << "function_code=2&path=" << path_enc
              << "&id=" << p_node->id() << "\"><IMG BORDER=\"0\" SRC=\"" << FILE_IMG
              << "\"> /" << p_node->name() << "</A><BR>";
  }
  std::cout << "\n";
  std::cout.flush();

  for (tree_node* child : p_node->child_list()) {
    // path2 grows by one name per level: "/root/" and child "C" give "/root/C/" for that child's
    // link.
    print_tree(child, path, path2 + child->name() + "/", p_node->name(), depth + 1);
  }
}

void show_topic_tree(form_type& form_data) {
  put_line("<HTML><HEAD><TITLE>Topic Tree</TITLE></HEAD>");
  put_line("<BODY BGCOLOR=\"white\">");
  put_line("<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>");
  put_line("<link rel=\"stylesheet\" href=\"/~tovir/style.css\">");
  print_header();
  put_line("<TABLE BORDER=\"0\" ALIGN=\"left\">");
  put_line("<TR><TD>");
  put_line("<BR><H2>Topic Tree</H2><BR>");
  put_line("<BR><BR>");

  const char* path_field = form_data["path"];
  tree_node* root = read_tree();
  std::string path_text = path_field != nullptr ? path_field : "/root/";
  if (root == nullptr) return;

  // Cut before splitting, so a longer path loses its last pieces.
  if (path_text.size() > PATH_MAX_CHARS) path_text.resize(PATH_MAX_CHARS);
  string_list_type path_list = split_path(path_text);
  print_tree(root, path_list, "/root/", "root", 0);
  delete root;

  put_line(std::string("<BR><BR><A HREF=\"") + CGI_URL + "function_code=6\">search</A>");
  put_line(std::string(" | <A HREF=\"") + CGI_URL +
           "function_code=8\">get account</A><BR><BR><BR>");
  put_line("</TD></TR></TABLE>");
  print_footer();
  put_line("</BODY>");
  put_line("</HTML>");
}

}  // namespace message_board
