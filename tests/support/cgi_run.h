// Runs the test build of the program (it reads msg.conf from its working
// directory) as a CGI process: a cleared environment plus the given
// variables, a working directory and standard input bytes.
#ifndef TESTS_SUPPORT_CGI_RUN_H
#define TESTS_SUPPORT_CGI_RUN_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct cgi_result {
  std::string out;  // standard output, byte for byte
  int status = -1;  // exit status, or -1 when the process did not exit
  int signal = 0;   // the signal that ended it, if any
};

struct cgi_options {
  std::map<std::string, std::string> env;  // e.g. REQUEST_METHOD, QUERY_STRING
  std::string cwd;                         // working directory
  std::string stdin_bytes;
  // Runs in the child just before exec (e.g. setrlimit). Keep it simple.
  std::function<void()> before_exec;
  // Runs in the parent once the child has started, with its pid.
  std::function<void(int pid)> after_start;
  // When set, stdin_bytes are written first; once the child has read all of
  // them, before_rest runs with its pid and then stdin_rest is written. The
  // child is then typically blocked reading the rest of its input.
  std::function<void(int pid)> before_rest;
  std::string stdin_rest;
};

cgi_result run_cgi(const cgi_options& options);

// The usual cases: a GET request with `query` run in `cwd`, and a POST with
// `body` (CONTENT_LENGTH set to its size).
cgi_result run_get(const std::string& cwd, const std::string& query);
cgi_result run_post(const std::string& cwd, const std::string& body);

typedef std::vector<std::pair<std::string, std::string>> fields_type;

// Percent-encodes every byte but ASCII letters and digits, as a browser may.
std::string percent_encode(const std::string& value);

// A form body (or query string) of the fields, names and values
// percent-encoded, so the handlers see exactly the given bytes.
std::string form_body(const fields_type& fields);

// The page after the HTTP header; expects exit status 0 and the header.
std::string body_of(const cgi_result& r);

// The HTTP header the program writes before every page.
extern const char* const HTTP_HEADER;

// Writes a msg.conf into `dir` with CGI_URL and CGI_URL2 "/cgi/msg.exe?",
// DATA_DIR `data_dir` (which should end with "/" or be empty) and the two
// image URLs "/images/folder.png" and "/images/file.png".
void write_config(const std::string& dir, const std::string& data_dir);

}  // namespace test_support

#endif
