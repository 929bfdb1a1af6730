// cgi_tools::cgi decodes one CGI request (GET query string or POST body) into
// a map from field name to value. Self-contained: it knows nothing of the
// board. A refused request writes its message to standard output and ends the
// process. A second constructor does the same work on a given cgi_request and
// reports a refusal instead of exiting, so tests can feed it requests directly.
#ifndef CGI_TOOLS_CGI_H
#define CGI_TOOLS_CGI_H

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace cgi_tools {

// The parts of a request that the decoder looks at. A null pointer stands for
// an environment variable that is not set.
struct cgi_request {
  const char* method = nullptr;
  const char* query_string = nullptr;
  const char* content_length = nullptr;
  std::istream* body = nullptr;
};

template <class container>
class cgi {
 public:
  enum { MAX_CONTENT = 1048576 };

  // Decodes the request in the CGI environment. On a refusal the message is
  // written to standard output and the process ends with status 0.
  explicit cgi(size_t max_content) : max_content(max_content) {
    cgi_request request;
    request.method = std::getenv("REQUEST_METHOD");
    request.query_string = std::getenv("QUERY_STRING");
    request.content_length = std::getenv("CONTENT_LENGTH");
    request.body = &std::cin;
    std::string refusal;
    if (!decode(request, &refusal)) {
      std::cout << refusal;
      std::cout.flush();
      std::exit(0);
    }
  }

  // For tests: decodes `request`. False when it is refused, with the exact
  // text the program would write in `refusal`.
  cgi(size_t max_content, const cgi_request& request, bool* accepted,
      std::string* refusal)
      : max_content(max_content) {
    *accepted = decode(request, refusal);
  }

  ~cgi() {}

  const char* operator[](const std::string& n) const {
    typename container::const_iterator it = form_map.find(n);
    return it == form_map.end() ? nullptr : it->second.c_str();
  }

  container& get_container() { return form_map; }

 private:
  bool decode(const cgi_request& request, std::string* refusal) {
    if (request.method == nullptr) return true;
    if (std::strcmp(request.method, "GET") == 0) {
      if (request.query_string == nullptr) {
        *refusal = "Bad CGI request...";
        return false;
      }
      size_t size = std::strlen(request.query_string);
      if (size >= max_content) {
        *refusal = "CGI max content...<BR>\nCL=" + std::to_string(size) +
                   "<BR>\nMAX=" + std::to_string(max_content) + "<BR>\n";
        return false;
      }
      std::vector<char> buffer(request.query_string, request.query_string + size);
      buffer.push_back('\0');
      // size < max_content, which the caller keeps far below INT_MAX.
      filter(buffer.data(), static_cast<int>(size));
      fill_map(buffer.data());
      return true;
    }
    if (std::strcmp(request.method, "POST") == 0) {
      if (request.content_length == nullptr) {
        *refusal = "Bad CGI request...";
        return false;
      }
      long long size = read_length(request.content_length);
      // A negative length gives an empty form: nothing is allocated or read.
      if (size < 0) return true;
      if (static_cast<unsigned long long>(size) >= max_content) {
        *refusal = "CGI max content...";
        return false;
      }
      std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
      if (request.body != nullptr && size > 0) {
        request.body->read(buffer.data(), size);
      }
      filter(buffer.data(), static_cast<int>(size));
      fill_map(buffer.data());
      return true;
    }
    *refusal = "must run as a cgi...\n";
    return false;
  }

  // The length the way atol reads it, saturating so a huge number is refused
  // by the size check instead of overflowing. The decoder keeps its own reader
  // because it must not depend on the board code.
  static long long read_length(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
      int digit = *text - '0';
      if (value > (LLONG_MAX - digit) / 10) {
        value = LLONG_MAX;
        break;
      }
      value = value * 10 + digit;
    }
    return negative ? -value : value;
  }

  // Keeps printable ASCII and white space; every other byte becomes ".".
  static void filter(char* buffer, int size) {
    for (int i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(buffer[i]);
      if (c >= 128 || !(std::isalnum(c) || std::ispunct(c) || std::isspace(c))) {
        buffer[i] = '.';
      }
    }
  }

  // Splits at "&" before decoding, so an encoded "&" or "=" stays data.
  void fill_map(char* buffer) {
    const char* p = buffer;
    while (*p != '\0') {
      const char* end = std::strchr(p, '&');
      if (end == nullptr) end = p + std::strlen(p);
      if (end != p) {
        std::string piece(p, end);
        std::string::size_type eq = piece.find('=');
        if (eq == std::string::npos) {
          form_map[urldecode(piece)] = std::string();
        } else {
          form_map[urldecode(piece.substr(0, eq))] = urldecode(piece.substr(eq + 1));
        }
      }
      p = *end == '\0' ? end : end + 1;
    }
  }

  // "%" takes the next two characters (fewer at the end) as a hexadecimal
  // number the way strtol reads it; no digits give the zero byte.
  static std::string urldecode(const std::string& str) {
    std::string result;
    result.reserve(str.size());
    for (std::string::size_type i = 0; i < str.size(); ++i) {
      char c = str[i];
      if (c == '%') {
        if (i + 1 >= str.size()) break;
        std::string hex = str.substr(i + 1, 2);
        i += hex.size();
        result += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16) & 0xFF);
      } else if (c == '+') {
        result += ' ';
      } else {
        result += c;
      }
    }
    return result;
  }

  container form_map;
  size_t max_content;
};

}  // namespace cgi_tools

#endif
