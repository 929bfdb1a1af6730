// Names, headers and default contents of the data files, whole-file
// creation that never touches an existing file, atomic replacement, and
// whole-row appends that roll back when the disk refuses part of a row.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "msg/config.h"
#include "msg/data_files.h"
#include "support/temp_dir.h"

using namespace message_board;
using test_support::file_exists;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

namespace {

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets data_file join a name directly onto DATA_DIR. The umask of 022
    // leaves the requested 0644 and 0600 modes unreduced, so the mode checks do not depend on the
    // caller's umask.
    std::snprintf(DATA_DIR, sizeof DATA_DIR, "%s/", dir.path().c_str());
    umask(022);
  }
  // Clearing DATA_DIR keeps one test's directory from leaking into the next test's file names.
  void TearDown() override { DATA_DIR[0] = '\0'; }

  // The names in the data directory, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
    // readdir gives no order, so the list is sorted before comparing. The tests use the listing to
    // show that no temporary or stray file is left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  unsigned mode_of(const std::string& name) const {
    struct stat st;
    // 07777 never equals a value masked by 0777, so a missing file fails any mode check.
    if (stat(name.c_str(), &st) != 0) return 07777;
    return st.st_mode & 0777;
  }

  temp_dir dir;
};

// Runs `body` in a child process and returns its exit status.
int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips the exit handlers and test state inherited from the parent. Limits and signal
  // settings changed in the child stay in the child.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 100 plus the signal number, so it can never be mistaken for
  // a clean exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST_F(DataFilesTest, HeadersAndTreeDefault) {
  EXPECT_STREQ(TREE_HEADER, "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n");
  EXPECT_STREQ(BOARD_HEADER, "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n");
  EXPECT_STREQ(ACCOUNT_HEADER, "\"username\",\"password\",\"email\",\"author\"\n");
  EXPECT_STREQ(TREE_DEFAULT,
               "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
               "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
               "\"2\",\"1\",\"node\",\"software\",\"/software\",\"\"\n"
               "\"3\",\"1\",\"node\",\"my-life\",\"/my-life\",\"\"\n"
               "\"4\",\"2\",\"message board\",\"C\",\"/root/software/C\",\"C software message board.\"\n"
               "\"5\",\"2\",\"message board\",\"C++\",\"/root/software/C++\",\"C++ software message board.\"\n"
               "\"6\",\"2\",\"message board\",\"Java\",\"/root/software/Java\",\"Java software message board.\"\n"
               "\"7\",\"3\",\"message board\",\"About Me\",\"/root/my-life/About Me\",\"About me message board.\"\n");
}

TEST_F(DataFilesTest, Names) {
  EXPECT_EQ(data_file("tree.csv"), dir.path() + "/tree.csv");
  std::string name;
  ASSERT_TRUE(board_file_name(4, &name));
  EXPECT_EQ(name, dir.path() + "/message_board4.csv");
  DATA_DIR[0] = '\0';
  EXPECT_EQ(data_file("id.dat"), "id.dat");
  // With an empty DATA_DIR, names are bare, and a negative board number is formatted with its
  // sign.
  ASSERT_TRUE(board_file_name(-12, &name));
  EXPECT_EQ(name, "message_board-12.csv");
}

TEST_F(DataFilesTest, CreateFileMakesWholeFileOnceAndLeavesNoTemporary) {
  std::string name = data_file("tree.csv");
  ASSERT_TRUE(create_file(name, TREE_DEFAULT, 0644));
  EXPECT_EQ(read_file(name), TREE_DEFAULT);
  EXPECT_EQ(mode_of(name), 0644u);
  // An existing file is neither truncated nor rewritten.
  write_file(name, "\"id\"\n\"edited\"\n");
  // create_file returns false when the file already exists and leaves the edited bytes in place.
  // The listing shows no temporary file remains.
  EXPECT_FALSE(create_file(name, TREE_DEFAULT, 0644));
  EXPECT_EQ(read_file(name), "\"id\"\n\"edited\"\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"tree.csv"});

  ASSERT_TRUE(create_file(data_file("passwords.csv"), ACCOUNT_HEADER, 0600));
  EXPECT_EQ(mode_of(data_file("passwords.csv")), 0600u);
  // A missing parent directory makes creation fail.
  EXPECT_FALSE(create_file(dir.path() + "/missing/tree.csv", TREE_DEFAULT, 0644));
}

TEST_F(DataFilesTest, WriteDefaultCreatesHeaderOnlyBoardFile) {
  std::string name = data_file("message_board4.csv");
  write_default(name);
  EXPECT_EQ(read_file(name), BOARD_HEADER);
  std::string existing = std::string(BOARD_HEADER) + "\"100\",\"t\",\"a\",\"m\",\"\",\"w\"\n";
  write_file(name, existing);
  write_default(name);
  EXPECT_EQ(read_file(name), existing);
  // An empty file is a file: it is not filled in either.
  write_file(data_file("message_board5.csv"), "");
  // write_default fills in only a file that is absent, so an existing empty file stays empty.
  write_default(data_file("message_board5.csv"));
  EXPECT_EQ(read_file(data_file("message_board5.csv")), "");
}

TEST_F(DataFilesTest, RacingCreatorsWriteOnceAndReadersNeverSeeAPartialFile) {
  std::string name = data_file("tree.csv");
  // Large enough that a non-atomic creation would be seen half written.
  std::string content(1 << 20, 'x');
  const int CREATORS = 6;
  std::vector<pid_t> pids;
  pid_t reader = fork();
  // The reader busy-polls with access(). The first time the name exists, it reads the file once
  // and succeeds only if all 1 MiB is already there.
  if (reader == 0) {
    // Polls until the file appears; its first sight must be whole. The
    // deadline only ends a run where no creator succeeded at all.
    time_t deadline = time(nullptr) + 60;
    while (time(nullptr) < deadline) {
      if (access(name.c_str(), F_OK) == 0) {
        std::string seen = read_file(name);
        _exit(seen.size() == content.size() ? 0 : 1);
      }
    }
    _exit(2);
  }
  for (int i = 0; i < CREATORS; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string mine = content;
      // Each creator marks its copy's first byte with its own letter. All copies have the same
      // size, and the winner can be told apart.
      mine[0] = static_cast<char>('A' + i);
      _exit(create_file(name, mine, 0644) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  int created = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) ++created;
  }
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Exactly one racing creator may report success; every other creator must see the existing file
  // and fail.
  EXPECT_EQ(created, 1);
  std::string final_content = read_file(name);
  ASSERT_EQ(final_content.size(), content.size());
  // Byte 0 is skipped because it depends on which creator won.
  EXPECT_EQ(final_content.substr(1), content.substr(1));
  EXPECT_EQ(listing(), std::vector<std::string>{"tree.csv"});
}

TEST_F(DataFilesTest, ReplaceFile) {
  std::string name = data_file("id.dat");
  write_file(name, "100");
  // replace_file swaps in the whole new content, and the listing shows no temporary file left
  // over.
  ASSERT_TRUE(replace_file(name, "101\n", 0644));
  EXPECT_EQ(read_file(name), "101\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"id.dat"});
  EXPECT_FALSE(replace_file(dir.path() + "/missing/id.dat", "1\n", 0644));
}

TEST_F(DataFilesTest, AppendRow) {
  std::string board = data_file("message_board4.csv");
  std::string row1 = "\"100\",\"t\",\"a\",\"m\",\"\",\"01/02/2024 03:04:05\"\n";
  std::string row2 = "\"101\",\"u\",\"b\",\"n\",\"100\",\"01/02/2024 03:04:06\"\n";
  // A missing file is created with the header in front of the row.
  EXPECT_EQ(append_row(board, BOARD_HEADER, row1, 0644), APPEND_OK);
  EXPECT_EQ(read_file(board), BOARD_HEADER + row1);
  EXPECT_EQ(mode_of(board), 0644u);
  EXPECT_EQ(append_row(board, BOARD_HEADER, row2, 0644), APPEND_OK);
  EXPECT_EQ(read_file(board), BOARD_HEADER + row1 + row2);

  std::string accounts = data_file("passwords.csv");
  std::string account = "\"ann\",\"$6$salt$hash\",\"a@b\",\"Ann\"\n";
  EXPECT_EQ(append_row(accounts, ACCOUNT_HEADER, account, 0600), APPEND_OK);
  EXPECT_EQ(read_file(accounts), ACCOUNT_HEADER + account);
  EXPECT_EQ(mode_of(accounts), 0600u);

  EXPECT_EQ(append_row(dir.path() + "/missing/x.csv", BOARD_HEADER, row1, 0644),
            APPEND_OPEN_FAILED);
  // A directory cannot be opened for appending. The listing shows that neither failed append left
  // a file.
  EXPECT_EQ(append_row(dir.path(), BOARD_HEADER, row1, 0644), APPEND_OPEN_FAILED);
  EXPECT_EQ(listing(), (std::vector<std::string>{"message_board4.csv", "passwords.csv"}));
}

TEST_F(DataFilesTest, AppendRefusedPartWayLeavesFileAsBefore) {
  std::string board = data_file("message_board4.csv");
  std::string before = std::string(BOARD_HEADER) + "\"100\",\"t\",\"a\",\"m\",\"\",\"w\"\n";
  write_file(board, before);
  std::string row = "\"101\",\"" + std::string(5000, 'x') + "\",\"a\",\"m\",\"\",\"w\"\n";
  // Room for part of the row, and then for none of it.
  for (rlim_t room : {static_cast<rlim_t>(100), static_cast<rlim_t>(0)}) {
    SCOPED_TRACE(room);
    int status = in_child([&] {
      // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing
      // the child, so append_row can report APPEND_WRITE_FAILED.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {before.size() + room, before.size() + room};
      // Status 10 marks a limit that could not be set, which differs from both test outcomes.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      return append_row(board, BOARD_HEADER, row, 0644) == APPEND_WRITE_FAILED ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(board), before);
  }
  // A file that cannot be created whole is not created at all.
  std::string fresh = data_file("message_board5.csv");
  int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    // A 100-byte limit is smaller than the header plus the row, so the new file cannot be written
    // whole. No file must remain afterwards.
    rlimit limit = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    return append_row(fresh, BOARD_HEADER, row, 0644) == APPEND_OK ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing(), std::vector<std::string>{"message_board4.csv"});
}
