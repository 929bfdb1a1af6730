// Black-box: the sign-up form (function code 8) and the sign-up handler
// (code 9), with the account rows they leave in passwords.csv.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "csv.h"
#include "msg/password.h"
#include "support/cgi_run.h"
#include "support/expected_pages.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

// The header row the sign-up handler puts at the top of a new passwords.csv; read_rows returns it
// as row 0, so the first account is rows[1].
const char ACCOUNT_HEADER[] = "\"username\",\"password\",\"email\",\"author\"\n";


// The one error line for every password problem in the cases below (texts that differ, a missing
// second field, both empty); it is compared byte for byte.
const char PASSWORD_LINE[] = "Passwords must match and be of length greater then zero.<BR>\n";

class Signup : public ::testing::Test {
 protected:
  // Each test gets a fresh data/ directory inside its own temp dir and a msg.conf naming it, so
  // the account file is data/passwords.csv and starts out absent.
  void SetUp() override {
    data = dir.path() + "/data/";
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    // data ends with a slash, as write_config's DATA_DIR needs, so accounts() can append the file
    // name directly.
    write_config(dir.path(), data);
  }
  // Posts function_code=9 ahead of the given fields, in their order; body_of also expects exit
  // status 0 and the HTTP header, so each call checks that the process ran to the end.
  std::string signup(const fields_type& fields) {
    fields_type all = {{"function_code", "9"}};
    all.insert(all.end(), fields.begin(), fields.end());
    return body_of(run_post(dir.path(), form_body(all)));
  }
  // Fields of a sign-up that passes the field checks: both password fields equal and every field
  // non-empty.
  static fields_type account(const std::string& username, const std::string& password,
                             const std::string& name = "Ann") {
    return {{"name", name},
            {"username", username},
            {"password", password},
            {"password2", password},
            {"email", "ann@example.com"}};
  }
  std::string accounts() const { return data + "passwords.csv"; }

  temp_dir dir;
  std::string data;
};

TEST_F(Signup, FormIsSentWithPost) {
  EXPECT_EQ(body_of(run_get(dir.path(), "function_code=8")),
            "<HTML><HEAD><TITLE>\n"
            "Message Board - Signup\n"
            "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\"><SCRIPT "
            "LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n"
            "<BODY BGCOLOR=\"WHITE\">\n"
            "<FONT FACE=\"Arial\">\n"
            "<BR><HR><BR><BR><H2>Message Board - Signup</H2>\n"
            "<BR><HR><BR><BR>\n"
            "<FORM METHOD=\"POST\" ACTION=\"/cgi/msg.exe?\">\n"
            "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"9\">\n"
            "<INPUT TYPE=HIDDEN NAME=\"page\" VALUE=\"msg\"><BR>Name: <INPUT TYPE=TEXT "
            "NAME=\"name\"><BR>\n"
            "Username: <INPUT TYPE=TEXT NAME=\"username\"><BR>\n"
            "Password: <INPUT TYPE=PASSWORD NAME=\"password\"><BR>\n"
            "Verify password: <INPUT TYPE=PASSWORD NAME=\"password2\"><BR>\n"
            "Email address: <INPUT TYPE=TEXT NAME=\"email\"><BR>\n"
            "<BR><BR>\n"
            "<INPUT TYPE=SUBMIT VALUE=\"Signup\"> * <INPUT TYPE=RESET VALUE=\"Clear\">\n"
            "</FORM><BR><HR><BR><BR>\n"
            "</FONT></BODY></HTML>\n");
  EXPECT_FALSE(file_exists(accounts()));
}

// Each case lists the expected error lines in the order name, user name, password, email; after
// every refused form the data directory still has no account file, so the checks run before
// anything there is created.
TEST_F(Signup, FieldErrorsAreListedAndNothingIsStored) {
  struct {
    const char* label;
    fields_type fields;
    std::string errors;
  } cases[] = {
      {"no fields",
       {},
       std::string("Please enter your name.<BR>\n") + "Please enter your user name.<BR>\n" +
           PASSWORD_LINE + "Please enter your email address.<BR>\n"},
      {"passwords differ in case",
       {{"name", "Ann"}, {"username", "ann"}, {"password", "a"}, {"password2", "A"},
        {"email", "e"}},
       PASSWORD_LINE},
      {"both passwords empty",
       {{"name", "Ann"}, {"username", "ann"}, {"password", ""}, {"password2", ""},
        {"email", "e"}},
       PASSWORD_LINE},
      {"second password missing",
       {{"name", "Ann"}, {"username", "ann"}, {"password", "a"}, {"email", "e"}},
       PASSWORD_LINE},
      {"empty name and email",
       {{"name", ""}, {"username", "ann"}, {"password", "a"}, {"password2", "a"},
        {"email", ""}},
       "Please enter your name.<BR>\nPlease enter your email address.<BR>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(signup(c.fields), signup_error_page(c.errors));
    EXPECT_FALSE(file_exists(accounts()));
    EXPECT_FALSE(file_exists(data + "passwords.lock"));  // no lock taken
  }
}

TEST_F(Signup, FirstSignupCreatesPrivateAccountFileWithHeader) {
  // A one-character password is long enough; a display name with a quote and
  // a comma reads back unchanged from a single row.
  const std::string name = "Ann \"Q\", <Jr>";
  EXPECT_EQ(signup(account("ann", "x", name)), signup_done_page());

  std::string content = read_file(accounts());
  // A prefix comparison: the header must be the file's first bytes; on failure the whole file is
  // printed.
  ASSERT_EQ(content.compare(0, strlen(ACCOUNT_HEADER), ACCOUNT_HEADER), 0) << content;
  std::vector<csv_reader::csv_row_type> rows = read_rows(accounts());
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 4u);
  EXPECT_EQ(rows[1][0], "ann");
  EXPECT_EQ(rows[1][2], "ann@example.com");
  EXPECT_EQ(rows[1][3], name);
  // The stored row: dialect quoting only, the password as its hash.
  const std::string& hash = rows[1][1];
  // The password column holds a string starting with $y$ that verify_password accepts for "x", not
  // the password text itself.
  EXPECT_EQ(hash.compare(0, 3, "$y$"), 0) << hash;
  EXPECT_TRUE(message_board::verify_password("x", hash));
  // The exact file: every field in double quotes, the quotes inside the name doubled, and its
  // comma and angle brackets left as they are.
  EXPECT_EQ(content, std::string(ACCOUNT_HEADER) + "\"ann\",\"" + hash +
                         "\",\"ann@example.com\",\"Ann \"\"Q\"\", <Jr>\"\n");

  struct stat st;
  ASSERT_EQ(::stat(accounts().c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Signup, TakenUserNameIsRefusedAndTheFirstAccountStillPosts) {
  ASSERT_EQ(signup(account("ann", "first")), signup_done_page());
  const std::string before = read_file(accounts());
  // A refused duplicate leaves passwords.csv byte for byte as it was; "Ann" then counts as new,
  // giving three rows with the header.
  EXPECT_EQ(signup(account("ann", "second", "Impostor")),
            signup_error_page("That user name is already taken.<BR>\n"));
  EXPECT_EQ(read_file(accounts()), before);
  // The same name in other letter case is another user name.
  EXPECT_EQ(signup(account("Ann", "third", "Other")), signup_done_page());
  EXPECT_EQ(read_rows(accounts()).size(), 3u);

  // Posting to board 4 with the first password shows the first account still works, and the stored
  // row names its author "Ann", the first sign-up's name, not "Impostor".
  cgi_result r = run_post(dir.path(), form_body({{"function_code", "4"},
                                                 {"title", "t"},
                                                 {"message", "m"},
                                                 {"path", "/p"},
                                                 {"id", "4"},
                                                 {"username", "ann"},
                                                 {"password", "first"}}));
  EXPECT_NE(body_of(r).find("<H2>Thank you, for your post.</H2>"), std::string::npos) << r.out;
  EXPECT_NE(read_file(data + "message_board4.csv").find("\",\"Ann\",\""), std::string::npos);
}

TEST_F(Signup, AccountFileThatCannotBeOpenedIsReported) {
  // A directory in place of passwords.csv makes opening it for writing fail.
  ASSERT_EQ(::mkdir(accounts().c_str(), 0700), 0);
  EXPECT_EQ(signup(account("ann", "x")), signup_error_page("Unable to open output file.<BR>\n"));
}

TEST_F(Signup, FailedWriteIsReportedAndRolledBack) {
  // 78 bytes: a 39-byte header and a 39-byte row, so the limit below is 86.
  const std::string existing =
      std::string(ACCOUNT_HEADER) + "\"bob\",\"secret\",\"bob@example.com\",\"Bob\"\n";
  write_file(accounts(), existing);
  cgi_options options;
  options.cwd = dir.path();
  // The fields travel in a GET query string, so the handler reads them from there and nothing goes
  // to the child's stdin.
  options.env["REQUEST_METHOD"] = "GET";
  options.env["QUERY_STRING"] = form_body({{"function_code", "9"}, {"name", "Ann"},
                                           {"username", "ann"}, {"password", "x"},
                                           {"password2", "x"}, {"email", "e"}});
  // No file may grow past a few bytes beyond the account file.
  const rlim_t limit = existing.size() + 8;
  // Runs in the child before exec; the ignored SIGXFSZ and the file-size limit carry over into the
  // program, so a write past 86 bytes returns an error instead of killing it, and the new row, far
  // longer than 8 bytes, cannot be appended.
  options.before_exec = [limit] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  };
  EXPECT_EQ(body_of(run_cgi(options)), signup_error_page("Unable to write output file.<BR>\n"));
  EXPECT_EQ(read_file(accounts()), existing);
}

}  // namespace
