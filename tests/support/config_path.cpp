// Unit tests read settings from msg.conf in their working directory.
namespace message_board {
extern const char* const CONFIG_FILE;
const char* const CONFIG_FILE = "msg.conf";
}  // namespace message_board
