/*
 * Implements the account and board locks: a lock function opens its empty lock file, creating it
 * when absent, takes a shared or exclusive flock and returns the descriptor as the held lock,
 * which the matching unlock releases and closes. Board lock file names come from board_lock_name,
 * and board failures print a line into the page; account failures just return -1.
 */
#include "msg/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "msg/data_files.h"

namespace message_board {

namespace {

// Lock files are empty; only their locks matter.
const mode_t LOCK_MODE = 0644;

int open_lock_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  // A plain open is tried first so an existing file is reused; only when that fails is the file
  // created with LOCK_MODE.
  if (fd < 0) fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, LOCK_MODE);
  return fd;
}

// Blocks until granted; a signal handler that returns does not cancel it.
int lock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

int pass_lock(int operation) {
  int fd = open_lock_file(data_file("passwords.lock"));
  if (fd < 0) return -1;
  if (lock(fd, operation) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int msg_lock(long id, int operation, const char* failure) {
  std::string name;
  if (!board_lock_name(id, &name)) return -1;
  int fd = open_lock_file(name);
  if (fd < 0) return -1;
  if (lock(fd, operation) != 0) {
    std::cout << failure << name << "<BR>\n" << std::flush;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int pass_read_lock() { return pass_lock(LOCK_SH); }

int pass_write_lock() { return pass_lock(LOCK_EX); }

int pass_unlock(int fd) {
  if (lock(fd, LOCK_UN) != 0) return -1;
  if (::close(fd) != 0) return -1;
  return 0;
}

int msg_read_lock(long id) {
  return msg_lock(id, LOCK_SH, "unable to read lock file: ");
}

int msg_write_lock(long id) {
  return msg_lock(id, LOCK_EX, "unable to write lock file: ");
}

int msg_unlock(long id, int fd) {
  if (lock(fd, LOCK_UN) != 0) {
    std::cout << "unable to unlock file: " << id << "<BR>\n" << std::flush;
    return -1;
  }
  ::close(fd);
  return 0;
}

}  // namespace message_board
