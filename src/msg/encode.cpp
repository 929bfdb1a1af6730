/*
 * Turns raw text into the escaped forms the pages store or emit: board-row fields, query values,
 * double-quoted attribute values, page text and generic quoted fields. Each function makes a
 * single pass and appends to a fresh string, and the two that take a C string give empty text for
 * null.
 */
#include "msg/encode.h"

#include <cstring>

namespace message_board {

std::string csv_encode(const char* ptr) {
  std::string result;
  if (ptr == nullptr) return result;
  result.reserve(std::strlen(ptr));
  for (; *ptr != '\0'; ++ptr) {
    switch (*ptr) {
      case '"': result += "\"\""; break;
      case '<': result += "&lt;"; break;
      case '&': result += "&amp;"; break;
      // Carriage returns and line feeds become the two characters backslash-r and backslash-n, so
      // a stored field never breaks its row's line.
      case '\r': result += "\\r"; break;
      case '\n': result += "\\n"; break;
      default: result += *ptr; break;
    }
  }
  return result;
}

std::string urlncode(const std::string& str) {
  static const char hex[] = "0123456789ABCDEF";
  // The reserved and unsafe bytes of a query value; every other byte,
  // controls and bytes above 127 included, passes through as it is.
  static const char escaped[] = "!\"#$%&'()+,/:;<=>?[\\]^`{|}~";
  std::string result;
  result.reserve(str.size());
  for (char c : str) {
    // NUL is ruled out before strchr, which would find the table's terminator and escape it; a
    // literal '+' is in the table, so it stays apart from an encoded space.
    if (c == ' ' || c == '\n' || c == '\r') {
      result += '+';
    } else if (c != '\0' && std::strchr(escaped, c) != nullptr) {
      unsigned char byte = static_cast<unsigned char>(c);
      result += '%';
      // Example: '&' is 0x26, so byte >> 4 picks '2' and byte & 15 picks '6', giving %26.
      result += hex[byte >> 4];
      result += hex[byte & 15];
    } else {
      result += c;
    }
  }
  return result;
}

std::string form_encode(const char* str) {
  std::string result;
  if (str == nullptr) return result;
  for (; *str != '\0'; ++str) {
    if (*str == '"') {
      result += "&quot;";
    } else if (*str == '\n' || *str == '\r') {
      result += ' ';
    } else {
      result += *str;
    }
  }
  return result;
}

std::string html_escape(const std::string& str) {
  std::string result;
  result.reserve(str.size());
  for (char c : str) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      default: result += c; break;
    }
  }
  return result;
}

std::string csv_quote(const std::string& str) {
  std::string result = "\"";
  for (char c : str) {
    if (c == '"') result += '"';
    result += c;
  }
  result += '"';
  return result;
}

}  // namespace message_board
