// Full disk: posts and sign-ups run with a file size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored) swept from nothing to just enough, so every write fails
// at a different point: the id counter's replacement, the creation of a
// board or account file, an append cut short part-way. Each run either
// succeeds whole or shows its error page and leaves the board file, the
// account file and the rest of the data directory as they were; id.dat
// moves on by exactly one when the id was drawn before the append failed
// (a refused post uses its id up), and stays as it was otherwise.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "reliability.h"

using namespace reliability;
using test_support::cgi_options;
using test_support::cgi_result;

namespace {

const char PATH_ENC[] = "%2Froot%2Fsoftware%2FC";

fields_type post_fields(long board, const std::string& title) {
  return {{"function_code", "4"},
          {"title", title},
          {"username", "alice"},
          {"password", "secret"},
          {"message", "text \"with\" <markup>\r\n" + std::string(2000, 'm')},
          {"path", "/root/software/C"},
          {"id", std::to_string(board)}};
}

fields_type signup_fields() {
  return {{"function_code", "9"}, {"name", "Bob \"B\", " + std::string(500, 'n')},
          {"username", "bob"},    {"password", "pw"},
          {"password2", "pw"},    {"email", "bob@example.com"}};
}

struct scenario {
  const char* name;
  bool with_board;     // message_board4.csv exists
  bool with_accounts;  // passwords.csv exists
  bool with_counter;   // id.dat exists
  bool is_post;
  long board;
};

const scenario SCENARIOS[] = {
    {"post_to_existing_board", true, true, true, true, 4},
    {"post_to_new_board", true, true, true, true, 5},
    {"post_first_id", true, true, false, true, 4},
    {"signup_existing_accounts", true, true, true, false, 0},
    {"signup_first_account", true, false, true, false, 0},
};

std::map<std::string, std::string> data_files(const scenario& s) {
  std::map<std::string, std::string> files;
  files["tree.csv"] = TREE_FILE;
  if (s.with_board) {
    std::string board = BOARD_HEADER;
    for (int i = 1; i <= 3; ++i) {
      board += "\"" + std::to_string(200 + i) + "\",\"old " + std::to_string(i) +
               "\",\"Alice\",\"m\",\"\",\"01/02/2003 04:05:06\"\n";
    }
    files["message_board4.csv"] = board;
  }
  // A password stored in the clear (the legacy form) keeps the runs fast.
  if (s.with_accounts) {
    files["passwords.csv"] = std::string(ACCOUNT_HEADER) + "\"alice\",\"secret\",\"a@b\",\"Alice\"\n";
  }
  if (s.with_counter) files["id.dat"] = "300\n";
  return files;
}

void fill(const sandbox& box, const std::map<std::string, std::string>& files) {
  for (const auto& f : files) box.write(f.first, f.second);
}

// The data files by name, lock files left out (they are empty and appear on
// first use).
std::map<std::string, std::string> contents(const sandbox& box) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(box.data())) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
    files[name] = box.read(name);
  }
  return files;
}

cgi_result run_limited(const sandbox& box, const scenario& s, rlim_t limit) {
  cgi_options options = post_options(box, s.is_post ? post_fields(s.board, "limited")
                                                    : signup_fields());
  options.before_exec = [limit] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  };
  return test_support::run_cgi(options);
}

std::string written_file(const scenario& s) {
  if (!s.is_post) return "passwords.csv";
  return "message_board" + std::to_string(s.board) + ".csv";
}

TEST(FullDisk, EveryFailedWriteLeavesTheFilesAsTheyWere) {
  figures fig("full_disk");
  long runs = 0, refused = 0, stored = 0, rows_lost = 0;
  for (const scenario& s : SCENARIOS) {
    SCOPED_TRACE(s.name);
    const std::map<std::string, std::string> before = data_files(s);
    const std::string target = written_file(s);
    const size_t target_before = before.count(target) ? before.at(target).size() : 0;

    // Without a limit: how large the written file becomes.
    size_t target_after = 0;
    {
      sandbox box;
      fill(box, before);
      cgi_result r = run_limited(box, s, RLIM_INFINITY);
      ASSERT_EQ(page_of(r), s.is_post ? post_success_page(std::to_string(s.board), PATH_ENC)
                                      : signup_done_page());
      target_after = box.read(target).size();
    }
    // The counter's own writes: "100" when it is created, then "N\n".
    const size_t counter_size = 4;

    std::set<size_t> limits = {0, 1, 2, 3, 4, 5, 8, target_after - 1, target_after,
                               target_after + 1};
    const size_t low = target_before > 2 ? target_before - 2 : 0;
    for (int i = 0; i <= 14; ++i) limits.insert(low + (target_after + 2 - low) * i / 14);

    for (size_t limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      sandbox box;
      fill(box, before);
      cgi_result r = run_limited(box, s, limit);
      ++runs;
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(r.signal, 0);
      const std::string page = page_of(r);
      std::map<std::string, std::string> after = contents(box);
      const bool may_store = limit >= target_after;
      if (s.is_post) {
        const bool may_draw = limit >= counter_size;
        const std::string next = s.with_counter ? "301\n" : "101\n";
        if (may_store) {
          EXPECT_EQ(page, post_success_page(std::to_string(s.board), PATH_ENC));
          ++stored;
        } else if (!may_draw) {
          EXPECT_EQ(page, post_error_page("Unable to get a message id.<BR>\n"));
        } else {
          EXPECT_EQ(page, post_error_page(s.board == 4 ? "Unable to write output file.<BR>\n"
                                                       : "Unable to open output file.<BR>\n"));
        }
        if (!may_store) {
          ++refused;
          // The board file and the account file as they were; id.dat as it
          // was when no id could be drawn, one on when the id was used up.
          std::map<std::string, std::string> expected = before;
          if (may_draw) {
            expected["id.dat"] = next;
          } else if (!s.with_counter && limit >= 3) {
            expected["id.dat"] = "100";  // created, not yet advanced: 100 is still next
          }
          EXPECT_EQ(after, expected);
        } else {
          EXPECT_EQ(after.at("id.dat"), next);
          csv_file file = read_board(box, s.board);
          ASSERT_EQ(file.error, "");
          EXPECT_EQ(file.torn_bytes, 0u);
          EXPECT_EQ(file.rows.back()[1], "limited");
        }
      } else {
        if (may_store) {
          EXPECT_EQ(page, signup_done_page());
          ++stored;
          csv_file file = read_accounts(box);
          ASSERT_EQ(file.error, "");
          EXPECT_EQ(file.torn_bytes, 0u);
          EXPECT_EQ(file.rows.back()[0], "bob");
        } else {
          EXPECT_EQ(page, signup_error_page(s.with_accounts ? "Unable to write output file.<BR>\n"
                                                            : "Unable to open output file.<BR>\n"));
          EXPECT_EQ(after, before);
          ++refused;
        }
      }

      // Without the limit the next request works and carries on from the
      // files as they were left: a post stores the id id.dat named, a
      // sign-up's row follows the rows there were.
      if (s.is_post) {
        const long counter = after.count("id.dat") ? atol_reading(after["id.dat"]) : 100;
        ASSERT_EQ(page_of(post(box, post_fields(s.board, "afterwards"))),
                  post_success_page(std::to_string(s.board), PATH_ENC));
        csv_file file = read_board(box, s.board);
        ASSERT_EQ(file.error, "");
        EXPECT_EQ(file.torn_bytes, 0u);
        ASSERT_FALSE(file.rows.empty());
        EXPECT_EQ(file.rows.back()[1], "afterwards");
        EXPECT_EQ(file.rows.back()[0], std::to_string(counter));
        const size_t expected_rows = (s.board == 4 ? 3 : 0) + (may_store ? 1 : 0) + 1;
        if (file.rows.size() != expected_rows) ++rows_lost;
        EXPECT_EQ(file.rows.size(), expected_rows);
      } else {
        fields_type carol = signup_fields();
        carol[2].second = "carol";
        ASSERT_EQ(page_of(post(box, carol)), signup_done_page());
        csv_file file = read_accounts(box);
        ASSERT_EQ(file.error, "");
        EXPECT_EQ(file.torn_bytes, 0u);
        ASSERT_FALSE(file.rows.empty());
        EXPECT_EQ(file.rows.back()[0], "carol");
        const size_t expected_rows = (s.with_accounts ? 1 : 0) + (may_store ? 1 : 0) + 1;
        if (file.rows.size() != expected_rows) ++rows_lost;
        EXPECT_EQ(file.rows.size(), expected_rows);
      }
      EXPECT_EQ(count_temp_files(box), 0);
    }
  }
  fig.set("scenarios", sizeof SCENARIOS / sizeof SCENARIOS[0]);
  fig.set("limited_runs", runs);
  fig.set("refused_with_files_unchanged", refused);
  fig.set("stored_whole", stored);
  fig.set("rows_lost", rows_lost);
}

}  // namespace
