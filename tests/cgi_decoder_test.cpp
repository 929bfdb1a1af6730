// The form decoder: unit tests through its request seam, then black-box runs
// of the program for the refusals and the size limit.
#include "cgi.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support/cgi_run.h"
#include "support/temp_dir.h"

namespace {

typedef std::map<std::string, std::string> field_map;
typedef cgi_tools::cgi<field_map> decoder;

// The tests depend on the limit's value being 1048576: a query of LIMIT characters is refused with
// CL=1048576 and MAX=1048576, and POST lengths of 1048575 and 1048576 fall just under and at it.
const size_t LIMIT = decoder::MAX_CONTENT;

struct outcome {
  bool accepted = false;
  std::string refusal;
  field_map fields;
};

// The constructor does all the work. It reads the request, sets the accepted flag and the refusal
// text through the two pointers, and fills the container. The container is copied out so each test
// can compare whole maps.
outcome decode(const cgi_tools::cgi_request& request, size_t limit = LIMIT) {
  outcome o;
  decoder d(limit, request, &o.accepted, &o.refusal);
  o.fields = d.get_container();
  return o;
}

outcome get(const std::string& query, size_t limit = LIMIT) {
  cgi_tools::cgi_request request;
  request.method = "GET";
  // The pointer refers to the caller's string, which stays alive until decode returns.
  request.query_string = query.c_str();
  return decode(request, limit);
}

// The content length is passed as raw text, as an environment value would be, and a null pointer
// means it is absent. With POST and no length, the request is refused with "Bad CGI request...".
outcome post(const char* content_length, std::istream* body, size_t limit = LIMIT) {
  cgi_tools::cgi_request request;
  request.method = "POST";
  request.content_length = content_length;
  request.body = body;
  return decode(request, limit);
}

TEST(CgiDecoder, SplitsAndDecodesQueries) {
  static const struct {
    std::string query;
    field_map expected;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"&&a=1&&&b=&", {{"a", "1"}, {"b", ""}}},
      {"bare", {{"bare", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=x%26b%3Dc", {{"a", "x&b=c"}}},
      {"a%3Db=c%26", {{"a=b", "c&"}}},
      {"a+b=x+y", {{"a b", "x y"}}},
      {"a=%41%42", {{"a", "AB"}}},
      {"a=%2B", {{"a", "+"}}},
      {"a=%e9%C3", {{"a", "\xe9\xc3"}}},
      {"a=b%", {{"a", "b"}}},
      {"a=%", {{"a", ""}}},
      {"a=%4", {{"a", "\x04"}}},
      {"a=%4Gz", {{"a", "\x04z"}}},
      {"a=%zzq", {{"a", std::string("\0q", 2)}}},
      {"a=%-1", {{"a", "\xff"}}},
      {"a=%+f", {{"a", "\x0f"}}},
      {"a=%%41", {{"a", std::string("\0" "1", 2)}}},
      {"a=%01%00", {{"a", std::string("\x01\0", 2)}}},
      {"a=\x01&b=\xe9&c=\x7f", {{"a", "."}, {"b", "."}, {"c", "."}}},
  };
  // Each case must be accepted. Fields are split on '&', and empty pieces are dropped. A repeated
  // name keeps the last value, so "a=1&a=2" gives a=2. Only the first '=' separates name from
  // value, so "a=b=c" gives a="b=c".
  for (const auto& c : cases) {
    outcome o = get(c.query);
    ASSERT_TRUE(o.accepted) << c.query;
    EXPECT_EQ(o.fields, c.expected) << '"' << c.query << '"';
  }
}

// The filter keeps printable ASCII and the five white-space controls; every
// other byte becomes a full stop before anything is decoded.
TEST(CgiDecoder, FilterKeepsPrintableAsciiAndWhiteSpace) {
  std::string query = "v=";
  std::string expected;
  for (int b = 1; b < 256; ++b) {
    char c = static_cast<char>(b);
    // These three are left out because the decoder would read them as a separator or an escape
    // rather than as plain bytes.
    if (c == '&' || c == '%' || c == '+') continue;  // separators and escapes
    query += c;
    // 0x09 to 0x0d are tab, line feed, vertical tab, form feed and carriage return. 0x20 to 0x7e
    // is printable ASCII.
    bool kept = (b >= 0x20 && b <= 0x7e) || (b >= 0x09 && b <= 0x0d);
    expected += kept ? c : '.';
  }
  outcome o = get(query);
  ASSERT_TRUE(o.accepted);
  EXPECT_EQ(o.fields, (field_map{{"v", expected}}));
}

TEST(CgiDecoder, ValueWithZeroByteIsCutForHandlers) {
  std::string query = "a=x%zzy";
  cgi_tools::cgi_request request;
  request.method = "GET";
  request.query_string = query.c_str();
  bool accepted = false;
  std::string refusal;
  decoder d(LIMIT, request, &accepted, &refusal);
  ASSERT_TRUE(accepted);
  // The lookup returns a C string, so a handler sees the value only up to its zero byte. A name
  // that is absent gives a null pointer.
  EXPECT_STREQ(d["a"], "x");
  EXPECT_STREQ(d["b"], nullptr);
  // The container itself keeps all three bytes, including the zero.
  EXPECT_EQ(d.get_container().at("a"), std::string("x\0y", 3));
}

TEST(CgiDecoder, PostReadsContentLengthBytes) {
  static const struct {
    const char* content_length;
    std::string body;
    field_map expected;
    std::string left_unread;
  } cases[] = {
      {"3", "a=bcd", {{"a", "b"}}, "cd"},
      {" +3xyz", "a=bcd", {{"a", "b"}}, "cd"},
      // A short body: the missing bytes are zero and the filter makes them
      // full stops at the end of the last piece.
      {"6", "a=b", {{"a", "b..."}}, ""},
      {"4", std::string("a=\0b", 4), {{"a", ".b"}}, ""},
      {"0", "a=b", {}, "a=b"},
      {"abc", "a=b", {}, "a=b"},
      {"", "a=b", {}, "a=b"},
      // A negative length gives an empty form without reading anything.
      {"-5", "a=b", {}, "a=b"},
      {"-99999999999999999999", "a=b", {}, "a=b"},
  };
  for (const auto& c : cases) {
    std::istringstream body(c.body);
    outcome o = post(c.content_length, &body);
    ASSERT_TRUE(o.accepted) << c.content_length;
    EXPECT_EQ(o.fields, c.expected) << '"' << c.content_length << '"';
    // A short body sets eof and fail. The flags are cleared so the unread remainder can still be
    // read and compared, which shows that no more than the content length was consumed.
    body.clear();
    std::string rest((std::istreambuf_iterator<char>(body)),
                     std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.left_unread) << '"' << c.content_length << '"';
  }
}

TEST(CgiDecoder, Refusals) {
  cgi_tools::cgi_request none;
  // A default request sets no fields. It is accepted and gives an empty form, not a refusal.
  outcome o = decode(none);
  EXPECT_TRUE(o.accepted);
  EXPECT_TRUE(o.fields.empty());

  static const struct {
    const char* method;
    const char* query_string;
    const char* content_length;
    const char* refusal;
  } cases[] = {
      {"GET", nullptr, "3", "Bad CGI request..."},
      {"POST", "a=b", nullptr, "Bad CGI request..."},
      {"POST", nullptr, "1048576", "CGI max content..."},
      {"POST", nullptr, "99999999999999999999999", "CGI max content..."},
      {"HEAD", "a=b", "3", "must run as a cgi...\n"},
      {"get", "a=b", "3", "must run as a cgi...\n"},
      {"", "a=b", "3", "must run as a cgi...\n"},
  };
  for (const auto& c : cases) {
    std::istringstream body("a=b");
    cgi_tools::cgi_request request;
    request.method = c.method;
    request.query_string = c.query_string;
    request.content_length = c.content_length;
    request.body = &body;
    o = decode(request);
    EXPECT_FALSE(o.accepted) << c.method;
    EXPECT_EQ(o.refusal, c.refusal) << c.method;
    // Every refusal leaves the form empty.
    EXPECT_TRUE(o.fields.empty()) << c.method;
  }
}

TEST(CgiDecoder, SizeLimit) {
  std::string below(LIMIT - 1, 'x');
  outcome o = get(below);
  ASSERT_TRUE(o.accepted);
  // The LIMIT-1 'x' characters have no '=', so they become one name with an empty value.
  EXPECT_EQ(o.fields, (field_map{{below, ""}}));

  o = get(below + "x");
  EXPECT_FALSE(o.accepted);
  // One character more makes the length LIMIT. The GET refusal reports both the length and the
  // maximum.
  EXPECT_EQ(o.refusal, "CGI max content...<BR>\nCL=1048576<BR>\nMAX=1048576<BR>\n");

  std::istringstream body("a=" + std::string(LIMIT, 'y'));
  o = post("1048575", &body);
  ASSERT_TRUE(o.accepted);
  // Only 1048575 bytes are read. Taking off the two bytes of "a=" leaves LIMIT-3 'y' characters in
  // the value.
  EXPECT_EQ(o.fields, (field_map{{"a", std::string(LIMIT - 3, 'y')}}));

  // The limit is the constructor's, not the constant's.
  o = get("a=12345", 7);
  EXPECT_EQ(o.refusal, "CGI max content...<BR>\nCL=7<BR>\nMAX=7<BR>\n");
  EXPECT_TRUE(get("a=1234", 7).accepted);
  std::istringstream small("a=12345");
  // The POST refusal, unlike the GET one, carries no CL or MAX details.
  EXPECT_EQ(post("7", &small, 7).refusal, "CGI max content...");
}

// The program itself: refusals go out alone, without a header, status 0.
TEST(CgiDecoderProgram, RefusalsAndLimit) {
  using namespace test_support;
  temp_dir dir;
  // Each run takes this directory as its working directory, with an empty config file written into
  // it.
  write_config(dir.path(), "");
  static const struct {
    std::map<std::string, std::string> env;
    std::string body;
    const char* expected;
  } cases[] = {
      {{{"REQUEST_METHOD", "GET"}}, "", "Bad CGI request..."},
      {{{"REQUEST_METHOD", "POST"}}, "a=b", "Bad CGI request..."},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "1048576"}}, "a=b",
       "CGI max content..."},
      {{{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "function_code=0"}}, "",
       "must run as a cgi...\n"},
      {{{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "function_code=0"}}, "",
       "must run as a cgi...\n"},
  };
  for (const auto& c : cases) {
    cgi_options options;
    options.cwd = dir.path();
    options.env = c.env;
    options.stdin_bytes = c.body;
    cgi_result r = run_cgi(options);
    // The output must be exactly the refusal text, with nothing before or after it.
    EXPECT_EQ(r.out, c.expected) << c.env.begin()->second;
    EXPECT_EQ(r.status, 0);
  }

  // A POST body one byte under the limit is decoded and its page written.
  // (A GET query that long cannot pass through the environment of exec.)
  std::string body = "function_code=0&pad=" + std::string(1048575 - 20, 'p');
  // The prefix "function_code=0&pad=" is 20 bytes, so the padding brings the total to 1048575.
  ASSERT_EQ(body.size(), 1048575u);
  cgi_result full = run_post(dir.path(), body);
  cgi_result reference = run_get(dir.path(), "function_code=0");
  EXPECT_EQ(full.status, 0);
  EXPECT_NE(reference.out.find("VERSION: "), std::string::npos);
  // The padded POST must give the same page as a plain GET with only function_code=0.
  EXPECT_EQ(full.out, reference.out);
}

}  // namespace
