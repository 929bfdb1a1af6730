// Unit: the separator set, the word split and the match rule of the search.
#include <gtest/gtest.h>

#include <strings.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msg/search_words.h"

using message_board::equal_nocase;
using message_board::is_sep;
using message_board::split_words;
using message_board::string_list_type;
using message_board::word_query;
using message_board::words_match;

namespace {

string_list_type list(std::vector<std::string> words) {
  return string_list_type(words.begin(), words.end());
}

}  // namespace

TEST(SearchWords, SeparatorSetIsExactlyTheThirtyThree) {
  // Spelled out independently of the table under test.
  const std::string expected = std::string(" \r\n") + "!@#$%^&*()_-+={}[]|\\'\";:/?><.,";
  ASSERT_EQ(expected.size(), 33u);
  EXPECT_EQ(std::string(message_board::sep), expected);
  for (int c = 0; c < 256; ++c) {
    bool member = c != 0 && expected.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(is_sep(static_cast<char>(c)), member) << "byte " << c;
  }
  // Never separators: tab, backtick, tilde, letters, digits, high bytes.
  for (char c : std::string("\tAz09`~\x80\xff")) EXPECT_FALSE(is_sep(c)) << int(c);
}

TEST(SearchWords, Split) {
  static const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"!!!", {}},
      {" \r\n.,;", {}},
      {"hello world", {"hello", "world"}},
      {"  hello,,world!  ", {"hello", "world"}},
      {"hello hello", {"hello", "hello"}},
      {"e-mail", {"e", "mail"}},
      {"C++", {"C"}},
      {"100%", {"100"}},
      {"a_b", {"a", "b"}},
      {"tab\tinside", {"tab\tinside"}},
      {"back`tick~", {"back`tick~"}},
      // Stored text is split as stored: an encoded line feed and "<".
      {"first\\nsecond", {"first", "nsecond"}},
      {"&lt;b>bold", {"lt", "b", "bold"}},
      {"caf\xc3\xa9 ok", {"caf\xc3\xa9", "ok"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_words(c.text), list(c.words)) << c.text;
  }
}

TEST(SearchWords, EqualNocaseIsStrcasecmpInTheCLocale) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      char x[2] = {static_cast<char>(a), 0};
      char y[2] = {static_cast<char>(b), 0};
      ASSERT_EQ(equal_nocase(x, y), strcasecmp(x, y) == 0) << a << " " << b;
    }
  }
  EXPECT_TRUE(equal_nocase("HeLLo", "hello"));
  EXPECT_FALSE(equal_nocase("hello", "hell"));
  EXPECT_FALSE(equal_nocase("hell", "hello"));
  EXPECT_TRUE(equal_nocase("", ""));
}

namespace {

struct match_case {
  const char* query;
  const char* title;
  const char* author;
  const char* text;
  bool match;
};

const match_case MATCH_CASES[] = {
    {"", "anything", "at", "all", true},
    {"!!!", "anything", "at", "all", true},
    {"", "", "", "", true},
    {"hello", "", "", "", false},
    {"hello world", "say HELLO", "ann", "the World", true},
    {"world hello", "say HELLO", "ann", "the World", true},
    {"hello world", "hello", "ann", "hello again", false},
    {"hello hello", "hello", "ann", "", true},
    {"hell", "hello", "ann", "", false},
    {"hello", "hell", "ann", "o", false},
    {"mail", "send e-mail", "ann", "", true},
    {"C", "C++", "ann", "", true},
    {"42", "", "", "the answer is 42.", true},
    {"4", "", "", "the answer is 42.", false},
    {"100", "", "", "100% sure", true},
    {"ann", "title", "Ann", "text", true},
    {"nsecond", "", "", "first\\nsecond", true},
    {"second", "", "", "first\\nsecond", false},
    {"lt", "", "", "a &lt; b", true},
    // Parts are joined by a space, never glued together.
    {"hello", "hel", "lo", "", false},
    {"titleauthor", "title", "author", "", false},
    // Non-letters are compared exactly.
    {"caf\xc3\xa9", "CAF\xc3\xa9", "", "", true},
    {"caf\xc3\xa9", "CAF\xc3\x89", "", "", false},
    {"a@b", "b", "", "A", true},  // separators split the query too
};

}  // namespace

TEST(SearchWords, MatchRuleTable) {
  for (const match_case& c : MATCH_CASES) {
    std::string joined = std::string(c.title) + " " + c.author + " " + c.text;
    string_list_type qs_list = split_words(c.query);
    bool expected = c.match;
    EXPECT_EQ(words_match(qs_list, split_words(joined)), expected) << c.query << " | " << joined;
    word_query query(qs_list);
    EXPECT_EQ(query.matches({c.title, c.author, c.text}), expected) << c.query << " | " << joined;
  }
}

TEST(SearchWords, QueryIsReusableAcrossMessages) {
  word_query query(split_words("alpha beta"));
  EXPECT_TRUE(query.matches({"alpha", "x", "beta"}));
  // Words seen in the previous message must not count for this one.
  EXPECT_FALSE(query.matches({"alpha", "", ""}));
  EXPECT_FALSE(query.matches({"", "", "beta"}));
  EXPECT_TRUE(query.matches({"BETA ALPHA", "", ""}));
  EXPECT_FALSE(word_query(split_words("x")).empty());
  EXPECT_TRUE(word_query(split_words(",,")).empty());
}

// The fast matcher against the rule as stated, on random texts over a small
// alphabet rich in separators, case pairs and repeats.
TEST(SearchWords, FastMatcherAgreesWithTheRule) {
  const std::string alphabet = "aAbB \t-+.x\xe9";
  std::mt19937 rng(20240517);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  auto text = [&]() {
    std::string s;
    for (int n = length(rng); n > 0; --n) s += alphabet[pick(rng)];
    return s;
  };
  int matched = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string q = text();
    string_list_type qs_list = split_words(q);
    // One query over several messages, as a search uses it.
    word_query query(qs_list);
    for (int m = 0; m < 4; ++m) {
      std::string title = text(), author = text(), body = text();
      bool expected = words_match(qs_list, split_words(title + " " + author + " " + body));
      ASSERT_EQ(query.matches({title, author, body}), expected)
          << "query [" << q << "] title [" << title << "] author [" << author
          << "] text [" << body << "]";
      if (expected && !qs_list.empty()) ++matched;
    }
  }
  // Both outcomes must be exercised for the comparison to mean anything.
  EXPECT_GT(matched, 100);
}
