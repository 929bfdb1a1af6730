// Fuzzes the properties reader with whole files. The file is kept in memory
// (memfd) and opened through /proc/self/fd, so each run costs no disk I/O.
// Every key of a model of the loader must be found with one of the values
// the model gives it (a repeated key may find any of its lines), and a key
// that is not in the file must find nothing.
//
// The model follows the reading rules: reads of at most 4094 bytes that stop
// after a line feed, text up to the first zero byte, "#" in the first column
// makes a comment, one line feed and then one carriage return are removed,
// empty reads are skipped, a read ending in a backslash is continued (the
// backslash dropped), the first "=" splits key from value, and a pending
// continuation at the end of the file is lost.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "properties_file.h"

namespace {

typedef std::map<std::string, std::set<std::string>> entries_type;

entries_type model_load(const std::string& file) {
  const size_t most = util_tools::properties_file::BUFFER_SIZE - 2;
  entries_type entries;
  std::string pending;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t lf = file.find('\n', pos);
    size_t end = lf == std::string::npos ? file.size() : lf + 1;
    if (end - pos > most) end = pos + most;
    std::string line = file.substr(pos, end - pos);
    pos = end;
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.back() == '\\') {
      line.pop_back();
      pending += line;
      continue;
    }
    std::string entry = pending + line;
    pending.clear();
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      entries[entry].insert("");
    } else {
      entries[entry.substr(0, eq)].insert(entry.substr(eq + 1));
    }
  }
  return entries;
}

int memory_file() {
  static int fd = memfd_create("properties_fuzz", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memory_file();
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const std::string file(reinterpret_cast<const char*>(data), size);
  const entries_type expected = model_load(file);
  util_tools::properties_file properties(path.c_str());

  for (const auto& entry : expected) {
    const char* value = properties[entry.first.c_str()];
    FUZZ_CHECK(value != nullptr);
    FUZZ_CHECK(entry.second.count(value) == 1);
    // Nearby keys that the file does not hold find nothing.
    std::string others[] = {entry.first + "\x01",
                            entry.first.substr(entry.first.empty() ? 0 : 1)};
    for (const std::string& other : others) {
      if (expected.count(other) == 0) FUZZ_CHECK(properties[other.c_str()] == nullptr);
    }
  }
  if (expected.count("") == 0) FUZZ_CHECK(properties[""] == nullptr);
  return 0;
}
