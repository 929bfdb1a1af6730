// util_tools::properties_file reads a file of key=value lines once and answers
// lookups by key with a binary search. Self-contained; knows no keys.
#ifndef UTIL_TOOLS_PROPERTIES_FILE_H
#define UTIL_TOOLS_PROPERTIES_FILE_H

#include <utility>
#include <vector>

namespace util_tools {

// A new zero-filled copy of `str`; the caller owns it.
char* new_strdup(const char* str);

class properties_file {
 public:
  typedef std::pair<char*, const char*> pair_type;
  typedef pair_type* pair_ptr_type;
  typedef std::vector<pair_ptr_type> properties_vector_type;

  struct prop_less {
    bool operator()(const pair_ptr_type& a, const pair_ptr_type& b) const;
  };

  class file_access_exception {};

  enum { BUFFER_SIZE = 4096 };

  // Loads `file_name` at once; throws file_access_exception when it cannot be
  // opened. The name is not copied and must outlive the object.
  explicit properties_file(const char* file_name);
  ~properties_file();
  properties_file(const properties_file&) = delete;
  properties_file& operator=(const properties_file&) = delete;

  // The value stored under `prop_name`, or a null pointer.
  const char* operator[](const char* prop_name) const;

 private:
  bool _load();

  const char* _file_name;
  properties_vector_type _prop_vec;
};

}  // namespace util_tools

#endif
