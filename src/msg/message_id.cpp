#include "msg/message_id.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "msg/data_files.h"
#include "msg/number.h"

namespace message_board {

namespace {

const long FIRST_ID = 100;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first white-space-separated word of the file; empty when the file
// cannot be read or holds only white space.
std::string read_word(const std::string& file_name) {
  std::string word;
  int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return word;
  char buffer[4096];
  bool started = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool ended = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (is_space(buffer[i])) {
        if (started) {
          ended = true;
          break;
        }
      } else {
        started = true;
        word += buffer[i];
      }
    }
    if (ended) break;
  }
  ::close(fd);
  return word;
}

long draw(const std::string& id_file) {
  if (::access(id_file.c_str(), F_OK) != 0 && errno == ENOENT) {
    // A file that exists but cannot be read is left alone.
    create_file(id_file, std::to_string(FIRST_ID), 0644);
  }
  std::string word = read_word(id_file);
  // An empty counter stays as it is: guessing a number could repeat ids.
  if (word.empty()) return 0;
  long result = parse_long(word.c_str());
  // The largest id has no successor; wrapping would hand out negative ids
  // and, in time, old ones again.
  if (result == LONG_MAX) return 0;
  // The id is only handed out once its successor is stored; otherwise the
  // next draw would return it again.
  if (!replace_file(id_file, std::to_string(result + 1) + "\n", 0644)) return 0;
  return result;
}

}  // namespace

long get_next_id() {
  int fd = ::open(data_file("id.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // Without the lock two requests could read the same number.
  long result = locked == 0 ? draw(data_file("id.dat")) : 0;
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result;
}

}  // namespace message_board
