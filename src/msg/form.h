// The decoded form as every page handler receives it, and the handler type.
#ifndef MSG_FORM_H
#define MSG_FORM_H

#include <map>
#include <string>

#include "cgi.h"

namespace message_board {

typedef cgi_tools::cgi<std::map<std::string, std::string>> form_type;
typedef void (*function_type)(form_type& form_data);

}  // namespace message_board

#endif
