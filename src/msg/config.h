// The five site settings, loaded from the settings file once per request.
// They are written only by load_config and read directly everywhere else.
#ifndef MSG_CONFIG_H
#define MSG_CONFIG_H

enum { SETTING_SIZE = 10240 };

extern char CGI_URL[SETTING_SIZE];
extern char CGI_URL2[SETTING_SIZE];
extern char DATA_DIR[SETTING_SIZE];
extern char FILE_IMG[SETTING_SIZE];
extern char FOLDER_IMG[SETTING_SIZE];

namespace message_board {

// Path of the settings file, fixed at build time.
extern const char* const CONFIG_FILE;

// Fills the settings from CONFIG_FILE. When that file is missing, writes a
// default "msg.conf" into the working directory (if none is there) and leaves
// every setting empty. Never writes to standard output.
void load_config();

}  // namespace message_board

#endif
