// Loading the five settings. The unit tests read msg.conf from the working
// directory, so each runs inside its own temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "msg/config.h"
#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

const char DEFAULT_FILE[] =
    "CGI_URL=/cgi/msg.exe?\n"
    "CGI_URL2=/cgi/msg.exe?\n"
    "DATA_DIR=\n"
    "FOLDER_IMG=/images/folder.png\n"
    "FILE_IMG=/images/file.png\n";

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_.c_str()), 0); }

  // The settings as one text, in the order of the default file.
  static std::string settings() {
    return std::string("CGI_URL=") + CGI_URL + "|CGI_URL2=" + CGI_URL2 +
           "|DATA_DIR=" + DATA_DIR + "|FOLDER_IMG=" + FOLDER_IMG +
           "|FILE_IMG=" + FILE_IMG;
  }

  temp_dir dir_;
  std::string old_cwd_;
};

TEST_F(Settings, ValuesAreCopiedByteForByte) {
  write_file("msg.conf",
             "# site settings\n"
             "FILE_IMG= f.png \r\n"
             "DATA_DIR=/srv/data/\n"
             "FOLDER_IMG=d=1.png\n"
             "CGI_URL2=/b?\n"
             "CGI_URL=/a?x=1&\n"
             "OTHER=1\n");
  message_board::load_config();
  EXPECT_EQ(settings(),
            "CGI_URL=/a?x=1&|CGI_URL2=/b?|DATA_DIR=/srv/data/|FOLDER_IMG=d=1.png"
            "|FILE_IMG= f.png ");
}

TEST_F(Settings, MissingKeysLeaveSettingsEmpty) {
  write_file("msg.conf", "CGI_URL=/a?\nCGI_URL2=/b?\nDATA_DIR=d/\nFOLDER_IMG=x\nFILE_IMG=y\n");
  message_board::load_config();
  write_file("msg.conf", "DATA_DIR=data/\ncgi_url=/lower?\nCGI_URL2 =/spaced?\n");
  message_board::load_config();
  EXPECT_EQ(settings(), "CGI_URL=|CGI_URL2=|DATA_DIR=data/|FOLDER_IMG=|FILE_IMG=");
  write_file("msg.conf", "");
  message_board::load_config();
  EXPECT_EQ(settings(), "CGI_URL=|CGI_URL2=|DATA_DIR=|FOLDER_IMG=|FILE_IMG=");
}

TEST_F(Settings, LongValueIsCutTo10239) {
  // Only continued lines can carry a value this long.
  std::string content = "DATA_DIR=";
  std::string value;
  for (int i = 0; i < 4; ++i) {
    std::string part(3000, static_cast<char>('a' + i));
    content += part + "\\\n";
    value += part;
  }
  content += "end\nCGI_URL=" + std::string(4000, 'u') + "\\\n" + std::string(4000, 'u') +
             "\\\n" + std::string(2239, 'u') + "\n";
  write_file("msg.conf", content + "FILE_IMG=ok\n");
  message_board::load_config();
  EXPECT_EQ(std::string(DATA_DIR), value.substr(0, 10239));
  EXPECT_EQ(std::string(CGI_URL), std::string(10239, 'u'));
  EXPECT_STREQ(FILE_IMG, "ok");
}

TEST_F(Settings, MissingFileWritesDefaultsAndLeavesSettingsEmpty) {
  write_file("msg.conf", "CGI_URL=/a?\nDATA_DIR=d/\n");
  message_board::load_config();
  ASSERT_EQ(::unlink("msg.conf"), 0);
  message_board::load_config();
  EXPECT_EQ(read_file("msg.conf"), DEFAULT_FILE);
  EXPECT_EQ(settings(), "CGI_URL=|CGI_URL2=|DATA_DIR=|FOLDER_IMG=|FILE_IMG=");
}

// A msg.conf that cannot be opened but exists (a dangling link) is left as it
// is: nothing is written through the link.
TEST_F(Settings, ExistingDefaultFileIsNotTouched) {
  ASSERT_EQ(::symlink("target.conf", "msg.conf"), 0);
  message_board::load_config();
  EXPECT_FALSE(file_exists("target.conf"));
  EXPECT_EQ(settings(), "CGI_URL=|CGI_URL2=|DATA_DIR=|FOLDER_IMG=|FILE_IMG=");
}

// The program: without a settings file it writes the defaults and still
// serves the request.
TEST(SettingsProgram, WritesDefaultFileWhenMissing) {
  temp_dir dir;
  cgi_result r = run_get(dir.path(), "function_code=0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.compare(0, std::string(HTTP_HEADER).size(), HTTP_HEADER), 0);
  EXPECT_NE(r.out.find("VERSION: Velmora Version 3.0.0\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("msg.conf")), DEFAULT_FILE);

  // A second run reads that file and leaves it as it is.
  r = run_get(dir.path(), "function_code=0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("msg.conf")), DEFAULT_FILE);
}

}  // namespace
