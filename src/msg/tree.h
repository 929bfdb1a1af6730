// The topic tree of folders and boards, loaded from tree.csv (written with its
// default contents when missing). The caller of read_tree owns the root.
#ifndef MSG_TREE_H
#define MSG_TREE_H

#include <list>
#include <string>

namespace message_board {

typedef std::list<std::string> string_list_type;

class tree_node {
 public:
  enum node_type { NODE = 0, MESSAGE_BOARD = 1 };
  typedef std::list<tree_node*> node_list_type;

  tree_node(const std::string& name, node_type type, long id);
  ~tree_node();
  tree_node(const tree_node&) = delete;
  tree_node& operator=(const tree_node&) = delete;

  void add_child(tree_node* node);
  const char* name() const { return _name.c_str(); }
  node_list_type& child_list() { return _child_list; }
  node_type type() const { return _node_type; }
  long id() const { return _id; }

 private:
  std::string _name;
  node_type _node_type;
  node_list_type _child_list;
  long _id;
};

bool add_node(tree_node* p_parent, tree_node* p_node, const long& parent_id);
tree_node* read_tree();

}  // namespace message_board

#endif
