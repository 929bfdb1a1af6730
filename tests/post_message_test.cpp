// Black-box: the post handler (function code 4): its checks and error page,
// the account check against passwords.csv, the stored row, and the road from
// sign-up to the board and message pages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <ctime>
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

// The column order of passwords.csv: the password column holds either a hash or a legacy
// plain-text value, and author is the display name written into posted rows.
const char ACCOUNT_HEADER[] = "\"username\",\"password\",\"email\",\"author\"\n";
// The board file's header row; each stored row has these six columns, and the tests read the
// author at index 2, the parent at index 4 and the stamp at index 5.
const char BOARD_HEADER[] = "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";

// The single error line for a failed account check; it is the same for an unknown user, a wrong
// password and a missing password.
const char BAD_ACCOUNT[] = "Bad password username.<BR>\n";

class PostMessage : public ::testing::Test {
 protected:
  // The data directory is a subdirectory, separate from the working directory the program runs in,
  // so each test shows that files land where the config points.
  void SetUp() override {
    data = dir.path() + "/data/";
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    write_config(dir.path(), data);
  }
  // Accounts stored the legacy way (the password in plain text) cost no
  // hashing; hashed accounts are covered by the tests that sign up.
  void write_accounts(const std::string& rows) {
    write_file(accounts(), std::string(ACCOUNT_HEADER) + rows);
  }
  // Always puts function_code=4 first, then sends the fields as a POST body and returns the page
  // body without the header.
  std::string post(const fields_type& fields) {
    fields_type all = {{"function_code", "4"}};
    all.insert(all.end(), fields.begin(), fields.end());
    return body_of(run_post(dir.path(), form_body(all)));
  }
  // A complete post by the legacy account "ann" to board 4.
  static fields_type good(const std::string& password = "secret") {
    // Six fields that pass every check, for board 4 and path /root/software/C; only the password
    // can be changed.
    return {{"title", "Hello"}, {"message", "Text"},   {"path", "/root/software/C"},
            {"id", "4"},        {"username", "ann"}, {"password", password}};
  }
  // Replaces the value of the first field with this name and keeps the field order, or appends the
  // field when the name is absent.
  static fields_type with(fields_type fields, const std::string& name,
                          const std::string& value) {
    for (auto& f : fields) {
      if (f.first == name) {
        f.second = value;
        return fields;
      }
    }
    fields.push_back({name, value});
    return fields;
  }
  std::string accounts() const { return data + "passwords.csv"; }
  std::string board(const char* number) const {
    return data + "message_board" + number + ".csv";
  }

  temp_dir dir;
  std::string data;
};

// A legacy account row: the password "secret" is stored as plain text and the display name is
// "Ann".
const char ANN[] = "\"ann\",\"secret\",\"ann@example.com\",\"Ann\"\n";

TEST_F(PostMessage, MissingAndEmptyFieldsAreAllListed) {
  write_accounts(ANN);
  // With only function_code sent, every missing field gets its own "No ..." line, in the order
  // title, message, path, board id, then account.
  EXPECT_EQ(post({}), post_error_page("No title.<BR>\n"
                                 "No messae.<BR>\n"
                                 "No path.<BR>\n"
                                 "No message borad id.<BR>\n"
                                 "Bad password username.<BR>\n"));
  // Fields that are present but empty get different wording from missing ones, and the account
  // line still follows.
  EXPECT_EQ(post({{"title", ""}, {"message", ""}, {"path", ""}, {"id", ""},
                  {"username", ""}, {"password", ""}}),
            post_error_page("Please enter the title of the message.<BR>\n"
                       "Please enter the message text.<BR>\n"
                       "Path lanegth is zero.<BR>\n"
                       "Message borad id length is zero.<BR>\n"
                       "Bad password username.<BR>\n"));
  // Field errors do not skip the account check, and a good account does not
  // hide them.
  EXPECT_EQ(post(with(good(), "title", "")),
            post_error_page("Please enter the title of the message.<BR>\n"));
  // None of the refused posts above creates the board file.
  EXPECT_FALSE(file_exists(board("4")));
}

TEST_F(PostMessage, AccountChecks) {
  // "twin" has two rows with different passwords, and "same" has two rows with the same password,
  // so the test can show which row decides the account.
  write_accounts(std::string(ANN) +
                 "\"twin\",\"one\",\"t@example.com\",\"First Twin\"\n"
                 "\"twin\",\"two\",\"t@example.com\",\"Second Twin\"\n"
                 "\"same\",\"pw\",\"s@example.com\",\"Same 1\"\n"
                 "\"same\",\"pw\",\"s@example.com\",\"Same 2\"\n");
  struct {
    const char* label;
    fields_type fields;
    bool accepted;
    const char* author;
  } cases[] = {
      {"wrong password", good("Secret"), false, ""},
      {"user name in other case", with(good(), "username", "Ann"), false, ""},
      {"no password field", {{"title", "t"}, {"message", "m"}, {"path", "p"}, {"id", "4"},
                             {"username", "ann"}}, false, ""},
      {"legacy plain-text password", good(), true, "Ann"},
      // The first row with a user name decides.
      {"second row's password", with(with(good(), "username", "twin"), "password", "two"),
       false, ""},
      {"first row's password", with(with(good(), "username", "twin"), "password", "one"),
       true, "First Twin"},
      // A later row that verifies too gives the display name.
      {"two rows that verify", with(with(good(), "username", "same"), "password", "pw"), true,
       "Same 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The board contents are taken before each post, so a refused case can be shown to leave them
    // unchanged; accepted cases add to the same file, so only the last row belongs to the current
    // case.
    const std::string before = file_exists(board("4")) ? read_file(board("4")) : "";
    std::string page = post(c.fields);
    if (c.accepted) {
      EXPECT_EQ(page, post_success_page("4", "%2Froot%2Fsoftware%2FC"));
      std::vector<csv_reader::csv_row_type> rows = read_rows(board("4"));
      ASSERT_GE(rows.size(), 2u);
      // Column 2 holds the account's display name, not the user name that was typed.
      EXPECT_EQ(rows.back()[2], c.author);
    } else {
      EXPECT_EQ(page, post_error_page(BAD_ACCOUNT));
      EXPECT_EQ(file_exists(board("4")) ? read_file(board("4")) : "", before);
    }
  }
}

// With no passwords.csv, the post creates it with only the header and mode 0600 and refuses the
// login; the message id is drawn anyway, so id.dat moves from 100 to 101.
TEST_F(PostMessage, FreshInstallCreatesPrivateAccountFileAndRefuses) {
  EXPECT_EQ(post(good()), post_error_page(BAD_ACCOUNT));
  EXPECT_EQ(read_file(accounts()), ACCOUNT_HEADER);
  struct stat st;
  ASSERT_EQ(::stat(accounts().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(file_exists(board("4")));
  EXPECT_EQ(read_file(data + "id.dat"), "101\n");  // the refused post used id 100
}

// A zero-byte accounts file has not even a header, so the run stops with a single "Die" line and
// changes neither file.
TEST_F(PostMessage, EmptyAccountFileIsFatal) {
  write_file(accounts(), "");
  std::string page = post(good());
  const std::string start = "<H1>Die: unable to read first record. Line Number:";
  EXPECT_EQ(page.compare(0, start.size(), start), 0) << page;
  ASSERT_GE(page.size(), 6u);
  EXPECT_EQ(page.substr(page.size() - 6), "</H1>\n");
  // The only newline is the last byte, so the output is that one line.
  EXPECT_EQ(page.find('\n'), page.size() - 1);  // that line and nothing else
  EXPECT_EQ(read_file(accounts()), "");
  EXPECT_FALSE(file_exists(board("4")));
}

TEST_F(PostMessage, StoredRowIsEncodedAndStamped) {
  // The display name holds quotes, a tag and an ampersand, so the row shows how the author column
  // is escaped as well.
  write_accounts("\"ann\",\"secret\",\"ann@example.com\",\"Ann \"\"<b>\"\" & Co\"\n");
  const fields_type fields = {{"title", "Say \"hi\" <now> & then\\n"},
                              {"message", "line 1\r\nline \"2\"\n<i>&amp;"},
                              {"path", "/root/software/C++"},
                              {"id", "4"},
                              {"username", "ann"},
                              {"password", "secret"}};
  // A fixed zone east of UTC shows the stamp is local time.
  cgi_options options;
  options.cwd = dir.path();
  options.env["REQUEST_METHOD"] = "GET";
  // In POSIX TZ syntax "XYZ-3" is a zone three hours ahead of UTC, so a stamp written in local
  // time differs from UTC by exactly three hours.
  options.env["TZ"] = "XYZ-3";
  fields_type all = {{"function_code", "4"}};
  all.insert(all.end(), fields.begin(), fields.end());
  options.env["QUERY_STRING"] = form_body(all);

  // The run is bracketed by wall-clock reads, so the stamp has to fall on one of the whole seconds
  // between them.
  const std::time_t before = std::time(nullptr);
  std::string page = body_of(run_cgi(options));
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(page, post_success_page("4", "%2Froot%2Fsoftware%2FC%2B%2B"));

  std::string content = read_file(board("4"));
  ASSERT_EQ(content.compare(0, strlen(BOARD_HEADER), BOARD_HEADER), 0) << content;
  const std::string row = content.substr(strlen(BOARD_HEADER));
  std::vector<csv_reader::csv_row_type> rows = read_rows(board("4"));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 6u);
  const std::string stamp = rows[1][5];
  bool stamp_in_range = false;
  // Each candidate second is shifted by three hours and formatted through gmtime in MM/DD/YYYY
  // HH:MM:SS form, which reproduces the local time in that zone without relying on the test's own
  // TZ.
  for (std::time_t t = before; t <= after; ++t) {
    std::time_t local = t + 3 * 3600;
    std::tm tm;
    gmtime_r(&local, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &tm);
    if (stamp == text) stamp_in_range = true;
  }
  EXPECT_TRUE(stamp_in_range) << row;
  // Quotes are doubled for CSV, < and & are escaped while > is kept, CR and LF are stored as the
  // two-character sequences \r and \n, an existing &amp; is escaped again to &amp;amp;, and the
  // parent column is empty.
  EXPECT_EQ(row, "\"100\",\"Say \"\"hi\"\" &lt;now> &amp; then\\n\","
                 "\"Ann \"\"&lt;b>\"\" &amp; Co\","
                 "\"line 1\\r\\nline \"\"2\"\"\\n&lt;i>&amp;amp;\",\"\",\"" +
                     stamp + "\"\n");
}

// Every attempt draws an id, even a refused one: 100 is accepted, 101 fails the account check, 102
// has an empty path, 103 replies to 100, and 104 comes in by GET, so id.dat ends at 105.
TEST_F(PostMessage, IdsCountEveryAttemptAndRepliesStoreParent) {
  write_accounts(ANN);
  EXPECT_EQ(post(good()), post_success_page("4", "%2Froot%2Fsoftware%2FC"));       // 100
  EXPECT_EQ(post(good("wrong")), post_error_page(BAD_ACCOUNT));                    // 101
  EXPECT_EQ(post(with(good(), "path", "")), post_error_page("Path lanegth is zero.<BR>\n"));  // 102
  EXPECT_EQ(post(with(good(), "reply", "100")), post_success_page("4", "%2Froot%2Fsoftware%2FC"));
  // The handlers accept a GET request as well.
  EXPECT_EQ(body_of(run_get(dir.path(), form_body(with(with(good(), "reply", "<7x"),
                                                       "function_code", "4")))),
            post_success_page("4", "%2Froot%2Fsoftware%2FC"));

  std::vector<csv_reader::csv_row_type> rows = read_rows(board("4"));
  ASSERT_EQ(rows.size(), 4u);
  // The parent column keeps the reply value as text, escaped like the other fields ("<7x" becomes
  // "&lt;7x"), instead of reading it as a number.
  const char* expected[][2] = {{"100", ""}, {"103", "100"}, {"104", "&lt;7x"}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(rows[i + 1].size(), 6u);
    EXPECT_EQ(rows[i + 1][0], expected[i][0]);
    EXPECT_EQ(rows[i + 1][4], expected[i][1]);
  }
  EXPECT_EQ(read_file(data + "id.dat"), "105\n");
}

// An empty id.dat yields no id, so the post is refused; that line comes after any account error,
// and the empty counter is left unchanged.
TEST_F(PostMessage, NoMessageIdRefusesThePost) {
  write_accounts(ANN);
  write_file(data + "id.dat", "");
  EXPECT_EQ(post(good()), post_error_page("Unable to get a message id.<BR>\n"));
  EXPECT_EQ(post(good("wrong")),
            post_error_page("Bad password username.<BR>\nUnable to get a message id.<BR>\n"));
  EXPECT_FALSE(file_exists(board("4")));
  EXPECT_EQ(read_file(data + "id.dat"), "");
}

// " 4294967300xyz" is read as a long, so a value beyond 32 bits names the file
// message_board4294967300.csv. The success page links use the raw value URL-encoded, with its
// space shown as +.
TEST_F(PostMessage, BoardNumberIsReadAsLong) {
  write_accounts(ANN);
  EXPECT_EQ(post(with(good(), "id", " 4294967300xyz")),
            post_success_page("+4294967300xyz", "%2Froot%2Fsoftware%2FC"));
  EXPECT_EQ(read_rows(board("4294967300")).size(), 2u);
  EXPECT_FALSE(file_exists(board("4")));
  // Letters only read as board 0.
  EXPECT_EQ(post(with(good(), "id", "abc")), post_success_page("abc", "%2Froot%2Fsoftware%2FC"));
  EXPECT_EQ(read_rows(board("0")).size(), 2u);
}

TEST_F(PostMessage, BoardFileThatCannotBeOpenedIsReported) {
  write_accounts(ANN);
  // A directory stands where the board file goes, so opening it for output fails and that failure
  // is reported.
  ASSERT_EQ(::mkdir(board("4").c_str(), 0700), 0);
  EXPECT_EQ(post(good()), post_error_page("Unable to open output file.<BR>\n"));
}

// An existing board is capped so the new row cannot fit, and the test checks that the file keeps
// exactly its earlier bytes.
TEST_F(PostMessage, FailedWriteIsReportedAndRolledBack) {
  write_accounts(ANN);
  const std::string existing =
      std::string(BOARD_HEADER) + "\"7\",\"t\",\"Ann\",\"m\",\"\",\"01/02/2003 04:05:06\"\n";
  write_file(board("4"), existing);
  cgi_options options;
  options.cwd = dir.path();
  options.env["REQUEST_METHOD"] = "POST";
  std::string body = form_body(with(good(), "function_code", "4"));
  options.env["CONTENT_LENGTH"] = std::to_string(body.size());
  options.stdin_bytes = body;
  // Files may grow only a few bytes past the board file: enough for id.dat
  // and the lock files, not for the row.
  const rlim_t limit = existing.size() + 8;
  // This runs in the child before exec: SIGXFSZ is ignored so that going past the limit makes the
  // write fail instead of killing the process, and the soft and hard limits are both set.
  options.before_exec = [limit] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  };
  EXPECT_EQ(body_of(run_cgi(options)), post_error_page("Unable to write output file.<BR>\n"));
  // The board file is byte-for-byte what it was, so no partial row stays behind.
  EXPECT_EQ(read_file(board("4")), existing);
}

// What a browser does with the pages: follows a link, or fills in a form and
// sends its hidden fields along.

// The text from `at` up to the next double quote.
std::string quoted_from(const std::string& page, size_t at) {
  // Returns an empty string when no closing quote follows.
  size_t end = page.find('"', at);
  return end == std::string::npos ? "" : page.substr(at, end - at);
}

// The query of the link whose text is `text`.
std::string link_query(const std::string& page, const std::string& text) {
  // Finds the link text first, then searches back for the nearest link start before it, and
  // returns only the query between "?" and the closing quote; if the text is missing, it records a
  // test failure and returns an empty string.
  const std::string start = "<A HREF=\"/cgi/msg.exe?";
  size_t end = page.find("\">" + text + "</A>");
  size_t at = end == std::string::npos ? end : page.rfind(start, end);
  EXPECT_NE(at, std::string::npos) << text << " in\n" << page;
  return at == std::string::npos ? "" : page.substr(at + start.size(), end - at - start.size());
}

// Replaces the references in the listed order with &amp; last, so that an escaped "&amp;lt;" is
// not turned into "<" in the same pass.
std::string decode_references(std::string value) {
  const std::pair<const char*, const char*> references[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& r : references) {
    for (size_t at; (at = value.find(r.first)) != std::string::npos;) {
      value.replace(at, strlen(r.first), r.second);
    }
  }
  return value;
}

// Collects every hidden input as a browser would submit it: the name, then the value decoded from
// its attribute form, in page order.
fields_type hidden_fields(const std::string& page) {
  const std::string start = "<INPUT TYPE=\"HIDDEN\" NAME=\"";
  const std::string between = "\" VALUE=\"";
  fields_type fields;
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at)) {
    at += start.size();
    std::string name = quoted_from(page, at);
    at += name.size();
    // VALUE must follow NAME directly; otherwise the test records a failure naming the field.
    EXPECT_EQ(page.compare(at, between.size(), between), 0) << name;
    at += between.size();
    std::string value = quoted_from(page, at);
    fields.push_back({name, decode_references(value)});
  }
  return fields;
}

// End to end: sign up with a hashed password, post from the board page's form, reply from the
// message page's form, and then check that the board and message pages show both.
TEST_F(PostMessage, SignUpPostReplyAndReadThemBack) {
  // Only the side effect is needed: this run creates tree.csv, which the board and message pages
  // read for board 4's path.
  body_of(run_get(dir.path(), "function_code=1"));  // the home page makes tree.csv
  EXPECT_EQ(body_of(run_post(dir.path(), form_body({{"function_code", "9"},
                                                    {"name", "Ann <A>"},
                                                    {"username", "ann"},
                                                    {"password", "pw"},
                                                    {"password2", "pw"},
                                                    {"email", "ann@example.com"}}))),
            "<HTML><HEAD><TITLE>Message Board - Signup - Done</TITLE><SCRIPT "
            "LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
            "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD><BR>\n"
            "<BODY BGCOLOR=\"WHITE\"><H2>Message Board - Signup - Done</H2><BR>\n"
            "Thank you for creating your account...<BR>\n"
            "</FONT></BODY></HTML>\n"
            "\n");

  // A new message, from the board page's link to the form.
  const std::string board_query = "function_code=2&id=4&path=%2Froot%2Fsoftware%2FC";
  std::string form = body_of(run_get(dir.path(), link_query(body_of(run_get(
                                                     dir.path(), board_query)),
                                                 "post message")));
  // The form's hidden fields carry path, page, function_code 4 and id, plus reply on a reply form;
  // the user's typed fields are appended to them.
  fields_type fields = hidden_fields(form);
  fields.insert(fields.end(), {{"title", "First & foremost"},
                               {"message", "Hello\r\nboard"},
                               {"username", "ann"},
                               {"password", "pw"}});
  ASSERT_EQ(body_of(run_post(dir.path(), form_body(fields))),
            post_success_page("4", "%2Froot%2Fsoftware%2FC"));

  // A reply, from the message page's reply link to the form.
  std::string first = body_of(run_get(dir.path(), "function_code=3&id=4&msg_id=100"));
  form = body_of(run_get(dir.path(), link_query(first, "reply")));
  fields = hidden_fields(form);
  // The title attribute holds the stored, escaped text; a browser shows and submits it decoded, so
  // the reply is sent with a plain "&".
  const std::string title_start = "NAME=\"title\" VALUE=\"";
  size_t title_at = form.find(title_start);
  ASSERT_NE(title_at, std::string::npos) << form;
  // The stored text, which a browser shows as "Re: First & foremost".
  EXPECT_EQ(quoted_from(form, title_at + title_start.size()), "Re: First &amp; foremost");
  fields.insert(fields.end(), {{"title", "Re: First & foremost"},
                               {"message", "Welcome"},
                               {"username", "ann"},
                               {"password", "pw"}});
  ASSERT_EQ(body_of(run_post(dir.path(), form_body(fields))),
            post_success_page("4", "%2Froot%2Fsoftware%2FC"));

  // Three rows: header, message 100 with an empty parent, and reply 101 whose parent is 100.
  std::vector<csv_reader::csv_row_type> rows = read_rows(board("4"));
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[1].size(), 6u);
  ASSERT_EQ(rows[2].size(), 6u);
  EXPECT_EQ(rows[1][4], "");
  EXPECT_EQ(rows[2][4], "100");
  const std::string& date1 = rows[1][5];
  const std::string& date2 = rows[2][5];

  // The board lists both, newest first, by the account's display name.
  std::string board_page = body_of(run_get(dir.path(), board_query));
  // Newest first, each row showing the escaped display name, a link to the message and the stored
  // date.
  const std::string listing =
      "<TR><TD>Ann &lt;A></TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=101\">"
      "Re: First &amp; foremost</A></TD><TD>" + date2 + "</TD></TR>\n"
      "<TR><TD>Ann &lt;A></TD><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=100\">"
      "First &amp; foremost</A></TD><TD>" + date1 + "</TD></TR>\n";
  EXPECT_NE(board_page.find(listing), std::string::npos) << board_page;

  // The first message shows its text and lists the reply; the reply links back.
  first = body_of(run_get(dir.path(), "function_code=3&id=4&msg_id=100"));
  // The CRLF typed into the message is shown as the stored backslash sequences, not as a line
  // break.
  EXPECT_NE(first.find("<TR><TD COLSPAN=\"2\">Hello\\r\\nboard</TD></TR></TABLE>\n"),
            std::string::npos) << first;
  EXPECT_NE(first.find("<TR><TD><A HREF=\"/cgi/msg.exe?function_code=3&id=4&msg_id=101\">"
                       "Re: First &amp; foremost</A></TD><TD>Ann &lt;A></TD><TD>" + date2 +
                       "</TD></TR>\n"),
            std::string::npos) << first;
  // Following the reply's link from the first page leads to a page whose parent link points back
  // to message 100.
  std::string reply = body_of(run_get(dir.path(), link_query(first, "Re: First &amp; foremost")));
  EXPECT_EQ(link_query(reply, "parent message"), "function_code=3&id=4&msg_id=100");
  EXPECT_NE(reply.find("<TR><TD><B>Title:</B></TD><TD>Re: First &amp; foremost</TD></TR>\n"),
            std::string::npos) << reply;
}

}  // namespace
