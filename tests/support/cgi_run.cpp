/*
 * Starts the program under test as a child process wired to two pipes, with only the given
 * environment variables and working directory, and returns its output and exit status. run_cgi
 * forks and prepares the child, then pump writes standard input and reads standard output together
 * until the output pipe closes; only then does the parent wait for the child. run_get and run_post
 * fill in the CGI variables, while form_body, percent_encode and body_of build requests and check
 * replies.
 */
#include "support/cgi_run.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace test_support {

const char* const HTTP_HEADER = "Content-Type: text/html\r\n\r\n";

namespace {

// Writes stdin and reads stdout together so neither pipe can fill up and
// stall both processes. With a before_rest hook the input goes in two parts:
// after the first, the pipe is watched until the child has read it all.
std::string pump(int in_fd, const cgi_options& options, int pid, int out_fd) {
  std::string output;
  std::string input = options.stdin_bytes;
  bool rest_pending = static_cast<bool>(options.before_rest);
  size_t written = 0;
  char buffer[65536];
  while (out_fd >= 0) {
    bool waiting_for_drain = false;
    // FIONREAD on the write end counts bytes still in the pipe; only at zero has the child read
    // the whole first part, so before_rest runs and stdin_rest becomes the input.
    if (in_fd >= 0 && written == input.size()) {
      if (rest_pending) {
        int unread = 0;
        if (::ioctl(in_fd, FIONREAD, &unread) == 0 && unread == 0) {
          options.before_rest(pid);
          rest_pending = false;
          input = options.stdin_rest;
          written = 0;
        } else {
          waiting_for_drain = true;
        }
      }
      // With nothing left to send, closing the write end gives the child end of file on stdin.
      if (!rest_pending && written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(out_fd, &readable);
    int top = out_fd;
    if (in_fd >= 0 && !waiting_for_drain) {
      FD_SET(in_fd, &writable);
      if (in_fd > top) top = in_fd;
    }
    // Polls while the child drains its input; otherwise blocks.
    timeval tick = {0, 1000};
    if (::select(top + 1, &readable, &writable, nullptr,
                 waiting_for_drain ? &tick : nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_fd >= 0 && FD_ISSET(in_fd, &writable)) {
      ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write, such as EPIPE when the child exits without reading, stops the input;
      // SIGPIPE is ignored in run_cgi, so the write returns instead of killing the test.
      if (n < 0) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    if (FD_ISSET(out_fd, &readable)) {
      // End of file, or a read error other than EINTR, closes the output pipe and so ends the
      // loop.
      ssize_t n = ::read(out_fd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(out_fd);
        out_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  return output;
}

}  // namespace

cgi_result run_cgi(const cgi_options& options) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the program; the copies dup2 makes on 0 and
  // 1 do not carry the flag, so they survive execve.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // A reader that went away must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> env_text;
  // The child gets only these variables; env_text holds the strings and is not resized afterwards,
  // so the pointers in envp stay valid.
  for (const auto& kv : options.env) env_text.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    // An ignored signal stays ignored across exec, so the default is restored for the program.
    std::signal(SIGPIPE, SIG_DFL);
    // Exit status 126 means chdir failed and 127 that execve failed; both reach the test as
    // result.status.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.before_exec) options.before_exec();
    char* argv[] = {const_cast<char*>(MSG_TEST_EXE), nullptr};
    ::execve(MSG_TEST_EXE, argv, envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (options.after_start) options.after_start(pid);
  cgi_result result;
  // Output is read to the end before waitpid, so a child blocked on a full stdout pipe cannot hang
  // the test.
  result.out = pump(in_pipe[1], options, pid, out_pipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

cgi_result run_get(const std::string& cwd, const std::string& query) {
  cgi_options options;
  options.cwd = cwd;
  options.env["REQUEST_METHOD"] = "GET";
  options.env["QUERY_STRING"] = query;
  return run_cgi(options);
}

cgi_result run_post(const std::string& cwd, const std::string& body) {
  cgi_options options;
  options.cwd = cwd;
  options.env["REQUEST_METHOD"] = "POST";
  options.env["CONTENT_LENGTH"] = std::to_string(body.size());
  options.stdin_bytes = body;
  return run_cgi(options);
}

void write_config(const std::string& dir, const std::string& data_dir) {
  write_file(dir + "/msg.conf",
             "CGI_URL=/cgi/msg.exe?\n"
             "CGI_URL2=/cgi/msg.exe?\n"
             "DATA_DIR=" + data_dir + "\n"
             "FOLDER_IMG=/images/folder.png\n"
             "FILE_IMG=/images/file.png\n");
}

// Example: "C++" becomes "C%2B%2B" and a space becomes "%20", never "+".
std::string percent_encode(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Pairs are joined with '&' in their given order, duplicates kept; an empty list gives an empty
// string.
std::string form_body(const fields_type& fields) {
  std::string body;
  for (const auto& f : fields) {
    if (!body.empty()) body += '&';
    body += percent_encode(f.first) + '=' + percent_encode(f.second);
  }
  return body;
}

std::string body_of(const cgi_result& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.compare(0, strlen(HTTP_HEADER), HTTP_HEADER), 0) << r.out;
  // EXPECT rather than ASSERT lets the test go on; std::min keeps substr in range when the output
  // is shorter than the header, giving an empty body.
  return r.out.substr(std::min(r.out.size(), strlen(HTTP_HEADER)));
}

}  // namespace test_support
