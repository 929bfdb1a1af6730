// The post form page: a new message, or a reply when `reply` is given.
#include <iostream>
#include <string>

#include "msg/config.h"
#include "msg/encode.h"
#include "msg/number.h"
#include "msg/page.h"
#include "msg/post.h"

namespace message_board {

void show_post_message_form(form_type& form_data) {
  const char* path = form_data["path"];
  // Without a path nothing is written, leaving only the header main already sent.
  if (path == nullptr) return;
  const char* id = form_data["id"];
  // A missing board id falls back to "0" in the hidden field and in the board link.
  if (id == nullptr) id = "0";

  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>Post Message Form</TITLE>"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n";
  out << "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  out << "<FONT FACE=\"Arial\">\n";
  print_header();
  out << "<H2>Post Message Form</H2><BR>\n";
  // POST keeps the password out of the server's access log and the
  // browser's history.
  out << "<FORM METHOD=\"POST\" ACTION=\"" << CGI_URL2 << "\">\n";
  // form_encode turns double quotes into &quot; so the value cannot close its attribute early;
  // line breaks become spaces.
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"path\" VALUE=\"" << form_encode(path) << "\">\n";
  // Function code 4 sends the submission to post_message through main's dispatch table.
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"page\" VALUE=\"msg\">"
         "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"4\">\n";
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"id\" VALUE=\"" << form_encode(id) << "\">\n";

  std::string title_attr;
  const char* reply = form_data["reply"];
  if (reply != nullptr) {
    // The reply id is reparsed so the hidden field holds only a number: "12abc" gives 12, "abc"
    // gives 0.
    long reply_id = parse_long(reply);
    const char* title = form_data["title"];
    // Example: a title of say "hi" prefills Re: say &quot;hi&quot;, and an absent title gives just
    // "Re: ".
    title_attr = "Re: " + form_encode(title == nullptr ? "" : title);
    out << "<INPUT TYPE=\"HIDDEN\" NAME=\"reply\" VALUE=\"" << reply_id << "\">\n";
    out << "Reply To Message #: " << reply_id << "<BR>\n";
  }

  // Function code 8 opens the signup form.
  out << "New user: <A HREF=\"" << CGI_URL << "function_code=8\">Get an account.</A><BR>\n";
  out << "Title: <INPUT TYPE=\"TEXT\" NAME=\"title\" VALUE=\"" << title_attr
      << "\" SIZE=\"25\"><BR>\n";
  out << "Username: <INPUT TYPE=\"TEXT\" NAME=\"username\" SIZE=\"25\"><BR>\n";
  out << "Password: <INPUT TYPE=\"PASSWORD\" NAME=\"password\" SIZE=\"25\"><BR>\n";
  out << "Message:<BR><TEXTAREA NAME=\"message\" COLS=\"40\" ROWS=\"20\"></TEXTAREA><BR>\n";
  out << "<INPUT TYPE=\"SUBMIT\" VALUE=\"Post Message\">\n";
  out << " * <INPUT TYPE=\"RESET\" VALUE=\"Clear Form\">\n";
  out << "</FORM><BR>\n";
  // The path is URL-encoded once and reused in both links; "a b" becomes "a+b".
  const std::string path_enc = urlncode(path);
  out << "<A HREF=\"" << CGI_URL << "id=" << urlncode(id) << "&function_code=2&path=" << path_enc
      << "\">back to message board</A> | <A HREF=\"" << CGI_URL
      << "function_code=1&path=" << path_enc << "\">back to tree</A>\n";
  print_footer();
  out << "</FONT>\n";
  out << "</BODY></HTML>\n";
  out.flush();
}

}  // namespace message_board
