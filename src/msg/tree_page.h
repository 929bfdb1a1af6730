// The topic tree page (function code 1), the home page.
#ifndef MSG_TREE_PAGE_H
#define MSG_TREE_PAGE_H

#include <string>

#include "msg/form.h"
#include "msg/tree.h"

namespace message_board {

void show_topic_tree(form_type& form_data);
void print_tree(tree_node* p_node, string_list_type& path, std::string path2,
                std::string last, int depth);
std::string get(string_list_type& path, int index);

}  // namespace message_board

#endif
