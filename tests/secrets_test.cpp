// Secrets: no page ever shows a password or a stored hash, passwords travel
// only in POST forms, and the account file is readable by its owner alone
// whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "reliability.h"

using namespace reliability;
using test_support::cgi_result;

namespace {

const char* const PASSWORDS[] = {"Car0l-Pa55-Secret", "Dave-Pa55-Secret-2", "Wr0ng-Guess-77",
                                 "Mismatch-One-3", "Mismatch-Two-4", "Second-Carol-5"};

fields_type signup_fields(const std::string& user, const std::string& password,
                          const std::string& password2) {
  return {{"function_code", "9"}, {"name", "Name of " + user}, {"username", user},
          {"password", password},  {"password2", password2},    {"email", user + "@example.com"}};
}

fields_type post_fields(const std::string& user, const std::string& password) {
  return {{"function_code", "4"},  {"title", "Post by " + user}, {"username", user},
          {"password", password},  {"message", "hello"},        {"path", "/root/software/C"},
          {"id", "4"}};
}

// Every piece of a stored hash long enough to identify it: the whole value
// and each "$"-separated part (parameters, salt, digest) of four bytes or
// more.
std::vector<std::string> hash_pieces(const std::string& hash) {
  std::vector<std::string> pieces = {hash};
  size_t start = 0;
  while (start <= hash.size()) {
    size_t end = hash.find('$', start);
    if (end == std::string::npos) end = hash.size();
    if (end - start >= 4) pieces.push_back(hash.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

TEST(Secrets, NoPageShowsAPasswordOrAHash) {
  figures fig("secrets");
  sandbox box;
  box.write("tree.csv", TREE_FILE);
  std::vector<std::string> pages;
  auto keep = [&pages](const cgi_result& r) {
    EXPECT_EQ(r.status, 0);
    pages.push_back(r.out);
    return page_of(r);
  };
  // The writers' own pages, done and refused.
  EXPECT_EQ(keep(post(box, signup_fields("carol", PASSWORDS[0], PASSWORDS[0]))), signup_done_page());
  EXPECT_EQ(keep(post(box, signup_fields("dave", PASSWORDS[1], PASSWORDS[1]))), signup_done_page());
  EXPECT_EQ(keep(post(box, signup_fields("erin", PASSWORDS[3], PASSWORDS[4]))),
            signup_error_page("Passwords must match and be of length greater then zero.<BR>\n"));
  EXPECT_EQ(keep(post(box, signup_fields("carol", PASSWORDS[5], PASSWORDS[5]))),
            signup_error_page("That user name is already taken.<BR>\n"));
  EXPECT_EQ(keep(post(box, post_fields("carol", PASSWORDS[0]))),
            post_success_page("4", "%2Froot%2Fsoftware%2FC"));
  EXPECT_EQ(keep(post(box, post_fields("carol", PASSWORDS[2]))),
            post_error_page("Bad password username.<BR>\n"));
  EXPECT_EQ(keep(post(box, post_fields("nobody", PASSWORDS[1]))),
            post_error_page("Bad password username.<BR>\n"));
  keep(post(box, {{"function_code", "4"}, {"password", PASSWORDS[0]}}));

  // Every page a visitor can reach.
  const long id = atol_reading(read_board(box, 4).rows.at(0)[0]);
  const std::vector<fields_type> reads = {
      {{"function_code", "0"}},
      {{"function_code", "1"}, {"path", "/root/software/"}},
      {{"function_code", "2"}, {"path", "/root/software/C"}, {"id", "4"}},
      {{"function_code", "3"}, {"id", "4"}, {"msg_id", std::to_string(id)}},
      {{"function_code", "3"}, {"id", "4"}, {"msg_id", "1"}},
      {{"function_code", "5"}, {"path", "/root/software/C"}, {"id", "4"}, {"reply", std::to_string(id)}},
      {{"function_code", "6"}},
      {{"function_code", "7"}, {"qs", ""}},
      {{"function_code", "7"}, {"qs", "carol"}},
      {{"function_code", "7"}, {"qs", "Name of carol"}},
      {{"function_code", "8"}},
  };
  for (const fields_type& fields : reads) keep(get(box, fields));

  csv_file accounts = read_accounts(box);
  ASSERT_EQ(accounts.error, "");
  ASSERT_EQ(accounts.rows.size(), 2u);
  std::vector<std::string> secrets(std::begin(PASSWORDS), std::end(PASSWORDS));
  secrets.push_back("$y$");
  for (const auto& row : accounts.rows) {
    ASSERT_EQ(row[1].compare(0, 3, "$y$"), 0);
    for (const std::string& piece : hash_pieces(row[1])) secrets.push_back(piece);
  }
  for (const std::string& page : pages) {
    EXPECT_EQ(markup_problem(page), "");
    for (const std::string& secret : secrets) {
      EXPECT_EQ(page.find(secret), std::string::npos) << secret << " shown in\n" << page;
    }
    // No link ever carries a password.
    EXPECT_EQ(page.find("password="), std::string::npos) << page;
  }
  // Nor does any file the pages are made from.
  for (const std::string& name : list_dir(box.data())) {
    if (name == "passwords.csv") continue;
    const std::string content = box.read(name);
    for (const std::string& secret : secrets) {
      EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in " << name;
    }
  }
  fig.set("pages_checked", pages.size());
  fig.set("secrets_looked_for", secrets.size());
}

// The two forms that take a password send it in the request body, never in
// the URL, and show it only as dots.
TEST(Secrets, PasswordFormsUsePost) {
  sandbox box;
  const std::string post_form =
      page_of(get(box, {{"function_code", "5"}, {"path", "/root/software/C"}, {"id", "4"}}));
  const std::string signup_form = page_of(get(box, {{"function_code", "8"}}));
  for (const std::string& page : {post_form, signup_form}) {
    size_t form = page.find("<FORM ");
    ASSERT_NE(form, std::string::npos);
    const std::string post_method = "<FORM METHOD=\"POST\" ACTION=\"/cgi/msg.exe?\">\n";
    EXPECT_EQ(page.compare(form, post_method.size(), post_method), 0);
    EXPECT_EQ(page.find("<FORM ", form + 1), std::string::npos);
    EXPECT_EQ(page.find("METHOD=\"GET\""), std::string::npos);
    // Every password field lies inside that form.
    const size_t end = page.find("</FORM>");
    for (size_t at = page.find("NAME=\"password"); at != std::string::npos;
         at = page.find("NAME=\"password", at + 1)) {
      EXPECT_GT(at, form);
      EXPECT_LT(at, end);
      const size_t tag = page.rfind('<', at);
      const std::string input = page.substr(tag, at - tag);
      EXPECT_TRUE(input.find("TYPE=\"PASSWORD\"") != std::string::npos ||
                  input.find("TYPE=PASSWORD") != std::string::npos)
          << input;
    }
  }
  EXPECT_NE(post_form.find("NAME=\"password\""), std::string::npos);
  EXPECT_NE(signup_form.find("NAME=\"password2\""), std::string::npos);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Created by a sign-up or, when missing, by a post; under a umask that
// would let anyone read it.
TEST(Secrets, AccountFileIsReadableByItsOwnerOnly) {
  for (mode_t mask : {mode_t(0), mode_t(022)}) {
    for (bool by_signup : {true, false}) {
      SCOPED_TRACE(std::string(by_signup ? "sign-up" : "post") + " under umask " +
                   std::to_string(mask));
      sandbox box;
      box.write("tree.csv", TREE_FILE);
      test_support::cgi_options options =
          post_options(box, by_signup ? signup_fields("carol", "pw", "pw") : post_fields("x", "y"));
      options.before_exec = [mask] { ::umask(mask); };
      cgi_result r = test_support::run_cgi(options);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(mode_of(box.data_file("passwords.csv")), 0600u);
      // A later sign-up appends to it and leaves the mode alone.
      options = post_options(box, signup_fields("dave", "pw", "pw"));
      options.before_exec = [mask] { ::umask(mask); };
      EXPECT_EQ(page_of(test_support::run_cgi(options)), signup_done_page());
      EXPECT_EQ(mode_of(box.data_file("passwords.csv")), 0600u);
    }
  }
}

}  // namespace
