// The encoders for stored message fields, link parameters, form values,
// page text and account fields.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "csv.h"
#include "msg/encode.h"

using namespace message_board;

namespace {

// Each row pairs an input with the exact text the encoder must return for it.
struct case_type {
  std::string input;
  std::string expected;
};

}  // namespace

// csv_encode doubles quotes, turns & and < into entities, and turns CR and LF into a backslash
// followed by r or n; existing entities are escaped again, so "&lt;" becomes "&amp;lt;", while >,
// backslashes, tabs and high bytes pass through.
TEST(CsvEncode, Table) {
  static const case_type cases[] = {
      {"a\"<&\r\nb", "a\"\"&lt;&amp;\\r\\nb"},
      {"x > y", "x > y"},
      {"back\\slash \\n", "back\\slash \\n"},
      {"\r\n\r\n", "\\r\\n\\r\\n"},
      {"&lt;", "&amp;lt;"},
      {"", ""},
      {"\x01\x7f\xc3\xa9\t'", "\x01\x7f\xc3\xa9\t'"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_encode(c.input.c_str()), c.expected) << c.input;
}

TEST(CsvEncode, StoredFieldReadsBackEncoded) {
  // The encoded text is wrapped in quotes as one stored field, so reading it back undoes only the
  // doubled quotes and keeps the entities and backslash sequences.
  std::string stored = "\"" + csv_encode("say \"hi\" <b>\nnext") + "\"\n";
  std::istringstream in(stored);
  csv_reader::csv_row_type row;
  ASSERT_TRUE(csv_reader::operator>>(in, row));
  EXPECT_EQ(row, (csv_reader::csv_row_type{"say \"hi\" &lt;b>\\nnext"}));
}

// The last row keeps an embedded NUL, so its strings are built with an explicit length of 3 rather
// than from a C string.
TEST(Urlncode, Table) {
  static const case_type cases[] = {
      {"/root/software/C++/", "%2Froot%2Fsoftware%2FC%2B%2B%2F"},
      {"About Me", "About+Me"},
      {"~", "%7E"},
      {"*-._@", "*-._@"},
      {"", ""},
      {"\xc8\t", "\xc8\t"},
      {"a\r\nb", "a++b"},
      {"Re: 50% off?", "Re%3A+50%25+off%3F"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(urlncode(c.input), c.expected) << c.input;
}

// Every byte from 0 to 255 is checked: space, CR and LF become "+", the listed punctuation becomes
// %XX in upper-case hex, and all other bytes pass through.
TEST(Urlncode, EveryByte) {
  const std::string escaped = "!\"#$%&'()+,/:;<=>?[\\]^`{|}~";
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string expected;
    if (b == ' ' || b == '\n' || b == '\r') {
      expected = "+";
    } else if (b != 0 && escaped.find(static_cast<char>(b)) != std::string::npos) {
      // Four bytes hold "%", two hex digits and the terminator, e.g. byte 47 gives "%2F".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      expected = hex;
    } else {
      expected = in;
    }
    EXPECT_EQ(urlncode(in), expected) << "byte " << b;
  }
  EXPECT_EQ(escaped.size(), 27u);
}

// form_encode turns each double quote into &quot; and each CR or LF into one space, so "\r\n"
// gives two spaces.
TEST(FormEncode, Table) {
  static const case_type cases[] = {
      {"a\"b", "a&quot;b"},
      {"a\r\nb", "a  b"},
      {"&lt; < &", "&lt; < &"},
      {"", ""},
      {"'>", "'>"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.input.c_str()), c.expected) << c.input;
}

// html_escape touches only & and <, leaving quotes, > and line breaks.
TEST(HtmlEscape, Table) {
  static const case_type cases[] = {
      {"<a href=\"x\">O'Neil & co</a>",
       "&lt;a href=\"x\">O'Neil &amp; co&lt;/a>"},
      {"&amp;&lt;", "&amp;amp;&amp;lt;"},
      {"plain \r\n text", "plain \r\n text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.input), c.expected) << c.input;
}

// csv_quote only wraps the text in quotes and doubles inner quotes, so one quote becomes four.
TEST(CsvQuote, TableAndReadBack) {
  static const case_type cases[] = {
      {"ann", "\"ann\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", "\"\""},
      {"<b>&\r\n,", "\"<b>&\r\n,\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_quote(c.input), c.expected) << c.input;
    // The dialect gives the text back exactly as it was.
    std::istringstream in(csv_quote(c.input) + "," + csv_quote("end") + "\n");
    // A second field follows, so the reader must find where the quoted field ends rather than read
    // to the end of the line.
    csv_reader::csv_row_type row;
    ASSERT_TRUE(csv_reader::operator>>(in, row));
    EXPECT_EQ(row, (csv_reader::csv_row_type{c.input, "end"}));
  }
}
