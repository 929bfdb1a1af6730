// The version page (whole and as an in_page fragment), the frame hooks and the
// fatal-error page.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "msg/page.h"
#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

const char FONT_TO_END[] =
    "<FONT FACE=\"Arial\">\n"
    "VERSION: Velmora Version 3.0.0\n"
    "<BR>\n"
    "BUILD DATE: @<BR>\n"
    "</FONT>\n";

// The build stamp is the only variable part: "Mmm dd yyyy hh:mm:ss", the day
// padded with a space. It is replaced by "@" once its form is checked.
std::string mask_build_stamp(const std::string& page) {
  static const std::regex stamp(
      "BUILD DATE: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "( [1-9]|[12][0-9]|3[01]) [0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]<BR>");
  return std::regex_replace(page, stamp, "BUILD DATE: @<BR>");
}

TEST(VersionPage, FullPage) {
  temp_dir dir;
  write_config(dir.path(), "");
  cgi_result r = run_get(dir.path(), "function_code=0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mask_build_stamp(r.out),
            std::string(HTTP_HEADER) +
                "<HTML><HEAD><TITLE>Velmora Version 3.0.0\n"
                "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
                "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
                "</HEAD><BODY BGCOLOR=\"WHITE\">\n" +
                FONT_TO_END + "</BODY></HTML>\n");
}

TEST(VersionPage, InPageGivesFiveLinesWithoutHeader) {
  temp_dir dir;
  write_config(dir.path(), "");
  for (const char* query : {"function_code=0&in_page", "in_page=&function_code=0",
                            "function_code=0&in_page=no"}) {
    cgi_result r = run_get(dir.path(), query);
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_EQ(mask_build_stamp(r.out), FONT_TO_END) << query;
  }
}

TEST(PageFrame, HooksWriteNothing) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(message_board::print_header());
  EXPECT_TRUE(message_board::print_footer());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Runs die in a child whose standard output is a pipe.
TEST(Die, WritesOneLineAndExitsWithZero) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::fflush(nullptr);  // the child must not repeat buffered test output
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    message_board::die("x", "f", 12);
  }
  ::close(out[1]);
  std::string written;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) written.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(written, "<H1>Die: x Line Number:12File: f</H1>\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
