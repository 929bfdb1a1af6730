// The words of a search: the separator set `sep`, the split of a text into
// words, and the rule that decides whether a message holds every word of a
// query (whole words, ASCII letters compared without regard to case, as
// strcasecmp does in the C locale). Pure functions over bytes: nothing here
// reads files or writes pages, so fuzzers and benchmarks can call it alone.
#ifndef MSG_SEARCH_WORDS_H
#define MSG_SEARCH_WORDS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "msg/tree.h"

namespace message_board {

// The 33 separators. Letters, digits, tab and bytes of 128 and above are
// never separators.
inline constexpr char sep[] = " \r\n!@#$%^&*()_-+={}[]|\\'\";:/?><.,";
inline constexpr std::size_t SEP_COUNT = sizeof(sep) - 1;
static_assert(SEP_COUNT == 33, "the separator set has 33 characters");

namespace search_detail {

// Byte tables, so the split and the compare cost one lookup per byte.
struct byte_tables {
  bool is_sep[256];
  unsigned char fold[256];  // ASCII upper case to lower case, all else kept
  constexpr byte_tables() : is_sep(), fold() {
    for (int c = 0; c < 256; ++c) {
      fold[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (std::size_t i = 0; i < SEP_COUNT; ++i) {
      is_sep[static_cast<unsigned char>(sep[i])] = true;
    }
  }
};
inline constexpr byte_tables TABLES;

}  // namespace search_detail

inline bool is_sep(char c) {
  return search_detail::TABLES.is_sep[static_cast<unsigned char>(c)];
}

inline unsigned char fold_case(char c) {
  return search_detail::TABLES.fold[static_cast<unsigned char>(c)];
}

// The next word of `text` at or after `*pos`: a maximal run of bytes none of
// which is a separator. Sets `*word` to a view into `text` and moves `*pos`
// past it; false when no word is left. Never yields an empty word.
inline bool next_word(std::string_view text, std::size_t* pos, std::string_view* word) {
  std::size_t i = *pos;
  const std::size_t n = text.size();
  while (i < n && is_sep(text[i])) ++i;
  if (i == n) {
    *pos = n;
    return false;
  }
  std::size_t start = i;
  while (i < n && !is_sep(text[i])) ++i;
  *word = text.substr(start, i - start);
  *pos = i;
  return true;
}

// The words of `text` in order, repeats kept; none for a text made of
// separators only.
string_list_type split_words(std::string_view text);

// Equal when ASCII letters are compared without regard to case; every other
// byte must match exactly.
bool equal_nocase(std::string_view a, std::string_view b);

// The match rule as stated: `count` is the number of entries of `qs_list`
// for which `temp_list` holds an equal word (equal_nocase), and a message
// matches when `count` is the size of `qs_list`, so an empty query matches
// everything. Quadratic; word_query gives the same answer fast.
bool words_match(const string_list_type& qs_list, const string_list_type& temp_list);

// A query prepared for scanning many messages: its distinct words folded to
// lower case. matches() splits the message once, without allocating, and
// stops as soon as every query word has been seen.
class word_query {
 public:
  explicit word_query(const string_list_type& qs_list);

  // True when the query has no words (it matches every message).
  bool empty() const { return _words.empty(); }

  // Whether the text made of `parts` joined by single spaces holds every
  // query word. Since a space separates words, the parts are split one by
  // one and never joined.
  bool matches(std::initializer_list<std::string_view> parts);

 private:
  // Marks `word` as seen when it is a query word not seen yet.
  void see(std::string_view word);

  std::vector<std::string> _words;      // distinct, folded
  std::vector<unsigned char> _found;    // scratch for one message
  std::size_t _remaining = 0;           // query words not yet seen
  bool _first[256] = {};                // folded first bytes of the words
  std::size_t _min_size = 0;
  std::size_t _max_size = 0;
};

}  // namespace message_board

#endif
