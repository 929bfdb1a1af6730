// Black-box: the post form page (function code 5), for new messages and
// replies, with every request value encoded for its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/cgi_run.h"
#include "support/temp_dir.h"

using namespace test_support;

namespace {

// The page with its variable parts put in; `reply_lines` is empty for a new
// message. Every other byte is fixed.
std::string form_page(const std::string& path_attr, const std::string& id_attr,
                      const std::string& reply_lines, const std::string& title_attr,
                      const std::string& id_enc, const std::string& path_enc) {
  // path_attr and id_attr go into VALUE attributes and so are HTML-escaped, while id_enc and
  // path_enc go into the hrefs URL-encoded; each request value therefore appears in two encodings.
  // The form posts back with function_code 4.
  return "<HTML><HEAD><TITLE>Post Message Form</TITLE><SCRIPT LANGUAGE=\"JavaScript\" "
         "SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n"
         "<BODY BGCOLOR=\"WHITE\">\n"
         "<FONT FACE=\"Arial\">\n"
         "<H2>Post Message Form</H2><BR>\n"
         "<FORM METHOD=\"POST\" ACTION=\"/cgi/msg.exe?\">\n"
         "<INPUT TYPE=\"HIDDEN\" NAME=\"path\" VALUE=\"" + path_attr + "\">\n"
         "<INPUT TYPE=\"HIDDEN\" NAME=\"page\" VALUE=\"msg\"><INPUT TYPE=\"HIDDEN\" "
         "NAME=\"function_code\" VALUE=\"4\">\n"
         "<INPUT TYPE=\"HIDDEN\" NAME=\"id\" VALUE=\"" + id_attr + "\">\n" +
         reply_lines +
         "New user: <A HREF=\"/cgi/msg.exe?function_code=8\">Get an account.</A><BR>\n"
         "Title: <INPUT TYPE=\"TEXT\" NAME=\"title\" VALUE=\"" + title_attr +
         "\" SIZE=\"25\"><BR>\n"
         "Username: <INPUT TYPE=\"TEXT\" NAME=\"username\" SIZE=\"25\"><BR>\n"
         "Password: <INPUT TYPE=\"PASSWORD\" NAME=\"password\" SIZE=\"25\"><BR>\n"
         "Message:<BR><TEXTAREA NAME=\"message\" COLS=\"40\" ROWS=\"20\"></TEXTAREA><BR>\n"
         "<INPUT TYPE=\"SUBMIT\" VALUE=\"Post Message\">\n"
         " * <INPUT TYPE=\"RESET\" VALUE=\"Clear Form\">\n"
         "</FORM><BR>\n"
         "<A HREF=\"/cgi/msg.exe?id=" + id_enc + "&function_code=2&path=" + path_enc +
         "\">back to message board</A> | <A HREF=\"/cgi/msg.exe?function_code=1&path=" +
         path_enc + "\">back to tree</A>\n"
         "</FONT>\n"
         "</BODY></HTML>\n";
}

// The reply id appears twice, once as the hidden field and once as visible text, and both use the
// number as read, e.g. "12abc" shows as 12.
std::string reply_lines(const std::string& reply_id) {
  return "<INPUT TYPE=\"HIDDEN\" NAME=\"reply\" VALUE=\"" + reply_id + "\">\n"
         "Reply To Message #: " + reply_id + "<BR>\n";
}

// Each test writes a config whose data directory is the temporary directory itself; page() drops
// the header from a GET run.
class PostForm : public ::testing::Test {
 protected:
  void SetUp() override { write_config(dir.path(), dir.path() + "/"); }
  std::string page(const std::string& query) { return body_of(run_get(dir.path(), query)); }
  temp_dir dir;
};

// Without a path field, the run still succeeds with exit status 0, but its output is only the HTTP
// header, with no form at all.
TEST_F(PostForm, WithoutPathWritesOnlyTheHeader) {
  cgi_result r = run_get(dir.path(), "function_code=5&id=4&reply=12&title=Hello");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HTTP_HEADER);
}

TEST_F(PostForm, NewMessageForm) {
  EXPECT_EQ(page("function_code=5&id=4&path=%2Froot%2Fsoftware%2FC%2B%2B"),
            form_page("/root/software/C++", "4", "", "", "4", "%2Froot%2Fsoftware%2FC%2B%2B"));
}

TEST_F(PostForm, EmptyPathAndMissingId) {
  // An empty path is accepted; a missing id becomes "0" in the field and link.
  EXPECT_EQ(page("function_code=5&path="), form_page("", "0", "", "", "0", ""));
}

// Without a reply field, the title field stays empty and no reply lines appear, even though the
// query carries a title.
TEST_F(PostForm, TitleWithoutReplyIsIgnored) {
  EXPECT_EQ(page("function_code=5&id=4&path=p&title=Hello"),
            form_page("p", "4", "", "", "4", "p"));
}

// The reply value is read as a number: "12abc" gives 12 and "abc" gives 0. In a query '+' stands
// for a space, so "+-7" arrives as " -7" and reads as -7. The title is always prefixed with "Re:
// ", even when it already starts with it.
TEST_F(PostForm, ReplyForms) {
  struct {
    const char* query;
    const char* reply_id;
    const char* title_attr;
  } cases[] = {
      {"reply=12&title=Hello", "12", "Re: Hello"},
      {"reply=12abc&title=Hello", "12", "Re: Hello"},
      {"reply=abc&title=Hello", "0", "Re: Hello"},
      {"reply=", "0", "Re: "},                         // empty reply, no title
      {"reply=+-7&title=Re%3A+x", "-7", "Re: Re: x"},  // "Re: " added every time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(page(std::string("function_code=5&id=4&path=p&") + c.query),
              form_page("p", "4", reply_lines(c.reply_id), c.title_attr, "4", "p"));
  }
}

TEST_F(PostForm, HostileValuesStayInsideTheirAttributesAndLinks) {
  // A quote cannot close the attribute; line breaks become spaces; the links
  // carry the values URL-encoded.
  std::string query =
      "function_code=5&reply=1&title=a%22%3E%3Cscript%3Ex%0D%0Ay"
      "&path=%22%3E%3Cb%3E&id=4%22+onmouseover%3D%22x";
  // Traced: the title's quote becomes &quot; while < and > stay as they are, and CR and LF each
  // become a space, giving "x  y". In the id link the id is URL-encoded again, as
  // 4%22+onmouseover%3D%22x.
  EXPECT_EQ(page(query),
            form_page("&quot;><b>", "4&quot; onmouseover=&quot;x", reply_lines("1"),
                      "Re: a&quot;><script>x  y", "4%22+onmouseover%3D%22x",
                      "%22%3E%3Cb%3E"));
}

}  // namespace
