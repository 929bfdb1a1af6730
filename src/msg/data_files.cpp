#include "msg/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "msg/config.h"

namespace message_board {

const char* const TREE_HEADER =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n";
const char* const BOARD_HEADER =
    "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"\n";
const char* const ACCOUNT_HEADER =
    "\"username\",\"password\",\"email\",\"author\"\n";
// The folder rows' paths lack the "/root" prefix that the board rows have;
// sites created from this default depend on the rows exactly as they are.
const char* const TREE_DEFAULT =
    "\"id\",\"parent_id\",\"type\",\"name\",\"path\",\"message\"\n"
    "\"1\",\"\",\"node\",\"root\",\"/root\",\"\"\n"
    "\"2\",\"1\",\"node\",\"software\",\"/software\",\"\"\n"
    "\"3\",\"1\",\"node\",\"my-life\",\"/my-life\",\"\"\n"
    "\"4\",\"2\",\"message board\",\"C\",\"/root/software/C\","
    "\"C software message board.\"\n"
    "\"5\",\"2\",\"message board\",\"C++\",\"/root/software/C++\","
    "\"C++ software message board.\"\n"
    "\"6\",\"2\",\"message board\",\"Java\",\"/root/software/Java\","
    "\"Java software message board.\"\n"
    "\"7\",\"3\",\"message board\",\"About Me\",\"/root/my-life/About Me\","
    "\"About me message board.\"\n";

std::string data_file(const char* name) { return std::string(DATA_DIR) + name; }

namespace {

bool board_name(long id, const char* suffix, std::string* name) {
  char buffer[MAX];
  int length = std::snprintf(buffer, sizeof buffer, "%smessage_board%ld.%s",
                             DATA_DIR, id, suffix);
  // A name that does not fit is refused rather than cut: a cut name could
  // be another board's file.
  if (length < 0 || length >= static_cast<int>(sizeof buffer)) return false;
  name->assign(buffer, length);
  return true;
}

bool write_all(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool write_temp_file(const std::string& beside, const std::string& content,
                     mode_t mode, std::string* temp_name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Unique per process and call, in the same directory as `beside` so the
    // link or rename that follows stays on one file system.
    std::string name = beside + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(counter++);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left behind by a crashed process
      return false;
    }
    // fsync so that a crash of the machine cannot expose the final name
    // before its content.
    bool ok = write_all(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(name.c_str());
      return false;
    }
    *temp_name = name;
    return true;
  }
  return false;
}

// The length of the rows of the file that end with their line feed; what
// follows is part of a row whose writer was killed in the middle of its
// write (SIGKILL can cut a write that spans more than one page). The size
// itself when the file cannot be read.
//
// Fields that may hold a raw line feed need the quotes counted from the
// start of the file: a double quote flips between inside and outside a field
// (a doubled one flips twice) and a line feed outside quotes ends a row, as
// for the row reader. Without such fields a row ends at every line feed, so
// a file that ends with one is whole, and only a cut row is searched back.
off_t whole_rows_length(int fd, off_t size, line_breaks breaks) {
  char buffer[1 << 16];
  if (breaks == FIELDS_WITHOUT_LINE_BREAKS) {
    for (off_t end = size; end > 0;) {
      const off_t start = end > static_cast<off_t>(sizeof buffer)
                              ? end - static_cast<off_t>(sizeof buffer)
                              : 0;
      ssize_t n = ::pread(fd, buffer, static_cast<size_t>(end - start), start);
      if (n < 0 && errno == EINTR) continue;
      if (n != end - start) return size;
      for (ssize_t i = n; i > 0; --i) {
        if (buffer[i - 1] == '\n') return start + i;
      }
      end = start;
    }
    return 0;
  }
  bool in_quotes = false;
  off_t whole = 0;
  for (off_t offset = 0; offset < size;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return size;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '"') {
        in_quotes = !in_quotes;
      } else if (buffer[i] == '\n' && !in_quotes) {
        whole = offset + i + 1;
      }
    }
    offset += n;
  }
  return whole;
}

}  // namespace

bool board_file_name(long id, std::string* name) {
  return board_name(id, "csv", name);
}

bool board_lock_name(long id, std::string* name) {
  return board_name(id, "lock", name);
}

bool create_file(const std::string& file_name, const std::string& content,
                 mode_t mode) {
  std::string temp_name;
  if (!write_temp_file(file_name, content, mode, &temp_name)) return false;
  // link never replaces an existing file, so of two racing creators exactly
  // one succeeds, and the name appears with its whole content.
  bool created = ::link(temp_name.c_str(), file_name.c_str()) == 0;
  ::unlink(temp_name.c_str());
  return created;
}

bool replace_file(const std::string& file_name, const std::string& content,
                  mode_t mode) {
  std::string temp_name;
  if (!write_temp_file(file_name, content, mode, &temp_name)) return false;
  if (::rename(temp_name.c_str(), file_name.c_str()) != 0) {
    ::unlink(temp_name.c_str());
    return false;
  }
  return true;
}

void write_default(const std::string& file_name) {
  create_file(file_name, BOARD_HEADER, 0644);
}

append_result append_row(const std::string& file_name, const std::string& header,
                         const std::string& row, mode_t mode, line_breaks breaks) {
  int fd = -1;
  // Two rounds: a file created by someone else between our open and our
  // create (a board page's write_default under a failed lock) is appended to.
  for (int round = 0; round < 2; ++round) {
    fd = ::open(file_name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno != ENOENT) return APPEND_OPEN_FAILED;
    if (create_file(file_name, header + row, mode)) return APPEND_OK;
  }
  if (fd < 0) return APPEND_OPEN_FAILED;

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return APPEND_OPEN_FAILED;
  }
  // A row left half written by a killed writer would swallow the new row;
  // cut it off first. Readers never showed it: they skip a row without its
  // end. A file without one whole row is left as it is.
  const off_t whole = whole_rows_length(fd, st.st_size, breaks);
  if (whole > 0 && whole < st.st_size) {
    int cut;
    while ((cut = ::ftruncate(fd, whole)) != 0 && errno == EINTR) {
    }
    if (cut != 0) {
      ::close(fd);
      return APPEND_WRITE_FAILED;
    }
    st.st_size = whole;
  }
  // One write of the whole row, so readers never see part of it; anything
  // less is rolled back to the length the file had before.
  ssize_t n;
  do {
    n = ::write(fd, row.data(), row.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(row.size());
  if (!ok) {
    while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
    }
  }
  if (::close(fd) != 0 && ok) {
    // A late write error reported by close leaves the row in doubt.
    ok = false;
    if (::truncate(file_name.c_str(), st.st_size) != 0) {
      // Nothing more can be done; the caller reports the failure.
    }
  }
  return ok ? APPEND_OK : APPEND_WRITE_FAILED;
}

}  // namespace message_board
