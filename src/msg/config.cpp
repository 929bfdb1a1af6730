#include "msg/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "properties_file.h"

char CGI_URL[SETTING_SIZE];
char CGI_URL2[SETTING_SIZE];
char DATA_DIR[SETTING_SIZE];
char FILE_IMG[SETTING_SIZE];
char FOLDER_IMG[SETTING_SIZE];

namespace message_board {

namespace {

const char DEFAULT_CONFIG[] =
    "CGI_URL=/cgi/msg.exe?\n"
    "CGI_URL2=/cgi/msg.exe?\n"
    "DATA_DIR=\n"
    "FOLDER_IMG=/images/folder.png\n"
    "FILE_IMG=/images/file.png\n";

// A missing key leaves the setting empty; a longer value is cut to fit.
void copy_setting(const util_tools::properties_file& props, const char* key,
                  char* setting) {
  const char* value = props[key];
  if (value == nullptr) return;
  std::strncpy(setting, value, SETTING_SIZE - 1);
  setting[SETTING_SIZE - 1] = '\0';
}

// O_EXCL keeps an existing msg.conf untouched; the whole text goes out in one
// write so a racing reader sees all five lines or none.
void write_default_config() {
  int fd = ::open("msg.conf", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, DEFAULT_CONFIG, sizeof DEFAULT_CONFIG - 1);
  (void)ignored;
  ::close(fd);
}

}  // namespace

void load_config() {
  // A fresh process has them zero-filled already; clearing keeps a second
  // load (as in tests) from showing values of the first.
  for (char* setting : {CGI_URL, CGI_URL2, DATA_DIR, FILE_IMG, FOLDER_IMG}) {
    setting[0] = '\0';
  }
  FILE* file = std::fopen(CONFIG_FILE, "r");
  if (file == nullptr) {
    write_default_config();
    return;
  }
  try {
    util_tools::properties_file props(CONFIG_FILE);
    copy_setting(props, "CGI_URL", CGI_URL);
    copy_setting(props, "CGI_URL2", CGI_URL2);
    copy_setting(props, "DATA_DIR", DATA_DIR);
    copy_setting(props, "FILE_IMG", FILE_IMG);
    copy_setting(props, "FOLDER_IMG", FOLDER_IMG);
  } catch (...) {
    // A settings file that cannot be read leaves the remaining settings empty.
  }
  std::fclose(file);
}

}  // namespace message_board
