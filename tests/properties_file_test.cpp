// The key=value reader: line handling, continuation, over-long lines, lookups.
#include "properties_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using test_support::temp_dir;
using util_tools::properties_file;

namespace {

// A lookup result as text, with "<none>" for no value, so expectations can
// tell an absent key from an empty value.
std::string lookup(const properties_file& props, const std::string& key) {
  const char* value = props[key.c_str()];
  return value == nullptr ? "<none>" : std::string("=") + value;
}

class PropertiesFile : public ::testing::Test {
 protected:
  // The file must outlive the reader, which keeps the name it is given.
  const char* write(const std::string& content) {
    name_ = dir_.file("test.properties");
    test_support::write_file(name_, content);
    return name_.c_str();
  }

  temp_dir dir_;
  std::string name_;
};

TEST_F(PropertiesFile, LinesAndLookups) {
  static const struct {
    const char* file;
    const char* key;
    const char* expected;  // "<none>" or "=" followed by the value
  } cases[] = {
      {"A=1\nB=\n", "A", "=1"},
      {"A=1\nB=\n", "B", "="},
      {"A=1\nB=\n", "C", "<none>"},
      {"KEY = v\n", "KEY ", "= v"},
      {"KEY = v\n", "KEY", "<none>"},
      {"a=b=c\n", "a", "=b=c"},
      {"bare word\n", "bare word", "="},
      {"   \n", "   ", "="},
      {"Key=1\n", "key", "<none>"},
      {"#x=1\n", "#x", "<none>"},
      {"  #x=1\n", "  #x", "=1"},
      {"a=1\r\nb=2\r\n", "a", "=1"},
      {"a=1\r\nb=2\r\n", "b", "=2"},
      {"a=x\r\r\n", "a", "=x\r"},
      {"a=last", "a", "=last"},
      {"\n\r\n\na=1\n", "a", "=1"},
      {"\n\r\n\na=1\n", "", "<none>"},
      // Continuation: the backslash goes, blank and comment lines in between
      // are skipped, and the joined text splits at its first "=".
      {"a=1\\\nb\n", "a", "=1b"},
      {"k\\\n=x\\\n\n#c=d\ny=z\n", "k", "=xy=z"},
      {"k\\\n=x\\\n\n#c=d\ny=z\n", "#c", "<none>"},
      {"\\\nq=1\n", "q", "=1"},
      {"a=1\\\\\nb\n", "a", "=1\\b"},
      {"a=1\nb=2\\\n", "a", "=1"},
      {"a=1\nb=2\\\n", "b", "<none>"},
      {"a=1\nb=2\\", "b", "<none>"},
  };
  for (const auto& c : cases) {
    properties_file props(write(c.file));
    EXPECT_EQ(lookup(props, c.key), c.expected)
        << "file \"" << c.file << "\" key \"" << c.key << '"';
  }
}

TEST_F(PropertiesFile, LongLineIsReadInPiecesOf4094) {
  properties_file props(write(std::string(5000, 'x') + "\nz=" +
                              std::string(4092, 'v') + "w\n"));
  EXPECT_EQ(lookup(props, std::string(4094, 'x')), "=");
  EXPECT_EQ(lookup(props, std::string(906, 'x')), "=");
  EXPECT_EQ(lookup(props, std::string(5000, 'x')), "<none>");
  // "z=" plus 4092 characters fill one read; the rest is a line of its own.
  EXPECT_EQ(lookup(props, "z"), "=" + std::string(4092, 'v'));
  EXPECT_EQ(lookup(props, "w"), "=");
}

TEST_F(PropertiesFile, ContinuedLinesMayExceedOneRead) {
  std::string first(4000, 'a'), second(4000, 'b');
  properties_file props(write("long=" + first + "\\\n" + second + "\n"));
  EXPECT_EQ(lookup(props, "long"), "=" + first + second);
}

TEST_F(PropertiesFile, EmptyFileHasNoEntries) {
  properties_file props(write(""));
  EXPECT_EQ(lookup(props, ""), "<none>");
  EXPECT_EQ(lookup(props, "a"), "<none>");
}

TEST_F(PropertiesFile, MissingFileThrows) {
  std::string name = dir_.file("absent");
  EXPECT_THROW(properties_file props(name.c_str()),
               properties_file::file_access_exception);
}

// Every key of a shuffled file is found, and no text between two keys is.
TEST_F(PropertiesFile, BinarySearchFindsEveryKey) {
  for (int count : {1, 2, 3, 7, 64, 101}) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(i);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(count));
    std::string content;
    for (int n : numbers) {
      content += "k" + std::to_string(1000 + 2 * n) + "=" + std::to_string(n) + "\n";
    }
    properties_file props(write(content));
    for (int n = 0; n < count; ++n) {
      EXPECT_EQ(lookup(props, "k" + std::to_string(1000 + 2 * n)), "=" + std::to_string(n));
      EXPECT_EQ(lookup(props, "k" + std::to_string(1001 + 2 * n)), "<none>");
    }
    EXPECT_EQ(lookup(props, "k0999"), "<none>");
    EXPECT_EQ(lookup(props, "a"), "<none>");
    EXPECT_EQ(lookup(props, "z"), "<none>");
  }
}

TEST(NewStrdup, CopiesIntoItsOwnBuffer) {
  const char text[] = "a=b";
  char* copy = util_tools::new_strdup(text);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, "a=b");
  delete[] copy;
}

}  // namespace
