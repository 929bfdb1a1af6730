/*
 * Writes the sign-up form and handles its submission. signup reads five form fields, reports every
 * empty or mismatched one together, and hashes the password before taking any lock. Under the
 * account file's exclusive lock it then checks the user name against the stored rows and appends
 * one quoted row to passwords.csv. Only after the lock is released does it write the done page or
 * the error page.
 */
#include "msg/accounts.h"

#include <fstream>
#include <iostream>
#include <string>

#include "csv.h"
#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/encode.h"
#include "msg/lock.h"
#include "msg/page.h"

namespace message_board {

namespace {

// Only the owner may read the password hashes.
const mode_t ACCOUNT_FILE_MODE = 0600;

// A field missing from the form reads as an empty string, so the checks in signup treat absent and
// blank fields alike.
std::string field_text(form_type& form_data, const char* name) {
  const char* value = form_data[name];
  return value == nullptr ? std::string() : std::string(value);
}

// True when a row of the account file carries `username` exactly.
// REQUIRES: caller holds the account file's lock.
bool user_name_taken(const std::string& file_name, const std::string& username) {
  using csv_reader::operator>>;
  std::ifstream in(file_name.c_str(), std::ios::binary);
  // A missing or unreadable account file holds no names, so every name counts as free.
  if (!in) return false;
  csv_reader::csv_row_type row;
  if (!(in >> row)) return false;
  csv_reader::csv_row_map_type row_map;
  // The first row is the header; mapping it lets the username column be found by name rather than
  // by position.
  csv_reader::map_row(row, row_map);
  while (in >> row) {
    if (csv_reader::field(row, row_map, "username") == username) return true;
  }
  return false;
}

void write_done_page() {
  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>Message Board - Signup - Done</TITLE>"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n";
  out << "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD><BR>\n";
  out << "<BODY BGCOLOR=\"WHITE\"><H2>Message Board - Signup - Done</H2><BR>\n";
  print_header();
  out << "Thank you for creating your account...<BR>\n";
  print_footer();
  out << "</FONT></BODY></HTML>\n";
  out << "\n";
  out.flush();
}

// `errors` is written unescaped as HTML; in this file it is built only from fixed messages in
// signup.
void write_error_page(const std::string& errors) {
  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>Message Board - Signup - Error</TITLE>"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>\n";
  out << "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD><BR>\n";
  out << "<BODY BGCOLOR=\"WHITE\"><H2>Message Board - Signup - Error</H2><BR>\n";
  print_header();
  out << "<H2>Message Board - Signup - Error</H2><BR><FONT FACE=\"Arial\" COLOR=\"RED\">"
      << errors << "\n";
  print_footer();
  out << "</FONT></BODY></HTML>\n";
  out << "\n";
  out.flush();
}

}  // namespace

void show_signup_form(form_type&) {
  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>\n";
  out << "Message Board - Signup\n";
  out << "</TITLE><link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  out << "<FONT FACE=\"Arial\">\n";
  print_header();
  out << "<BR><HR><BR><BR><H2>Message Board - Signup</H2>\n";
  out << "<BR><HR><BR><BR>\n";
  // POST keeps the password out of the server's access log and the
  // browser's history.
  out << "<FORM METHOD=\"POST\" ACTION=\"" << CGI_URL2 << "\">\n";
  // Function code 9 routes the submitted form back to signup.
  out << "<INPUT TYPE=\"HIDDEN\" NAME=\"function_code\" VALUE=\"9\">\n";
  out << "<INPUT TYPE=HIDDEN NAME=\"page\" VALUE=\"msg\"><BR>Name: "
         "<INPUT TYPE=TEXT NAME=\"name\"><BR>\n";
  out << "Username: <INPUT TYPE=TEXT NAME=\"username\"><BR>\n";
  out << "Password: <INPUT TYPE=PASSWORD NAME=\"password\"><BR>\n";
  out << "Verify password: <INPUT TYPE=PASSWORD NAME=\"password2\"><BR>\n";
  out << "Email address: <INPUT TYPE=TEXT NAME=\"email\"><BR>\n";
  out << "<BR><BR>\n";
  out << "<INPUT TYPE=SUBMIT VALUE=\"Signup\"> * <INPUT TYPE=RESET VALUE=\"Clear\">\n";
  out << "</FORM><BR><HR><BR><BR>\n";
  print_footer();
  out << "</FONT></BODY></HTML>\n";
  out.flush();
}

void signup(form_type& form_data) {
  const std::string name = field_text(form_data, "name");
  const std::string username = field_text(form_data, "username");
  const std::string password = field_text(form_data, "password");
  const std::string password2 = field_text(form_data, "password2");
  const std::string email = field_text(form_data, "email");

  std::string errors;
  if (name.empty()) errors += "Please enter your name.<BR>\n";
  if (username.empty()) errors += "Please enter your user name.<BR>\n";
  // Both "abc" against "abd" and two empty passwords fail here; matching but empty passwords are
  // still refused.
  if (password != password2 || password.empty()) {
    errors += "Passwords must match and be of length ";
    errors += "greater then ";
    errors += "zero.<BR>\n";
  }
  if (email.empty()) errors += "Please enter your email address.<BR>\n";
  // Field errors end the request before any hashing, locking or file access.
  if (!errors.empty()) {
    write_error_page(errors);
    return;
  }

  // Hashing takes tens of milliseconds; doing it before the exclusive lock
  // keeps posters from waiting on it.
  const std::string hash = hash_password(password.c_str());

  int fd = pass_read_lock();
  if (fd < 0) die("Unable to open password lock.<BR>", __FILE__, __LINE__);
  if (pass_unlock(fd) < 0) {
    die("Unable to unlock the password lock file.<BR>", __FILE__, __LINE__);
  }
  // The exclusive lock is held from here until release, so the name check and the append act as
  // one step. Two sign-ups for the same name cannot both pass the check.
  account_lock_guard lock(true);
  if (lock.fd() < 0) die("Unable to open password lock.<BR>", __FILE__, __LINE__);

  const std::string file_name = data_file("passwords.csv");
  // The post handler lets the first row with a user name decide, so a second
  // account under the same name could never post: refuse it here.
  if (user_name_taken(file_name, username)) {
    errors += "That user name is already taken.<BR>\n";
  } else if (hash.empty()) {
    // An empty stored password would let anyone post with an empty one.
    errors += "Unable to hash the password.<BR>\n";
  } else {
    // Column order follows ACCOUNT_HEADER: username, password (the hash), email, then the person's
    // name under "author". Quoting keeps commas or quotes inside a value within its field.
    std::string row = csv_quote(username) + "," + csv_quote(hash) + "," + csv_quote(email) +
                      "," + csv_quote(name) + "\n";
    // The default line-break mode applies because account fields may hold raw line feeds, so a
    // torn row is found by counting quotes from the file's start. ACCOUNT_FILE_MODE takes effect
    // only when this call creates the file.
    switch (append_row(file_name, ACCOUNT_HEADER, row, ACCOUNT_FILE_MODE)) {
      case APPEND_OK:
        break;
      case APPEND_OPEN_FAILED:
        errors += "Unable to open output file.<BR>\n";
        break;
      case APPEND_WRITE_FAILED:
        errors += "Unable to write output file.<BR>\n";
        break;
    }
  }

  // The lock is dropped before any page is written, so a slow client never holds up other writers.
  if (lock.release() < 0) {
    die("Unable to unlock the password lock file.<BR>", __FILE__, __LINE__);
  }
  // Any errors at this point come only from the name check, the hash or the append.
  if (!errors.empty()) {
    write_error_page(errors);
    return;
  }
  write_done_page();
}

}  // namespace message_board
