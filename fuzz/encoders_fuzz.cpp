// Fuzzes the three encoders with arbitrary bytes and checks what their users
// rely on:
// - urlncode: the output holds no byte that would split or end a query value
//   (no space, line break, "&", "=", "+", "#", ...) and every "%" starts an
//   escape of two upper-case hexadecimal digits. Sent back through the form
//   decoder as the value of one field between two others, it gives exactly
//   the input with each line feed and carriage return turned into a space and
//   each byte the decoder's filter replaces (controls other than tab, line
//   feed, vertical tab, form feed and carriage return, DEL, bytes 128-255)
//   turned into a full stop: urlncode passes those bytes raw, and the filter
//   runs before the escapes are undone. Only inputs without a zero byte are
//   sent, since a query string cannot hold one.
// - form_encode: no double quote or line break in the output, and every
//   other byte kept in place.
// - csv_encode: no raw line break or "<", double quotes only doubled (the
//   dialect's escape), every "&" starts "&amp;" or "&lt;", and the output
//   written between quotes reads back as exactly one field: the text with
//   "<", "&", carriage return and line feed replaced and its quotes intact.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "cgi.h"
#include "csv.h"
#include "fuzz_check.h"
#include "msg/encode.h"

namespace {

typedef std::map<std::string, std::string> form_map_type;
using csv_reader::operator>>;

const char URL_ESCAPED[] = "!\"#$%&'()+,/:;<=>?[\\]^`{|}~";

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool kept_by_filter(unsigned char c) {
  return (c >= 32 && c <= 126) || (c >= 9 && c <= 13);
}

void check_urlncode(const std::string& text) {
  const std::string encoded = message_board::urlncode(text);
  size_t pluses = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    FUZZ_CHECK(c != ' ' && c != '\n' && c != '\r');
    if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size());
      FUZZ_CHECK(is_upper_hex(encoded[i + 1]) && is_upper_hex(encoded[i + 2]));
      i += 2;
    } else if (c == '+') {
      ++pluses;
    } else {
      FUZZ_CHECK(c == '\0' || std::strchr(URL_ESCAPED, c) == nullptr);
    }
  }
  // A "+" only ever stands for a space or a line break.
  size_t blanks = 0;
  for (char c : text) blanks += (c == ' ' || c == '\n' || c == '\r');
  FUZZ_CHECK(pluses == blanks);

  const std::string sent = text.substr(0, text.find('\0'));
  const std::string query = "a=1&x=" + message_board::urlncode(sent) + "&b=2";
  cgi_tools::cgi_request request;
  request.method = "GET";
  request.query_string = query.c_str();
  bool accepted = false;
  std::string refusal;
  cgi_tools::cgi<form_map_type> form(cgi_tools::cgi<form_map_type>::MAX_CONTENT, request,
                                     &accepted, &refusal);
  FUZZ_CHECK(accepted);
  std::string expected;
  for (char c : sent) {
    if (c == '\n' || c == '\r') {
      expected += ' ';
    } else if (!kept_by_filter(static_cast<unsigned char>(c))) {
      expected += '.';
    } else {
      expected += c;
    }
  }
  form_map_type want = {{"a", "1"}, {"x", expected}, {"b", "2"}};
  FUZZ_CHECK(form.get_container() == want);
}

void check_form_encode(const char* text) {
  const std::string encoded = message_board::form_encode(text);
  size_t j = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"') {
      FUZZ_CHECK(encoded.compare(j, 6, "&quot;") == 0);
      j += 6;
    } else {
      char want = (*p == '\n' || *p == '\r') ? ' ' : *p;
      FUZZ_CHECK(j < encoded.size() && encoded[j] == want);
      ++j;
    }
  }
  FUZZ_CHECK(j == encoded.size());
  FUZZ_CHECK(encoded.find_first_of("\"\r\n") == std::string::npos);
}

void check_csv_encode(const char* text) {
  const std::string encoded = message_board::csv_encode(text);
  FUZZ_CHECK(encoded.find_first_of("\r\n<") == std::string::npos);
  FUZZ_CHECK(encoded.find('\0') == std::string::npos);
  // Quotes only come doubled, the dialect's escape for one quote.
  for (size_t i = encoded.find('"'); i != std::string::npos;
       i = encoded.find('"', i + 2)) {
    FUZZ_CHECK(i + 1 < encoded.size() && encoded[i + 1] == '"');
  }
  for (size_t i = encoded.find('&'); i != std::string::npos;
       i = encoded.find('&', i + 1)) {
    FUZZ_CHECK(encoded.compare(i, 5, "&amp;") == 0 || encoded.compare(i, 4, "&lt;") == 0);
  }
  // The stored field: the text with "<", "&" and line breaks replaced, and
  // its quotes kept as they are.
  std::string stored;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '<':
        stored += "&lt;";
        break;
      case '&':
        stored += "&amp;";
        break;
      case '\r':
        stored += "\\r";
        break;
      case '\n':
        stored += "\\n";
        break;
      default:
        stored += *p;
        break;
    }
  }

  // Written between quotes the output reads back as one field on one line,
  // alone or beside another field.
  std::istringstream one("\"" + encoded + "\"\n");
  csv_reader::csv_row_type row;
  FUZZ_CHECK(static_cast<bool>(one >> row));
  FUZZ_CHECK(row.size() == 1 && row[0] == stored);
  FUZZ_CHECK(!(one >> row));
  std::istringstream two("\"" + encoded + "\",\"" + encoded + "\"\n");
  FUZZ_CHECK(static_cast<bool>(two >> row));
  FUZZ_CHECK(row.size() == 2 && row[0] == stored && row[1] == stored);
  FUZZ_CHECK(!(two >> row));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_urlncode(text);
  // form_encode and csv_encode take NUL-terminated text.
  check_form_encode(text.c_str());
  check_csv_encode(text.c_str());
  return 0;
}
