// The settings path is fixed when the program is built (CMake MSG_CONFIG_FILE).
namespace message_board {
extern const char* const CONFIG_FILE;
const char* const CONFIG_FILE = MSG_CONFIG_FILE;
}  // namespace message_board
