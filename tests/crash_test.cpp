// Crashes: posts and sign-ups killed with SIGKILL at random moments, and
// appends killed in the middle of their write. Afterwards every board file
// and the account file read back whole, id.dat holds one number above every
// stored id, no two messages share an id, and every request that finished
// has its row stored exactly once. MSG_LOAD_SCALE scales the attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "reliability.h"

using namespace reliability;
using test_support::cgi_options;
using test_support::cgi_result;

namespace {

const long BOARDS[] = {4, 5, 6};
const char PATH[] = "/root/crash";
const char PATH_ENC[] = "%2Froot%2Fcrash";
const unsigned DEADLINE_SECONDS = 400;

fields_type post_fields(const std::string& title, const std::string& message, long board,
                        const std::string& password) {
  return {{"function_code", "4"}, {"title", title},  {"username", "alice"},
          {"password", password}, {"message", message}, {"path", PATH},
          {"id", std::to_string(board)}};
}

fields_type signup_fields(const std::string& user, const std::string& name) {
  return {{"function_code", "9"}, {"name", name},       {"username", user},
          {"password", "pw-" + user}, {"password2", "pw-" + user},
          {"email", user + "@example.com"}};
}

// A request that is killed after `delay`, or once `condition` holds.
cgi_result run_and_kill(const cgi_options& base, std::chrono::microseconds delay,
                        std::function<bool()> condition = {}) {
  cgi_options options = base;
  std::unique_ptr<kill_timer> timer;
  options.after_start = [&](int pid) { timer.reset(new kill_timer(pid, delay, condition)); };
  cgi_result result = test_support::run_cgi(options);
  timer.reset();
  return result;
}

long median_micros(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long timed_run(const cgi_options& options, cgi_result* result) {
  const auto start = std::chrono::steady_clock::now();
  *result = test_support::run_cgi(options);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// What attempt a of worker w sends; the same on both sides of the fork.
struct attempt {
  bool is_post;
  bool big;
  long board;
  std::string title, message;  // post
  std::string user, name;      // sign-up
  long delay_micros;
};

attempt plan(int w, int a, long post_micros, long signup_micros) {
  std::mt19937 random(w * 100003 + a);
  attempt t;
  t.is_post = random() % 5 < 3;
  // Large rows take many pages to write, which widens the moment a kill
  // can land in the middle of the write.
  t.big = random() % 6 == 0;
  const std::string filler(t.big ? 200000 + random() % 700000 : random() % 300, 'z');
  t.board = BOARDS[random() % 3];
  const std::string tag = "w" + std::to_string(w) + "a" + std::to_string(a);
  t.title = "crash " + tag;
  t.message = "m " + tag + " \"q\"\r\n<&>" + filler;
  t.user = "c" + tag;
  t.name = "Crash \"" + tag + ",\n" + filler;
  // Four workers share the machine, so a request takes some times longer
  // than alone; the kills spread over that whole span and past it.
  const long typical = t.is_post ? post_micros : signup_micros;
  t.delay_micros = static_cast<long>(random() % static_cast<unsigned long>(typical * 4 + 1));
  return t;
}

bool parse_tag(const std::string& text, const char* format, int* w, int* a) {
  char rest = 0;
  return std::sscanf(text.c_str(), format, w, a, &rest) == 2;
}

TEST(Crash, KillStormLeavesEveryFileWhole) {
  const int workers = 4;
  const int per_worker = scaled(100, 10);
  figures fig("crash_storm");
  sandbox box;
  box.write("tree.csv", TREE_FILE);
  ASSERT_EQ(page_of(post(box, signup_fields("alice", "Alice"))), signup_done_page());

  // How long an undisturbed post and sign-up take here, so the kills land
  // anywhere from start-up to the last line of the page.
  std::vector<long> post_times, signup_times;
  for (int i = 0; i < 3; ++i) {
    cgi_result r;
    post_times.push_back(timed_run(
        post_options(box, post_fields("warm " + std::to_string(i), "warm", BOARDS[i], "pw-alice")), &r));
    ASSERT_EQ(page_of(r), post_success_page(std::to_string(BOARDS[i]), PATH_ENC));
    signup_times.push_back(timed_run(
        post_options(box, signup_fields("warm" + std::to_string(i), "Warm")), &r));
    ASSERT_EQ(page_of(r), signup_done_page());
  }
  const long post_micros = median_micros(post_times);
  const long signup_micros = median_micros(signup_times);

  std::vector<std::unique_ptr<worker>> storm;
  for (int w = 0; w < workers; ++w) {
    storm.emplace_back(new worker(
        box.root() + "/storm" + std::to_string(w) + ".log", deadline(DEADLINE_SECONDS),
        [&box, w, per_worker, post_micros, signup_micros](std::ostream& log) {
          for (int a = 0; a < per_worker; ++a) {
            const attempt t = plan(w, a, post_micros, signup_micros);
            const fields_type fields = t.is_post
                                           ? post_fields(t.title, t.message, t.board, "pw-alice")
                                           : signup_fields(t.user, t.name);
            cgi_result r = run_and_kill(post_options(box, fields),
                                        std::chrono::microseconds(t.delay_micros));
            const std::string expected =
                t.is_post ? post_success_page(std::to_string(t.board), PATH_ENC)
                          : signup_done_page();
            log << (t.is_post ? "post " : "signup ") << w << " " << a << " ";
            if (r.signal == SIGKILL) {
              log << "killed\n";
            } else if (r.status == 0 && page_of(r) == expected) {
              log << "done\n";
            } else {
              log << "bad " << r.status << " " << r.signal << " " << r.out.substr(0, 300)
                  << "\n";
            }
          }
        }));
  }
  std::string logs;
  for (auto& wk : storm) {
    std::string log;
    EXPECT_TRUE(wk->wait(&log)) << log;
    logs += log;
  }

  // Outcomes by attempt: 'd' done, 'k' killed.
  std::map<std::pair<int, int>, char> outcome;
  long killed = 0, done = 0, posts_killed = 0, signups_killed = 0;
  std::istringstream in(logs);
  for (std::string line; std::getline(in, line);) {
    char kind[8] = "", result[8] = "";
    int w = 0, a = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%7s %d %d %7s", kind, &w, &a, result), 4) << line;
    ASSERT_TRUE(std::string(result) == "killed" || std::string(result) == "done") << line;
    const bool was_killed = std::string(result) == "killed";
    outcome[{w, a}] = was_killed ? 'k' : 'd';
    (was_killed ? killed : done)++;
    if (was_killed) (std::string(kind) == "post" ? posts_killed : signups_killed)++;
  }
  ASSERT_EQ(outcome.size(), static_cast<size_t>(workers * per_worker));

  // What a reader sees now: whole rows only, each one a request's own, every
  // finished request's row once, a killed one's at most once.
  std::map<std::pair<int, int>, int> stored;
  std::set<long> ids;
  long max_id = 0, duplicate_ids = 0, torn_tails = 0, killed_but_stored = 0;
  std::map<long, size_t> board_rows;
  for (long board : BOARDS) {
    csv_file file = read_board(box, board);
    ASSERT_EQ(file.error, "") << "board " << board;
    if (file.torn_bytes > 0) ++torn_tails;
    board_rows[board] = file.rows.size();
    for (const auto& row : file.rows) {
      int w = 0, a = 0;
      const long id = atol_reading(row[0]);
      EXPECT_EQ(row[0], std::to_string(id));
      if (!ids.insert(id).second) ++duplicate_ids;
      max_id = std::max(max_id, id);
      EXPECT_EQ(row[2], "Alice");
      EXPECT_TRUE(is_when(row[5])) << row[5];
      if (row[1].compare(0, 5, "warm ") == 0) continue;
      ASSERT_TRUE(parse_tag(row[1], "crash w%da%d%c", &w, &a)) << row[1];
      const attempt t = plan(w, a, post_micros, signup_micros);
      EXPECT_TRUE(t.is_post && t.board == board) << row[1];
      EXPECT_EQ(row[3], shown(t.message)) << row[1];
      ++stored[{w, a}];
    }
  }
  csv_file accounts = read_accounts(box);
  ASSERT_EQ(accounts.error, "");
  if (accounts.torn_bytes > 0) ++torn_tails;
  const size_t account_rows = accounts.rows.size();
  for (const auto& row : accounts.rows) {
    int w = 0, a = 0;
    EXPECT_EQ(row[1].compare(0, 3, "$y$"), 0) << row[0];
    if (!parse_tag(row[0], "cw%da%d%c", &w, &a)) continue;  // alice and the warm-up
    const attempt t = plan(w, a, post_micros, signup_micros);
    EXPECT_FALSE(t.is_post) << row[0];
    EXPECT_EQ(row[3], t.name) << row[0];
    ++stored[{w, a}];
  }
  long lost = 0;
  for (const auto& kv : outcome) {
    const int count = stored.count(kv.first) ? stored[kv.first] : 0;
    if (kv.second == 'd') {
      if (count != 1) ++lost;
      EXPECT_EQ(count, 1) << "finished attempt " << kv.first.first << " " << kv.first.second;
    } else {
      EXPECT_LE(count, 1) << "killed attempt " << kv.first.first << " " << kv.first.second;
      killed_but_stored += count;
    }
  }
  EXPECT_EQ(duplicate_ids, 0);
  const std::string counter = box.read("id.dat");
  const long next_id = atol_reading(counter);
  EXPECT_EQ(counter, std::to_string(next_id) + "\n");
  EXPECT_GT(next_id, max_id);

  // The next writers cut off whatever a killed writer left half written, and
  // their rows come out whole.
  for (long board : BOARDS) {
    ASSERT_EQ(page_of(post(box, post_fields("after storm", "after", board, "pw-alice"))),
              post_success_page(std::to_string(board), PATH_ENC));
    csv_file file = read_board(box, board);
    ASSERT_EQ(file.error, "") << "board " << board;
    EXPECT_EQ(file.torn_bytes, 0u) << "board " << board;
    ASSERT_EQ(file.rows.size(), board_rows[board] + 1);
    EXPECT_EQ(file.rows.back()[1], "after storm");
    EXPECT_GE(atol_reading(file.rows.back()[0]), next_id);
  }
  ASSERT_EQ(page_of(post(box, signup_fields("afterstorm", "After"))), signup_done_page());
  accounts = read_accounts(box);
  ASSERT_EQ(accounts.error, "");
  EXPECT_EQ(accounts.torn_bytes, 0u);
  ASSERT_EQ(accounts.rows.size(), account_rows + 1);
  EXPECT_EQ(accounts.rows.back()[0], "afterstorm");

  fig.set("attempts", workers * per_worker);
  fig.set("processes_killed", killed);
  fig.set("posts_killed", posts_killed);
  fig.set("signups_killed", signups_killed);
  fig.set("finished", done);
  fig.set("killed_but_stored", killed_but_stored);
  fig.set("torn_tails_after_storm", torn_tails);
  fig.set("temp_files_left", count_temp_files(box));
  fig.set("rows_lost", lost);
  fig.set("typical_post_ms", post_micros / 1000);
  fig.set("typical_signup_ms", signup_micros / 1000);
}

// A post of 600 kB, killed the moment its row starts to reach the
// file: the kill often lands in the middle of the write and leaves part of a
// row behind. The next post must not run into it.
TEST(Crash, PostKilledInTheMiddleOfItsWriteIsNotJoinedToTheNext) {
  const int attempts = scaled(40, 10);
  figures fig("crash_mid_write");
  sandbox box;
  box.write("tree.csv", TREE_FILE);
  // A password stored in the clear (the legacy form) keeps each attempt fast.
  box.write("passwords.csv", std::string(ACCOUNT_HEADER) + "\"alice\",\"secret\",\"a@b\",\"Alice\"\n");
  box.write("message_board4.csv",
            std::string(BOARD_HEADER) + "\"1\",\"first\",\"Alice\",\"m\",\"\",\"01/02/2003 04:05:06\"\n");
  const std::string board_file = box.data_file("message_board4.csv");
  long torn = 0, killed = 0;
  std::map<int, char> outcome;
  for (int a = 0; a < attempts; ++a) {
    struct stat before;
    ASSERT_EQ(::stat(board_file.c_str(), &before), 0);
    const std::string message = "big " + std::to_string(a) + " " + std::string(600000, 'y');
    cgi_result r = run_and_kill(
        post_options(box, post_fields("mid " + std::to_string(a), message, 4, "secret")),
        std::chrono::microseconds(0), [&board_file, &before] {
          struct stat now;
          return ::stat(board_file.c_str(), &now) == 0 && now.st_size != before.st_size;
        });
    if (r.signal == SIGKILL) {
      ++killed;
      outcome[a] = 'k';
    } else {
      ASSERT_EQ(page_of(r), post_success_page("4", PATH_ENC));
      outcome[a] = 'd';
    }
    // Board rows hold no raw line break, so a row is cut exactly when the
    // file does not end with one.
    struct stat after;
    char last = '\n';
    ASSERT_EQ(::stat(board_file.c_str(), &after), 0);
    int fd = ::open(board_file.c_str(), O_RDONLY);
    ASSERT_EQ(::pread(fd, &last, 1, after.st_size - 1), 1);
    ::close(fd);
    if (last != '\n') ++torn;
  }
  ASSERT_EQ(page_of(post(box, post_fields("last", "last", 4, "secret"))),
            post_success_page("4", PATH_ENC));
  csv_file file = read_board(box, 4);
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.torn_bytes, 0u);
  std::map<int, int> stored;
  for (const auto& row : file.rows) {
    int a = 0;
    if (std::sscanf(row[1].c_str(), "mid %d", &a) != 1) continue;
    EXPECT_EQ(row[3], "big " + std::to_string(a) + " " + std::string(600000, 'y'));
    ++stored[a];
  }
  for (const auto& kv : outcome) {
    if (kv.second == 'd') {
      EXPECT_EQ(stored[kv.first], 1) << "attempt " << kv.first;
    } else {
      EXPECT_LE(stored[kv.first], 1) << "attempt " << kv.first;
    }
  }
  EXPECT_EQ(file.rows.back()[1], "last");
  fig.set("attempts", attempts);
  fig.set("processes_killed", killed);
  fig.set("rows_cut_by_kill", torn);
}

// What a writer killed part-way leaves: a prefix of its row. Each is cut off
// by the next append, in the board file and in the account file (whose
// fields may hold line breaks, so a row can be cut right after one).
TEST(Crash, RowLeftHalfWrittenIsCutOffByTheNextAppend) {
  const std::string board_rows =
      std::string(BOARD_HEADER) + "\"7\",\"t\",\"Ann\",\"m\",\"\",\"01/02/2003 04:05:06\"\n";
  const std::string board_row = "\"8\",\"cut \"\"title\"\"\",\"Ann\",\"text\",\"\",\"01/02/2003 04:05:07\"\n";
  const std::string account_rows =
      std::string(ACCOUNT_HEADER) + "\"alice\",\"secret\",\"a@b\",\"Alice\"\n";
  const std::string account_row = "\"bob\",\"$y$j9T$abc\",\"line one\nline two\",\"Bob \"\"B\"\"\"\n";
  std::vector<size_t> board_cuts = {1, 5, board_row.size() / 2, board_row.size() - 2,
                                    board_row.size() - 1};
  std::vector<size_t> account_cuts = {1, account_row.find('\n') + 1, account_row.size() - 1};
  for (size_t cut : board_cuts) {
    sandbox box;
    box.write("tree.csv", TREE_FILE);
    box.write("passwords.csv", account_rows);
    box.write("message_board4.csv", board_rows + board_row.substr(0, cut));
    ASSERT_EQ(page_of(post(box, post_fields("next", "next", 4, "secret"))),
              post_success_page("4", PATH_ENC));
    csv_file file = read_board(box, 4);
    ASSERT_EQ(file.error, "") << "cut " << cut;
    EXPECT_EQ(file.torn_bytes, 0u);
    ASSERT_EQ(file.rows.size(), 2u) << "cut " << cut;
    EXPECT_EQ(file.rows[1][1], "next");
    EXPECT_EQ(box.read("message_board4.csv").compare(0, board_rows.size(), board_rows), 0);
  }
  for (size_t cut : account_cuts) {
    sandbox box;
    box.write("passwords.csv", account_rows + account_row.substr(0, cut));
    ASSERT_EQ(page_of(post(box, signup_fields("carol", "Carol"))), signup_done_page());
    csv_file file = read_accounts(box);
    ASSERT_EQ(file.error, "") << "cut " << cut;
    EXPECT_EQ(file.torn_bytes, 0u);
    ASSERT_EQ(file.rows.size(), 2u) << "cut " << cut;
    EXPECT_EQ(file.rows[1][0], "carol");
  }
}

}  // namespace
