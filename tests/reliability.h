// Shared by the reliability tests (load, crashes, full disk, hostile input,
// secrets): a sandbox with its own data directory, strict readers of the data
// files, request bodies, a check that a page holds only the pages' own
// markup, worker processes, timed kills, and the figures a run reports.
#ifndef TESTS_RELIABILITY_H
#define TESTS_RELIABILITY_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "csv.h"
#include "support/cgi_run.h"
#include "support/expected_pages.h"
#include "support/temp_dir.h"

namespace reliability {

using test_support::fields_type;
using test_support::form_body;
using test_support::post_error_page;
using test_support::post_success_page;
using test_support::signup_done_page;
using test_support::search_results_head;
using test_support::signup_error_page;

const char BOARD_HEADER[] = "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";
const char ACCOUNT_HEADER[] = "\"username\",\"password\",\"email\",\"author\"\n";
const char TREE_FILE[] =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"2\",\"1\",\"node\",\"software\",\"/software\",\"\"\n"
    "\"3\",\"1\",\"node\",\"my-life\",\"/my-life\",\"\"\n"
    "\"4\",\"2\",\"message board\",\"C\",\"/root/software/C\",\"C software message board.\"\n"
    "\"5\",\"2\",\"message board\",\"C++\",\"/root/software/C++\","
    "\"C++ software message board.\"\n"
    "\"6\",\"2\",\"message board\",\"Java\",\"/root/software/Java\","
    "\"Java software message board.\"\n"
    "\"7\",\"3\",\"message board\",\"About Me\",\"/root/my-life/About Me\","
    "\"About me message board.\"\n";

// ---------------------------------------------------------------------------
// Sandbox: <root>/www/cgi is the program's working directory (msg.conf),
// <root>/www/data/ its DATA_DIR (given absolute), and <root>/outside holds a
// file nobody should touch. A request value that reached a path would land
// somewhere in this tree, outside the data directory.
class sandbox {
 public:
  sandbox() {
    ::mkdir((_dir.path() + "/www").c_str(), 0755);
    ::mkdir(cgi().c_str(), 0755);
    ::mkdir((_dir.path() + "/www/data").c_str(), 0755);
    ::mkdir((_dir.path() + "/outside").c_str(), 0755);
    test_support::write_file(_dir.path() + "/outside/keep.txt", "keep\n");
    test_support::write_file(_dir.path() + "/www/index.html", "<P>index</P>\n");
    test_support::write_config(cgi(), data());
  }
  const std::string& root() const { return _dir.path(); }
  std::string cgi() const { return _dir.path() + "/www/cgi"; }
  // Ends with "/", as DATA_DIR must.
  std::string data() const { return _dir.path() + "/www/data/"; }
  std::string data_file(const std::string& name) const { return data() + name; }
  void write(const std::string& name, const std::string& content) const {
    test_support::write_file(data_file(name), content);
  }
  std::string read(const std::string& name) const {
    return test_support::read_file(data_file(name));
  }

 private:
  test_support::temp_dir _dir;
};

// ---------------------------------------------------------------------------
// Requests.

inline test_support::cgi_options post_options(const sandbox& box, const fields_type& fields) {
  test_support::cgi_options options;
  options.cwd = box.cgi();
  options.stdin_bytes = form_body(fields);
  options.env["REQUEST_METHOD"] = "POST";
  options.env["CONTENT_LENGTH"] = std::to_string(options.stdin_bytes.size());
  return options;
}

inline test_support::cgi_result post(const sandbox& box, const fields_type& fields) {
  return test_support::run_cgi(post_options(box, fields));
}

inline test_support::cgi_result get(const sandbox& box, const fields_type& fields) {
  return test_support::run_get(box.cgi(), form_body(fields));
}

// The page after the HTTP header; empty when the header is missing.
inline std::string page_of(const test_support::cgi_result& r) {
  const std::string header = test_support::HTTP_HEADER;
  if (r.out.compare(0, header.size(), header) != 0) return std::string();
  return r.out.substr(header.size());
}

// The way the handlers read numbers (atol, saturating at the limits).
inline long atol_reading(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i]) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
  return static_cast<long>(magnitude);
}

// How a stored text shows on a page: csv_encode's escapes, with the doubled
// quote read back as one.
inline std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '&': out += "&amp;"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c; break;
    }
  }
  return out;
}


// ---------------------------------------------------------------------------
// Data files, read strictly.

struct csv_file {
  std::vector<csv_reader::csv_row_type> rows;  // data rows, header not included
  std::string error;       // empty when every row delivered is whole
  size_t torn_bytes = 0;   // bytes after the last complete row
};

inline std::string quote_row(const csv_reader::csv_row_type& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    for (char c : row[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\n";
}

// Reads `content` as a data file with header row `header` (its exact bytes)
// and rows of `columns` fields. The bytes up to the last complete row must
// be exactly what the writers produce for those rows (every field quoted,
// nothing between them), so a row that ran into another shows up as a
// wrong field count or as bytes that do not round-trip. Bytes after the last
// complete row (a row cut short) are counted in torn_bytes: the row reader
// never delivers them.
inline csv_file parse_csv(const std::string& content, const std::string& header, size_t columns) {
  using csv_reader::operator>>;
  csv_file result;
  if (content.compare(0, header.size(), header) != 0) {
    result.error = "header row is not " + header;
    return result;
  }
  std::istringstream in(content.substr(header.size()));
  size_t whole = header.size();
  csv_reader::csv_row_type row;
  std::string rebuilt = header;
  while (in >> row) {
    if (row.size() != columns) {
      result.error = "row " + std::to_string(result.rows.size() + 1) + " has " +
                     std::to_string(row.size()) + " fields: " + quote_row(row).substr(0, 300);
      return result;
    }
    whole = header.size() + static_cast<size_t>(in.tellg());
    rebuilt += quote_row(row);
    result.rows.push_back(row);
  }
  if (content.compare(0, whole, rebuilt) != 0) {
    result.error = "rows do not read back to the bytes of the file";
    return result;
  }
  result.torn_bytes = content.size() - whole;
  return result;
}

inline csv_file read_board(const sandbox& box, long board) {
  return parse_csv(box.read("message_board" + std::to_string(board) + ".csv"), BOARD_HEADER, 6);
}

inline csv_file read_accounts(const sandbox& box) {
  return parse_csv(box.read("passwords.csv"), ACCOUNT_HEADER, 4);
}

inline bool is_when(const std::string& text) {
  if (text.size() != 19) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char expected = i == 2 || i == 5 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
    if (expected == '9' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                        : text[i] != expected) {
      return false;
    }
  }
  return true;
}

// The files of a directory tree under `root`, each with its kind, mode, size
// and content (directories and files alike), leaving out `skip` (a path
// relative to root). Two snapshots differ when anything was created,
// removed or changed.
inline void snapshot_into(const std::string& root, const std::string& relative,
                          const std::string& skip, std::map<std::string, std::string>* out) {
  DIR* dir = ::opendir((root + relative).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string rel = relative + "/" + name;
    if (rel == skip) continue;
    struct stat st;
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    std::ostringstream desc;
    desc << std::oct << (st.st_mode & 07777) << std::dec << " ";
    if (S_ISDIR(st.st_mode)) {
      desc << "dir";
      (*out)[rel] = desc.str();
      snapshot_into(root, rel, skip, out);
    } else if (S_ISREG(st.st_mode)) {
      desc << "file " << st.st_size << " " << test_support::read_file(root + rel);
      (*out)[rel] = desc.str();
    } else {
      desc << "other";
      (*out)[rel] = desc.str();
    }
  }
}

inline std::map<std::string, std::string> snapshot(const std::string& root,
                                                   const std::string& skip) {
  std::map<std::string, std::string> out;
  snapshot_into(root, "", skip, &out);
  return out;
}

inline std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Temporary files that a process killed between writing and linking or
// renaming leaves in the data directory.
inline int count_temp_files(const sandbox& box) {
  int count = 0;
  for (const std::string& name : list_dir(box.data())) {
    if (name.find(".tmp.") != std::string::npos) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Markup. The pages write a fixed set of tags with a fixed set of attributes;
// request values and stored text must never add to it. This scanner reads a
// page the way a browser finds tags ("<" followed by a letter, "/", "!" or
// "?"), and reports the first tag or attribute the templates do not use, an
// attribute value that is not what its template puts there, or a link value
// that urlncode would have encoded. It also returns where each attribute
// value lies, which the hostile-input test uses to encode a value for its
// place.
struct attribute_span {
  size_t begin, end;  // the value's bytes
  std::string tag, name;
};

inline std::string scan_markup(const std::string& page, std::vector<attribute_span>* spans) {
  static const std::set<std::string> tags = {
      "HTML", "/HTML", "HEAD", "/HEAD", "TITLE", "/TITLE", "SCRIPT", "/SCRIPT", "link",
      "BODY", "/BODY", "FONT", "/FONT", "BR", "H1", "/H1", "H2", "/H2", "B", "/B", "I",
      "/I", "A", "/A", "TABLE", "/TABLE", "TR", "/TR", "TD", "/TD", "FORM", "/FORM",
      "INPUT", "TEXTAREA", "/TEXTAREA", "IMG", "HR"};
  static const std::set<std::string> attributes = {
      "LANGUAGE", "SRC", "rel", "href", "BGCOLOR", "FACE", "COLOR", "BORDER", "ALIGN",
      "HREF", "COLSPAN", "METHOD", "ACTION", "TYPE", "NAME", "VALUE", "SIZE", "COLS", "ROWS"};
  auto where = [&page](size_t at) {
    return " at byte " + std::to_string(at) + ": " +
           page.substr(at > 40 ? at - 40 : 0, 100);
  };
  const size_t n = page.size();
  size_t i = 0;
  while ((i = page.find('<', i)) != std::string::npos) {
    const char next = i + 1 < n ? page[i + 1] : '\0';
    if (!(std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' ||
          next == '?')) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string tag;
    while (j < n && (std::isalnum(static_cast<unsigned char>(page[j])) || page[j] == '/')) {
      tag += page[j++];
    }
    if (tags.count(tag) == 0) return "tag <" + tag + " is none of the pages'" + where(i);
    for (;;) {
      while (j < n && std::strchr(" \t\r\n\f", page[j]) != nullptr) ++j;
      if (j >= n) return "tag never closed" + where(i);
      if (page[j] == '>') {
        ++j;
        break;
      }
      std::string name;
      while (j < n && (std::isalnum(static_cast<unsigned char>(page[j])) || page[j] == '-')) {
        name += page[j++];
      }
      if (name.empty()) return std::string("stray byte in a tag") + where(j);
      if (attributes.count(name) == 0) return "attribute " + name + " is none of the pages'" +
                                              where(j);
      if (j >= n || page[j] != '=') continue;
      ++j;
      size_t begin = j, end = j;
      if (j < n && page[j] == '"') {
        begin = j + 1;
        end = page.find('"', begin);
        if (end == std::string::npos) return "attribute value never closed" + where(j);
        j = end + 1;
      } else {
        while (j < n && std::strchr(" \t\r\n\f>", page[j]) == nullptr) {
          if (std::strchr("\"'<=`", page[j]) != nullptr) {
            return "bad byte in an unquoted attribute value" + where(j);
          }
          ++j;
        }
        end = j;
      }
      const std::string value = page.substr(begin, end - begin);
      if (name == "HREF" && (value.compare(0, 13, "/cgi/msg.exe?") != 0 ||
                             value.find_first_of("<>\"' \r\n") != std::string::npos)) {
        return "link value not as the pages write it" + where(begin);
      }
      if (name == "VALUE" && value.find_first_of("\r\n") != std::string::npos) {
        return "line break in a VALUE attribute" + where(begin);
      }
      if (name == "SRC" && value != "/~tovir/lib/site.js" && value != "/images/folder.png" &&
          value != "/images/file.png") {
        return "source not as the pages write it" + where(begin);
      }
      if (name == "href" && value != "/~tovir/style.css") {
        return "stylesheet link not as the pages write it" + where(begin);
      }
      if (spans != nullptr) spans->push_back({begin, end, tag, name});
    }
    if ((tag == "SCRIPT" && page.compare(j, 9, "</SCRIPT>") != 0) ||
        (tag == "TEXTAREA" && page.compare(j, 11, "</TEXTAREA>") != 0)) {
      return "content inside <" + tag + ">" + where(j);
    }
    i = j;
  }
  return std::string();
}

inline std::string markup_problem(const std::string& page) { return scan_markup(page, nullptr); }

// ---------------------------------------------------------------------------
// Worker processes: single-threaded children that run CGI requests one after
// the other, so no request process inherits another worker's pipes. A worker
// writes what it saw to its log; the test reads the logs once all are done.
class worker {
 public:
  // Forks a worker that runs body(log) and exits. Its alarm ends it after
  // `deadline_seconds`, so a worker stuck on a lock cannot hang the test.
  worker(const std::string& log_file, unsigned deadline_seconds,
         const std::function<void(std::ostream&)>& body)
      : _log_file(log_file) {
    std::cout.flush();
    _pid = ::fork();
    if (_pid == 0) {
      ::alarm(deadline_seconds);
      {
        std::ofstream log(log_file, std::ios::binary | std::ios::trunc);
        body(log);
      }
      ::_exit(0);
    }
  }

  // Waits for the worker; false when it did not exit normally (its log then
  // ends with a line saying so).
  bool wait(std::string* log) {
    if (_pid < 0) {
      *log = "worker could not be started\n";
      return false;
    }
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    *log = test_support::read_file(_log_file);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *log += "\nworker ended with status " + std::to_string(status) + "\n";
    return false;
  }

 private:
  std::string _log_file;
  pid_t _pid = -1;
};

// Sends SIGKILL to a started request process once `delay` has passed, or as
// soon as `condition` holds when one is given (polled as fast as possible),
// unless the object goes first. The process is named by a pidfd, so a
// process already reaped (and its number perhaps reused) is never hit.
class kill_timer {
 public:
  kill_timer(int pid, std::chrono::microseconds delay, std::function<bool()> condition = {}) {
#ifdef SYS_pidfd_open
    _pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    _pid = pid;
    if (::pipe(_cancel) != 0) _cancel[0] = _cancel[1] = -1;
    _thread = std::thread([this, delay, condition] {
      const auto until = std::chrono::steady_clock::now() + delay;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            until - std::chrono::steady_clock::now());
        if (condition ? condition() : left.count() <= 0) break;
        pollfd p = {_cancel[0], POLLIN, 0};
        timespec wait = {0, 0};
        if (!condition) {
          wait.tv_sec = left.count() / 1000000;
          wait.tv_nsec = (left.count() % 1000000) * 1000;
        }
        if (::ppoll(&p, 1, &wait, nullptr) > 0) return;  // cancelled
      }
#ifdef SYS_pidfd_send_signal
      if (_pidfd >= 0) {
        if (::syscall(SYS_pidfd_send_signal, _pidfd, SIGKILL, nullptr, 0) == 0) _sent = true;
        return;
      }
#endif
      // Without pidfds (kernels before 5.3): the request process is reaped
      // only after its output ends, which a kill in time precedes.
      if (::kill(_pid, SIGKILL) == 0) _sent = true;
    });
  }
  ~kill_timer() {
    if (_cancel[1] >= 0) {
      ssize_t ignored = ::write(_cancel[1], "x", 1);
      (void)ignored;
    }
    _thread.join();
    if (_pidfd >= 0) ::close(_pidfd);
    for (int fd : _cancel) {
      if (fd >= 0) ::close(fd);
    }
  }
  kill_timer(const kill_timer&) = delete;
  kill_timer& operator=(const kill_timer&) = delete;
  bool sent() const { return _sent; }

 private:
  int _pid = -1;
  int _pidfd = -1;
  int _cancel[2] = {-1, -1};
  std::atomic<bool> _sent{false};
  std::thread _thread;
};

// ---------------------------------------------------------------------------
// Figures. Each test keeps its figures in one object; they are printed with
// the prefix "FIGURE" and written, one "key value" line each, to
// <dir>/<name>.txt, where dir is $MSG_FIGURES_DIR or "reliability-figures"
// in the working directory (the build's tests directory under ctest).
// scripts/reliability-figures gathers them.
class figures {
 public:
  explicit figures(std::string name) : _name(std::move(name)) {}
  ~figures() {
    const char* env = std::getenv("MSG_FIGURES_DIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : "reliability-figures";
    ::mkdir(dir.c_str(), 0755);
    std::ofstream out(dir + "/" + _name + ".txt", std::ios::trunc);
    for (const auto& kv : _values) {
      out << kv.first << " " << kv.second << "\n";
      std::cout << "FIGURE " << _name << " " << kv.first << " " << kv.second << "\n";
    }
  }
  template <class T>
  void set(const std::string& key, const T& value) {
    std::ostringstream text;
    text << value;
    for (auto& kv : _values) {
      if (kv.first == key) {
        kv.second = text.str();
        return;
      }
    }
    _values.push_back({key, text.str()});
  }

 private:
  std::string _name;
  std::vector<std::pair<std::string, std::string>> _values;
};

// MSG_LOAD_SCALE (a positive decimal, default 1): below 1 for slow builds
// such as the sanitizer run, above 1 for the long runs.
inline double load_scale() {
  const char* env = std::getenv("MSG_LOAD_SCALE");
  const double scale = env != nullptr ? std::atof(env) : 1.0;
  return scale > 0 ? scale : 1.0;
}

// A count scaled by MSG_LOAD_SCALE, never below `minimum`.
inline int scaled(int full, int minimum) {
  const int value = static_cast<int>(full * load_scale() + 0.5);
  return value < minimum ? minimum : value;
}

// How long workers may take: `seconds`, or more when the run is scaled up.
inline unsigned deadline(unsigned seconds) {
  const double scale = load_scale();
  return scale > 1 ? static_cast<unsigned>(seconds * scale) : seconds;
}

}  // namespace reliability

#endif
