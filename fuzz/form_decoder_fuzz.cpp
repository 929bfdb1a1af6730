// Fuzzes the form decoder with whole requests: method, query string,
// CONTENT_LENGTH text, body and size limit. Besides crashes it compares every
// outcome (refusal text, or the complete decoded map) with a small model of
// the decoder written straight from its description: filter the raw bytes,
// split at "&", split each piece at its first "=", undo the URL encoding.
//
// Input layout:
//   byte 0      bits 0-2 the method (unset, GET, POST, GET, POST, get, HEAD, ""),
//               bit 3 QUERY_STRING unset, bit 4 CONTENT_LENGTH unset,
//               bit 5 no body stream
//   bytes 1-2   the size limit (little endian, 0 to 65535; the program's
//               own limit, 1 MB, would only make every run slower)
//   then        the CONTENT_LENGTH text up to the first line feed
//   then        the query string (up to its first zero byte, as an
//               environment variable would hold it) or the body
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "cgi.h"
#include "fuzz_check.h"

namespace {

typedef std::map<std::string, std::string> form_map_type;
typedef cgi_tools::cgi<form_map_type> decoder_type;

struct outcome {
  bool accepted = true;
  std::string refusal;
  form_map_type form;
};

bool kept_by_filter(unsigned char c) {
  return (c >= 32 && c <= 126) || (c >= 9 && c <= 13);
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The one or two characters after "%" read as strtol reads base 16.
char escape_byte(const std::string& digits) {
  size_t i = 0;
  while (i < digits.size() && is_c_space(digits[i])) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i++] == '-';
  }
  long value = 0;
  for (; i < digits.size() && hex_value(digits[i]) >= 0; ++i) {
    value = value * 16 + hex_value(digits[i]);
  }
  if (negative) value = -value;
  return static_cast<char>(static_cast<unsigned long>(value) & 0xFF);
}

std::string model_urldecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      std::string digits = s.substr(i + 1, 2);
      if (digits.empty()) break;
      out += escape_byte(digits);
      i += digits.size();
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

void model_fill(std::string raw, form_map_type* form) {
  for (char& c : raw) {
    if (!kept_by_filter(static_cast<unsigned char>(c))) c = '.';
  }
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('&', start);
    if (end == std::string::npos) end = raw.size();
    std::string piece = raw.substr(start, end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string::npos) {
        (*form)[model_urldecode(piece)] = "";
      } else {
        (*form)[model_urldecode(piece.substr(0, eq))] =
            model_urldecode(piece.substr(eq + 1));
      }
    }
    start = end + 1;
  }
}

// atol's reading of CONTENT_LENGTH; any value past the limits of the test is
// as good as infinite, so it is capped instead of overflowing.
long long model_length(const char* text) {
  while (is_c_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > (1LL << 40)) value = 1LL << 40;
  }
  return negative ? -value : value;
}

outcome model(const cgi_tools::cgi_request& request, const std::string& body,
              size_t max_content) {
  outcome result;
  if (request.method == nullptr) return result;
  if (std::strcmp(request.method, "GET") == 0) {
    if (request.query_string == nullptr) {
      result.accepted = false;
      result.refusal = "Bad CGI request...";
      return result;
    }
    size_t size = std::strlen(request.query_string);
    if (size >= max_content) {
      result.accepted = false;
      result.refusal = "CGI max content...<BR>\nCL=" + std::to_string(size) +
                       "<BR>\nMAX=" + std::to_string(max_content) + "<BR>\n";
      return result;
    }
    model_fill(request.query_string, &result.form);
    return result;
  }
  if (std::strcmp(request.method, "POST") == 0) {
    if (request.content_length == nullptr) {
      result.accepted = false;
      result.refusal = "Bad CGI request...";
      return result;
    }
    long long size = model_length(request.content_length);
    // The decoder treats a negative length as an empty form.
    if (size < 0) return result;
    if (static_cast<unsigned long long>(size) >= max_content) {
      result.accepted = false;
      result.refusal = "CGI max content...";
      return result;
    }
    // A short body leaves zero bytes, which the filter makes full stops.
    std::string raw(static_cast<size_t>(size), '\0');
    if (request.body != nullptr)
      raw.replace(0, std::min(raw.size(), body.size()), body, 0,
                  std::min(raw.size(), body.size()));
    model_fill(raw, &result.form);
    return result;
  }
  result.accepted = false;
  result.refusal = "must run as a cgi...\n";
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char* const methods[] = {nullptr, "GET", "POST", "GET",
                                        "POST",  "get", "HEAD", ""};
  const unsigned flags = data[0];
  const size_t max_content = static_cast<size_t>(data[1] | (data[2] << 8));
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  size_t lf = rest.find('\n');
  std::string length_text = rest.substr(0, lf);
  std::string payload = lf == std::string::npos ? std::string() : rest.substr(lf + 1);
  // Environment variables end at their first zero byte.
  std::string query = payload.substr(0, payload.find('\0'));
  length_text = length_text.substr(0, length_text.find('\0'));

  std::istringstream body(payload);
  cgi_tools::cgi_request request;
  request.method = methods[flags & 7];
  request.query_string = (flags & 0x08) ? nullptr : query.c_str();
  request.content_length = (flags & 0x10) ? nullptr : length_text.c_str();
  request.body = (flags & 0x20) ? nullptr : &body;

  outcome expected = model(request, payload, max_content);
  bool accepted = false;
  std::string refusal;
  decoder_type form(max_content, request, &accepted, &refusal);

  FUZZ_CHECK(accepted == expected.accepted);
  if (!accepted) {
    FUZZ_CHECK(refusal == expected.refusal);
    return 0;
  }
  FUZZ_CHECK(form.get_container() == expected.form);
  // Lookups give each value as text up to its first zero byte, and no value
  // for a name the request does not have.
  for (const auto& kv : expected.form) {
    const char* value = form[kv.first];
    FUZZ_CHECK(value != nullptr);
    FUZZ_CHECK(std::strcmp(value, kv.second.c_str()) == 0);
  }
  std::string absent = "\x01";
  while (expected.form.count(absent) != 0) absent += '\x01';
  FUZZ_CHECK(form[absent] == nullptr);
  return 0;
}
