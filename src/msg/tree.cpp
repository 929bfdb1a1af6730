#include "msg/tree.h"

#include <fstream>
#include <iostream>

#include "csv.h"
#include "msg/data_files.h"
#include "msg/number.h"

namespace message_board {

// Rows are plain vectors, so the row reader is not found by argument lookup.
using csv_reader::operator>>;

tree_node::tree_node(const std::string& name, node_type type, long id)
    : _name(name), _node_type(type), _id(id) {}

tree_node::~tree_node() {
  for (tree_node* child : _child_list) delete child;
  _child_list.clear();
}

void tree_node::add_child(tree_node* node) { _child_list.push_back(node); }

bool add_node(tree_node* p_parent, tree_node* p_node, const long& parent_id) {
  if (p_parent->id() == parent_id) {
    p_parent->add_child(p_node);
    return true;
  }
  for (tree_node* child : p_parent->child_list()) {
    if (add_node(child, p_node, parent_id)) return true;
  }
  return false;
}

namespace {

// An empty id field counts as 0, which is also what parse_long gives it.
long read_id(const std::string& text) { return parse_long(text.c_str()); }

}  // namespace

tree_node* read_tree() {
  const std::string file_name = data_file("tree.csv");
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    std::cout << "unable to open tree file..."
              << "\n";
    std::cout.flush();
    // create_file never touches an existing file, so a tree file that exists
    // but cannot be read is left for the administrator to mend.
    create_file(file_name, TREE_DEFAULT, 0644);
    return nullptr;
  }

  csv_reader::csv_row_type row;
  csv_reader::csv_row_map_type row_map;
  if (!(in >> row)) return nullptr;
  csv_reader::map_row(row, row_map);

  tree_node* root = nullptr;
  while (in >> row) {
    const std::string& parent_id = csv_reader::field(row, row_map, "parent_id");
    const std::string& type = csv_reader::field(row, row_map, "type");
    const std::string& name = csv_reader::field(row, row_map, "name");
    const long id = read_id(csv_reader::field(row, row_map, "id"));

    tree_node* node;
    if (type == "node") {
      node = new tree_node(name, tree_node::NODE, id);
    } else if (type == "message board") {
      node = new tree_node(name, tree_node::MESSAGE_BOARD, id);
    } else {
      continue;
    }

    if (root == nullptr) {
      root = node;
    } else if (parent_id.empty() || !add_node(root, node, read_id(parent_id))) {
      // Orphans (a parent not loaded yet, or a second root) are left out.
      delete node;
    }
  }
  return root;
}

}  // namespace message_board
