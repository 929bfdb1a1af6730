// Encoders for text the pages store or write back: csv_encode for message
// fields, urlncode for link parameters, form_encode for VALUE attributes,
// and a helper that HTML-escapes request values written as page text.
#ifndef MSG_ENCODE_H
#define MSG_ENCODE_H

#include <string>

namespace message_board {

std::string csv_encode(const char* ptr);
std::string urlncode(const std::string& str);
std::string form_encode(const char* str);

// Escapes "&" as "&amp;" and "<" as "&lt;" (nothing else): enough for a
// request value to show as text in page content, never as markup.
std::string html_escape(const std::string& str);

// The dialect's quoting alone: the text between double quotes with each
// double quote doubled (used for account rows and other writers' fields).
// The result includes the enclosing quotes: csv_quote("a\"b") is "a""b".
std::string csv_quote(const std::string& str);

}  // namespace message_board

#endif
