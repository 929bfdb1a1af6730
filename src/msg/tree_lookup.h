// Lookups of one board's row in tree.csv, read without a lock.
#ifndef MSG_TREE_LOOKUP_H
#define MSG_TREE_LOOKUP_H

#include <string>

namespace message_board {

std::string find_message(long id);
std::string get_path(long id);

}  // namespace message_board

#endif
