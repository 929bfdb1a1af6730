// The account and board locks: lock files, failure lines, and how locks held
// by separate processes exclude one another.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/lock.h"
#include "support/temp_dir.h"

using namespace message_board;
using test_support::file_exists;
using test_support::temp_dir;

namespace {

// Long enough for any loaded machine to hand over a free lock.
const int GRANT_TIMEOUT_MS = 20000;
// How long a blocked request is watched; a lock that does not exclude would
// normally be granted well within it.
const int BLOCKED_WATCH_MS = 300;

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/", dir.path().c_str());
  }
  void TearDown() override { DATA_DIR[0] = '\0'; }
  temp_dir dir;
};

// A process that takes a lock with `take`, reports 'L' (or 'F' when the
// lock function returned a negative descriptor), waits for a byte from the
// parent, releases with `release` and exits.
class lock_holder {
 public:
  lock_holder(std::function<int()> take, std::function<int(int)> release) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::abort();
    std::cout.flush();
    _pid = fork();
    if (_pid == 0) {
      close(up[0]);
      close(down[1]);
      int fd = take();
      char c = fd >= 0 ? 'L' : 'F';
      if (write(up[1], &c, 1) != 1) _exit(2);
      if (read(down[0], &c, 1) != 1) _exit(3);
      _exit(release(fd) == 0 ? 0 : 1);
    }
    close(up[1]);
    close(down[0]);
    _from = up[0];
    _to = down[1];
  }
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;
  ~lock_holder() {
    release();
    wait();
  }

  // The child's report within `timeout_ms`, or 0 when none came.
  char report(int timeout_ms) {
    pollfd p = {_from, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return 0;
    char c = 0;
    return read(_from, &c, 1) == 1 ? c : 0;
  }
  void release() {
    if (_to < 0) return;
    char c = 'R';
    if (write(_to, &c, 1) != 1) ADD_FAILURE() << "child gone";
    close(_to);
    _to = -1;
  }
  // The child's exit status.
  int wait() {
    if (_pid <= 0) return _status;
    int status = 0;
    waitpid(_pid, &status, 0);
    _pid = -1;
    close(_from);
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return _status;
  }

 private:
  pid_t _pid = -1;
  int _from = -1;
  int _to = -1;
  int _status = -1;
};

lock_holder board(long id, bool exclusive) {
  return lock_holder(
      [=] { return exclusive ? msg_write_lock(id) : msg_read_lock(id); },
      [=](int fd) { return msg_unlock(id, fd); });
}

lock_holder account(bool exclusive) {
  return lock_holder([=] { return exclusive ? pass_write_lock() : pass_read_lock(); },
                     [](int fd) { return pass_unlock(fd); });
}

// What `body` writes to the page.
std::string page_of(const std::function<void()>& body) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  body();
  std::cout.rdbuf(old);
  return out.str();
}

// Whether another open file description could take `name` exclusively now.
bool exclusive_free(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

}  // namespace

TEST_F(LockTest, FirstLocksCreateEmptyLockFiles) {
  umask(022);
  int pass_fd = pass_read_lock();
  int board_fd = msg_read_lock(4);
  EXPECT_GE(pass_fd, 0);
  EXPECT_GE(board_fd, 0);
  for (const char* name : {"passwords.lock", "message_board4.lock"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_size, 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
  std::string page = page_of([&] {
    EXPECT_EQ(pass_unlock(pass_fd), 0);
    EXPECT_EQ(msg_unlock(4, board_fd), 0);
  });
  EXPECT_EQ(page, "");
}

TEST_F(LockTest, FailedReleases) {
  int result = 0;
  EXPECT_EQ(page_of([&] { result = msg_unlock(7, -1); }), "unable to unlock file: 7<BR>\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(page_of([&] { result = pass_unlock(-1); }), "");
  EXPECT_EQ(result, -1);
}

TEST_F(LockTest, LockFileInMissingDirectoryIsRefusedSilently) {
  std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/missing/", dir.path().c_str());
  int fds[3];
  std::string page = page_of([&] {
    fds[0] = pass_read_lock();
    fds[1] = pass_write_lock();
    fds[2] = msg_write_lock(4);
  });
  EXPECT_EQ(page, "");
  for (int fd : fds) EXPECT_EQ(fd, -1);
}

TEST_F(LockTest, BoardNumbersAre64BitInLockAndFileNames) {
  for (long id : {5000000000L, -3L, 9223372036854775807L}) {
    int fd = msg_write_lock(id);
    ASSERT_GE(fd, 0) << id;
    std::string lock_name, file_name;
    ASSERT_TRUE(board_lock_name(id, &lock_name));
    ASSERT_TRUE(board_file_name(id, &file_name));
    EXPECT_EQ(lock_name, dir.file("message_board" + std::to_string(id) + ".lock"));
    EXPECT_EQ(file_name, dir.file("message_board" + std::to_string(id) + ".csv"));
    EXPECT_TRUE(file_exists(lock_name));
    EXPECT_FALSE(exclusive_free(lock_name));
    EXPECT_EQ(msg_unlock(id, fd), 0);
    EXPECT_TRUE(exclusive_free(lock_name));
  }
}

TEST_F(LockTest, NameThatDoesNotFitIsRefusedNotCut) {
  // "message_board4.lock" is 19 bytes: a 1004-byte prefix fills the 1024-byte
  // buffer exactly (with its terminator), one more byte does not fit.
  std::string fits(1004, 'd');
  std::string name;
  std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s", fits.c_str());
  EXPECT_TRUE(board_lock_name(4, &name));
  EXPECT_EQ(name, fits + "message_board4.lock");
  EXPECT_FALSE(board_lock_name(40, &name));
  EXPECT_TRUE(board_file_name(40, &name));  // ".csv" is one byte shorter

  // A real directory whose full lock name is one byte too long.
  std::string prefix = dir.path() + "/";
  prefix += std::string(1005 - prefix.size(), '/');
  std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s", prefix.c_str());
  EXPECT_FALSE(board_lock_name(4, &name));
  EXPECT_FALSE(board_file_name(41, &name));
  int fd = 0;
  EXPECT_EQ(page_of([&] { fd = msg_read_lock(4); }), "");
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(file_exists(dir.file("message_board4.lock")));
  EXPECT_FALSE(file_exists(dir.file("message_board4.loc")));  // cut name
}

TEST_F(LockTest, ExclusiveBoardLockBlocksReadersOfThatBoardOnly) {
  lock_holder writer = board(4, true);
  ASSERT_EQ(writer.report(GRANT_TIMEOUT_MS), 'L');
  lock_holder same = board(4, false);
  lock_holder other = board(5, false);
  EXPECT_EQ(other.report(GRANT_TIMEOUT_MS), 'L');
  EXPECT_EQ(same.report(BLOCKED_WATCH_MS), 0);
  writer.release();
  EXPECT_EQ(same.report(GRANT_TIMEOUT_MS), 'L');
  EXPECT_EQ(writer.wait(), 0);
  same.release();
  other.release();
  EXPECT_EQ(same.wait(), 0);
  EXPECT_EQ(other.wait(), 0);
}

TEST_F(LockTest, SharedAccountLocksCoexistAndExcludeTheWriter) {
  lock_holder first = account(false);
  lock_holder second = account(false);
  EXPECT_EQ(first.report(GRANT_TIMEOUT_MS), 'L');
  EXPECT_EQ(second.report(GRANT_TIMEOUT_MS), 'L');
  lock_holder writer = account(true);
  EXPECT_EQ(writer.report(BLOCKED_WATCH_MS), 0);
  first.release();
  EXPECT_EQ(writer.report(BLOCKED_WATCH_MS), 0);
  second.release();
  EXPECT_EQ(writer.report(GRANT_TIMEOUT_MS), 'L');
  writer.release();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(writer.wait(), 0);
}

TEST_F(LockTest, SharedBoardLocksCoexist) {
  lock_holder first = board(6, false);
  lock_holder second = board(6, false);
  EXPECT_EQ(first.report(GRANT_TIMEOUT_MS), 'L');
  EXPECT_EQ(second.report(GRANT_TIMEOUT_MS), 'L');
}

TEST_F(LockTest, GuardsReleaseAtScopeEnd) {
  std::string board_lock = dir.file("message_board8.lock");
  std::string pass_lock = dir.file("passwords.lock");
  {
    board_lock_guard guard(8, false);
    EXPECT_GE(guard.fd(), 0);
    EXPECT_FALSE(exclusive_free(board_lock));
  }
  EXPECT_TRUE(exclusive_free(board_lock));
  {
    account_lock_guard guard(true);
    EXPECT_GE(guard.fd(), 0);
    EXPECT_FALSE(exclusive_free(pass_lock));
    EXPECT_EQ(guard.release(), 0);
    EXPECT_TRUE(exclusive_free(pass_lock));
    EXPECT_EQ(guard.release(), 0);  // once only
  }
  // A guard over a failed lock releases through msg_unlock like the pages do.
  std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/missing/", dir.path().c_str());
  EXPECT_EQ(page_of([] { board_lock_guard guard(9, true); }),
            "unable to unlock file: 9<BR>\n");
}
