/*
 * Loads a file of key=value lines into a vector of heap pairs sorted by key and answers lookups by
 * binary search over it. Each key is a heap copy of the whole joined line cut at its first '=',
 * and the value points into that same copy just after the '=' or at a shared empty text, so the
 * destructor frees only the key buffer and the pair. Lines ending in a backslash are joined with
 * the following lines before the split.
 */
#include "properties_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace util_tools {

namespace {
// Value of a line that has no '='; static, so never freed.
const char EMPTY_TEXT[] = "";
}  // namespace

char* new_strdup(const char* str) {
  size_t length = std::strlen(str);
  char* copy = new char[length + 1]();
  std::memcpy(copy, str, length);
  return copy;
}

bool properties_file::prop_less::operator()(const pair_ptr_type& a,
                                            const pair_ptr_type& b) const {
  return std::strcmp(a->first, b->first) < 0;
}

properties_file::properties_file(const char* file_name) : _file_name(file_name) {
  if (!_load()) throw file_access_exception();
}

properties_file::~properties_file() {
  for (pair_ptr_type entry : _prop_vec) {
    delete[] entry->first;
    delete entry;
  }
}

const char* properties_file::operator[](const char* prop_name) const {
  if (_prop_vec.empty()) return nullptr;
  long low = 0;
  long high = static_cast<long>(_prop_vec.size()) - 1;
  while (low <= high) {
    long mid = (low + high) / 2;
    int cmp = std::strcmp(_prop_vec[mid]->first, prop_name);
    if (cmp == 0) return _prop_vec[mid]->second;
    if (cmp < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

bool properties_file::_load() {
  FILE* file = std::fopen(_file_name, "r");
  if (file == nullptr) return false;
  char buffer[BUFFER_SIZE] = {0};
  std::list<std::string> string_buffer;  // pending continued fragments
  while (std::fgets(buffer, BUFFER_SIZE - 1, file) != nullptr) {
    size_t length = std::strlen(buffer);
    // Only a '#' in the first column marks a comment line.
    if (length != 0 && buffer[0] == '#') continue;
    if (length != 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    // The newline is stripped first, then a carriage return, so CRLF lines end up like LF lines.
    if (length != 0 && buffer[length - 1] == '\r') buffer[--length] = '\0';
    if (length == 0) continue;
    if (buffer[length - 1] == '\\') {
      // The backslash only marks the continuation; it is not part of the text.
      string_buffer.push_back(std::string(buffer, length - 1));
      std::memset(buffer, 0, sizeof buffer);
      continue;
    }
    std::string text;
    for (const std::string& fragment : string_buffer) text += fragment;
    string_buffer.clear();
    text.append(buffer, length);

    char* line = new_strdup(text.c_str());
    pair_ptr_type entry = new pair_type(line, EMPTY_TEXT);
    char* eq = std::strchr(line, '=');
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
    if (eq != nullptr) {
      *eq = '\0';
      entry->second = eq + 1;
    }
    _prop_vec.push_back(entry);
    std::memset(buffer, 0, sizeof buffer);
  }
  std::fclose(file);
  // With duplicate keys, the binary search returns whichever equal entry it lands on first.
  std::sort(_prop_vec.begin(), _prop_vec.end(), prop_less());
  return true;
}

}  // namespace util_tools
