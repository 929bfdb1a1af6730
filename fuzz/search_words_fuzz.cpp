// Fuzzes the search's word split and match rule. The split must equal a
// plain split over the 33 separators; the stated rule (words_match) must
// agree with a strcasecmp model of it; the fast word_query must agree with
// the stated rule on the message text it would build (title, space, author,
// space, text), keep agreeing when reused, be blind to ASCII letter case, and
// always find a query's words in the query itself.
//
// Input layout: query, title, author and text separated by zero bytes (none
// of them can hold one: the form decoder's lookups and csv_encode both stop
// at the first).
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "msg/search_words.h"

namespace {

using message_board::string_list_type;

// The separator set as the search page describes it, written out apart from
// the code under test.
const char SEPARATORS[] = " \r\n!@#$%^&*()_-+={}[]|\\'\";:/?><.,";

bool model_is_sep(char c) { return c != '\0' && std::strchr(SEPARATORS, c) != nullptr; }

std::vector<std::string> model_split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (model_is_sep(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool model_match(const std::vector<std::string>& query,
                 const std::vector<std::string>& words) {
  size_t count = 0;
  for (const std::string& q : query) {
    for (const std::string& w : words) {
      if (strcasecmp(q.c_str(), w.c_str()) == 0) {
        ++count;
        break;
      }
    }
  }
  return count == query.size();
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

string_list_type checked_split(const std::string& text) {
  string_list_type words = message_board::split_words(text);
  std::vector<std::string> expected = model_split(text);
  FUZZ_CHECK(std::vector<std::string>(words.begin(), words.end()) == expected);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool table_checked = false;
  if (!table_checked) {
    FUZZ_CHECK(std::strlen(SEPARATORS) == 33);
    for (int c = 0; c < 256; ++c) {
      FUZZ_CHECK(message_board::is_sep(static_cast<char>(c)) ==
                 model_is_sep(static_cast<char>(c)));
    }
    table_checked = true;
  }

  std::string parts[4];
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && part < 3) {
      ++part;
    } else if (data[i] != 0) {
      parts[part] += static_cast<char>(data[i]);
    }
  }
  const std::string& qs = parts[0];
  const std::string& title = parts[1];
  const std::string& author = parts[2];
  const std::string& text = parts[3];

  string_list_type qs_list = checked_split(qs);
  const std::string joined = title + " " + author + " " + text;
  string_list_type temp_list = checked_split(joined);

  const bool matched = message_board::words_match(qs_list, temp_list);
  FUZZ_CHECK(matched == model_match(model_split(qs), model_split(joined)));
  if (qs_list.empty()) FUZZ_CHECK(matched);

  message_board::word_query query(qs_list);
  FUZZ_CHECK(query.empty() == qs_list.empty());
  FUZZ_CHECK(query.matches({title, author, text}) == matched);
  FUZZ_CHECK(query.matches({upper_ascii(title), upper_ascii(author),
                            upper_ascii(text)}) == matched);
  FUZZ_CHECK(query.matches({upper_ascii(qs)}));
  FUZZ_CHECK(query.matches({joined}) == matched);
  // A repeated query word asks for nothing more than the word once.
  string_list_type doubled = qs_list;
  doubled.insert(doubled.end(), qs_list.begin(), qs_list.end());
  FUZZ_CHECK(message_board::words_match(doubled, temp_list) == matched);
  return 0;
}
