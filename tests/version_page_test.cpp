// Black-box: the version page and the in_page fragment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

TEST(VersionPage, FullPageHasEightLines) {
  temp_dir dir;
  write_config(dir.path(), "");
  cgi_result r = run_get(dir.path(), "function_code=0");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.out.compare(0, strlen(HTTP_HEADER), HTTP_HEADER), 0);
  std::string page = r.out.substr(strlen(HTTP_HEADER));
  std::string expected_start =
      "<HTML><HEAD><TITLE>Velmora Version 3.0.0\n"
      "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
      "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
      "</HEAD><BODY BGCOLOR=\"WHITE\">\n"
      "<FONT FACE=\"Arial\">\n"
      "VERSION: Velmora Version 3.0.0\n"
      "<BR>\n"
      "BUILD DATE: ";
  EXPECT_EQ(page.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 8);
  EXPECT_NE(page.find("<BR>\n</FONT>\n</BODY></HTML>\n"), std::string::npos);
}
