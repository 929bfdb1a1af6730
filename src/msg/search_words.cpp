/*
 * Splits text into words at the separator bytes and compares words with ASCII case folded, using
 * next_word and fold_case from the header. words_match states the match rule with nested loops,
 * while word_query prepares a query once: its distinct folded words, their size bounds and a table
 * of their first bytes. Each matches() call resets the found flags and the remaining count before
 * splitting the parts, so one query object serves many messages in turn, and see() has meaning
 * only inside that call.
 */
#include "msg/search_words.h"

#include <algorithm>

namespace message_board {

string_list_type split_words(std::string_view text) {
  string_list_type words;
  std::size_t pos = 0;
  std::string_view word;
  while (next_word(text, &pos, &word)) words.emplace_back(word);
  return words;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

// The break counts each query word once, yet repeated query words each count: query "a a" against
// message words {"A"} gives count 2, equal to the size 2, so it matches.
bool words_match(const string_list_type& qs_list, const string_list_type& temp_list) {
  std::size_t count = 0;
  for (const std::string& q : qs_list) {
    for (const std::string& w : temp_list) {
      if (equal_nocase(q, w)) {
        ++count;
        break;
      }
    }
  }
  return count == qs_list.size();
}

word_query::word_query(const string_list_type& qs_list) {
  // A repeated query word is satisfied by the same message word as its first
  // occurrence, so only distinct words need finding.
  for (const std::string& q : qs_list) {
    std::string folded(q);
    for (char& c : folded) c = static_cast<char>(fold_case(c));
    if (std::find(_words.begin(), _words.end(), folded) == _words.end()) {
      _words.push_back(folded);
    }
  }
  _found.assign(_words.size(), 0);
  for (const std::string& w : _words) {
    _first[static_cast<unsigned char>(w[0])] = true;
    // Zero marks an unset minimum, so the first word sets it: words "cat" and "mouse" give a
    // minimum of 3 and a maximum of 5.
    if (_min_size == 0 || w.size() < _min_size) _min_size = w.size();
    _max_size = std::max(_max_size, w.size());
  }
}

void word_query::see(std::string_view word) {
  // Most message words are no query word; the size and the first byte turn
  // nearly all of them away before any compare.
  if (word.size() < _min_size || word.size() > _max_size) return;
  if (!_first[fold_case(word[0])]) return;
  for (std::size_t i = 0; i < _words.size(); ++i) {
    const std::string& q = _words[i];
    if (_found[i] || q.size() != word.size()) continue;
    std::size_t j = 0;
    while (j < q.size() && static_cast<unsigned char>(q[j]) == fold_case(word[j])) ++j;
    if (j == q.size()) {
      _found[i] = 1;
      --_remaining;
      return;
    }
  }
}

bool word_query::matches(std::initializer_list<std::string_view> parts) {
  if (_words.empty()) return true;
  // Flags left by the previous message must not carry over to this one.
  std::fill(_found.begin(), _found.end(), 0);
  _remaining = _words.size();
  for (std::string_view text : parts) {
    std::size_t pos = 0;
    std::string_view word;
    while (next_word(text, &pos, &word)) {
      see(word);
      if (_remaining == 0) return true;
    }
  }
  return false;
}

}  // namespace message_board
