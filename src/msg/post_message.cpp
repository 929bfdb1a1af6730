// The post handler: checks the form, authenticates the poster and appends the
// message row to its board's file.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "csv.h"
#include "msg/config.h"
#include "msg/data_files.h"
#include "msg/encode.h"
#include "msg/lock.h"
#include "msg/message_id.h"
#include "msg/number.h"
#include "msg/page.h"
#include "msg/password.h"
#include "msg/post.h"

namespace message_board {

namespace {

enum { TMAX = 1024 };

// Only the owner may read the password hashes.
const mode_t ACCOUNT_FILE_MODE = 0600;
// Board files hold what the pages publish anyway.
const mode_t BOARD_FILE_MODE = 0644;

// Appends one line per absent or empty field.
void check_field(const char* value, const char* absent, const char* empty,
                 std::string* errors) {
  if (value == nullptr) {
    *errors += absent;
  } else if (*value == '\0') {
    *errors += empty;
  }
}

// Looks the poster up in the account file. The first row carrying the user
// name decides; a later row with the same name either replaces the display
// name (its password verifies too) or ends the scan. True when the poster is
// accepted, with the display name in `author`. Ends the request when the
// file has no header row.
bool check_account(const char* username, const char* password, std::string* author) {
  using csv_reader::operator>>;
  const std::string file_name = data_file("passwords.csv");
  // Creation is exclusive, so a file that another request creates or fills
  // meanwhile is left alone; the stat spares every later post the work.
  struct stat st;
  if (::stat(file_name.c_str(), &st) != 0 && errno == ENOENT) {
    create_file(file_name, ACCOUNT_HEADER, ACCOUNT_FILE_MODE);
  }

  bool pass_error = true;
  account_lock_guard lock(false);
  {
    std::ifstream in(file_name.c_str(), std::ios::binary);
    csv_reader::csv_row_type row;
    if (!in || !(in >> row)) die("unable to read first record.", __FILE__, __LINE__);
    csv_reader::csv_row_map_type row_map;
    csv_reader::map_row(row, row_map);
    // Each verification is a deliberately slow hash; rows repeating the same
    // stored value need it only once.
    bool verified_any = false;
    std::string verified_value;
    bool verified_result = false;
    while (username != nullptr && password != nullptr && in >> row) {
      if (csv_reader::field(row, row_map, "username") != username) continue;
      const std::string& stored = csv_reader::field(row, row_map, "password");
      if (!verified_any || stored != verified_value) {
        verified_result = verify_password(password, stored);
        verified_value = stored;
        verified_any = true;
      }
      if (!verified_result) break;
      *author = csv_reader::field(row, row_map, "author");
      pass_error = false;
    }
  }
  lock.release();
  return !pass_error;
}

void write_success_page(const char* id, const char* path) {
  std::ostream& out = std::cout;
  const std::string path_enc = urlncode(path);
  out << "<HTML><HEAD><TITLE>Post Message Form</TITLE>"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\">"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT></HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  print_header();
  out << "<FONT FACE=\"Arial\">\n";
  out << "<H2>Thank you, for your post.</H2>\n";
  out << "<A HREF=\"" << CGI_URL << "id=" << urlncode(id) << "&function_code=2&path=" << path_enc
      << "\">back to message board</A> | <A HREF=\"" << CGI_URL
      << "function_code=1&path=" << path_enc << "\">back to tree</A>\n";
  print_footer();
  out << "</BODY></HTML>\n";
  out.flush();
}

void write_error_page(const std::string& errors) {
  std::ostream& out = std::cout;
  out << "<HTML><HEAD><TITLE>Post Message Form</TITLE>"
         "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"/~tovir/lib/site.js\"></SCRIPT>"
         "<link rel=\"stylesheet\" href=\"/~tovir/style.css\"></HEAD>\n";
  out << "<BODY BGCOLOR=\"WHITE\">\n";
  out << "<FONT FACE=\"Arial\" COLOR=\"red\">\n";
  print_header();
  print_footer();
  out << "<H2>Errors</H2><BR>" << errors << "\n";
  out << "</BODY></HTML>\n";
  out.flush();
}

}  // namespace

void post_message(form_type& form_data) {
  const char* title = form_data["title"];
  const char* username = form_data["username"];
  const char* password = form_data["password"];
  const char* message = form_data["message"];
  const char* path = form_data["path"];
  const char* reply = form_data["reply"];
  const char* id = form_data["id"];

  // Drawn before any check, so a refused post uses an id up too.
  const long message_id = get_next_id();

  char time_buffer[TMAX] = "";
  std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(time_buffer, sizeof time_buffer, "%m/%d/%Y %H:%M:%S", &local);
  }

  if (reply == nullptr) reply = "";

  std::string errors;
  check_field(title, "No title.<BR>\n", "Please enter the title of the message.<BR>\n",
              &errors);
  check_field(message, "No messae.<BR>\n", "Please enter the message text.<BR>\n", &errors);
  check_field(path, "No path.<BR>\n", "Path lanegth is zero.<BR>\n", &errors);
  check_field(id, "No message borad id.<BR>\n", "Message borad id length is zero.<BR>\n",
              &errors);

  std::string author;
  if (!check_account(username, password, &author)) errors += "Bad password username.<BR>\n";
  // Storing under id 0 would give every such post the same id.
  if (message_id == 0) errors += "Unable to get a message id.<BR>\n";

  if (errors.empty()) {
    const long the_id = parse_long(id);
    std::string file_name;
    const bool name_fits = board_file_name(the_id, &file_name);
    const std::string row = "\"" + std::to_string(message_id) + "\",\"" + csv_encode(title) +
                            "\",\"" + csv_encode(author.c_str()) + "\",\"" +
                            csv_encode(message) + "\",\"" + csv_encode(reply) + "\",\"" +
                            csv_encode(time_buffer) + "\"\n";
    board_lock_guard lock(the_id, true);
    append_result result = name_fits
                               ? append_row(file_name, BOARD_HEADER, row, BOARD_FILE_MODE,
                                            FIELDS_WITHOUT_LINE_BREAKS)
                               : APPEND_OPEN_FAILED;
    if (result == APPEND_OK) {
      // The lock is held until the page is done, so whatever a failed
      // release writes comes after the page's last line.
      write_success_page(id, path);
      lock.release();
      return;
    }
    errors += result == APPEND_OPEN_FAILED ? "Unable to open output file.<BR>\n"
                                           : "Unable to write output file.<BR>\n";
    lock.release();
  }
  write_error_page(errors);
}

}  // namespace message_board
