// The message id counter: what each stored text gives and leaves behind,
// and distinct consecutive ids for processes drawing at the same time.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msg/config.h"
#include "msg/message_id.h"
#include "support/temp_dir.h"

using namespace message_board;
using test_support::file_exists;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

namespace {

class MessageIdTest : public ::testing::Test {
 protected:
  void SetUp() override { std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/", dir.path().c_str()); }
  void TearDown() override { DATA_DIR[0] = '\0'; }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  temp_dir dir;
};

}  // namespace

TEST_F(MessageIdTest, FreshSystemStartsAt100) {
  EXPECT_EQ(get_next_id(), 100);
  EXPECT_EQ(read_file(dir.file("id.dat")), "101\n");
  EXPECT_EQ(get_next_id(), 101);
  EXPECT_EQ(read_file(dir.file("id.dat")), "102\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"id.dat", "id.lock"}));
}

TEST_F(MessageIdTest, StoredTexts) {
  static const struct {
    const char* stored;
    long id;             // what the draw returns
    const char* after;   // id.dat afterwards
  } cases[] = {
      {"250\n", 250, "251\n"},
      {"42", 42, "43\n"},
      {"   7\n", 7, "8\n"},
      {"\t\n 12abc 99\n", 12, "13\n"},
      {"-5\n", -5, "-4\n"},
      {"+8", 8, "9\n"},
      // A word without leading digits reads as 0 and the counter moves on.
      {"abc\n", 0, "1\n"},
      // An empty counter cannot be drawn from and is left for mending.
      {"", 0, ""},
      {" \n\t ", 0, " \n\t "},
      {"9223372036854775806\n", 9223372036854775806L, "9223372036854775807\n"},
      // The largest id has no successor: the draw fails instead of wrapping.
      {"9223372036854775807\n", 0, "9223372036854775807\n"},
      {"99999999999999999999\n", 0, "99999999999999999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write_file(dir.file("id.dat"), c.stored);
    EXPECT_EQ(get_next_id(), c.id);
    EXPECT_EQ(read_file(dir.file("id.dat")), c.after);
    EXPECT_EQ(listing(), (std::vector<std::string>{"id.dat", "id.lock"}));
  }
}

TEST_F(MessageIdTest, NoLockFileNoDraw) {
  std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/missing/", dir.path().c_str());
  EXPECT_EQ(get_next_id(), 0);
  EXPECT_TRUE(listing().empty());
}

TEST_F(MessageIdTest, CounterThatIsNotAFileGivesNoId) {
  // id.dat exists but cannot be read as a file: left untouched, no id.
  ASSERT_EQ(mkdir(dir.file("id.dat").c_str(), 0755), 0);
  EXPECT_EQ(get_next_id(), 0);
  EXPECT_EQ(listing(), (std::vector<std::string>{"id.dat", "id.lock"}));
}

TEST_F(MessageIdTest, ConcurrentDrawsAreDistinctAndConsecutive) {
  const int PROCESSES = 8;
  const int DRAWS = 50;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> pids;
  for (int p = 0; p < PROCESSES; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      long ids[DRAWS];
      for (long& id : ids) id = get_next_id();
      _exit(write(fds[1], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  close(fds[1]);
  std::vector<long> ids;
  long id;
  while (read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) ids.push_back(id);
  close(fds[0]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(ids.size(), static_cast<size_t>(PROCESSES * DRAWS));
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], 100 + static_cast<long>(i));
  EXPECT_EQ(read_file(dir.file("id.dat")), "500\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"id.dat", "id.lock"}));
}
