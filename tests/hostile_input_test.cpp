// Hostile input: every form field of every function code given hostile
// values (markup, quotes, "&", CR and LF, escaped NUL bytes, "../" and
// absolute paths, 1 MB values, huge and negative numbers), each request a
// real CGI process in a fresh sandbox.
//
// The page each request must get is derived from the page for a harmless
// stand-in value with the same numeric reading: wherever the stand-in was
// written back, the hostile value must appear encoded for that place
// (HTML-escaped in text, form_encode in a VALUE attribute, urlncode in a
// link). Besides: exit status 0, no signal, only the pages' own tags and
// attributes, nothing created or changed outside the data directory, and
// inside it only what the request's handler writes, with stored values
// reading back as sent.
#include <gtest/gtest.h>

#include <memory>

#include "reliability.h"

using namespace reliability;
using test_support::cgi_result;

namespace {

struct hostile_value {
  const char* name;
  std::string bytes;
};

std::vector<hostile_value> hostile_values() {
  return {
      {"script", "<script>alert(1)</script>"},
      {"img", "<img src=x onerror=alert(1)>"},
      {"upper_tag", "<B ONMOUSEOVER=alert(1)>x</B>"},
      {"double_quote", "\" onmouseover=\"alert(1)\" x=\""},
      {"single_quote", "' onmouseover='alert(1)' x='"},
      {"ampersand", "&amp;&lt;&#60;& &x=1&function_code=0"},
      {"cr_lf", "line1\r\nline2\rline3\n<b>x</b>\r\n"},
      {"nul_inside", std::string("ok\0<script>", 12)},
      {"nul_first", std::string("\0<script>", 9)},
      {"dot_dot", "../../../../../outside/keep.txt"},
      {"absolute", "/etc/passwd"},
      {"absolute_sandbox", "/tmp/hostile-velmora/x.csv"},
      {"controls", "\x01\x02\x1b[31m\x7f\xff\xfe tail"},
      {"percent", "%41%zz%%00%"},
      {"huge", "99999999999999999999999999"},
      {"huge_negative", "-99999999999999999999999999"},
      {"long_min", "-9223372036854775808"},
      {"long_max_plus_one", "9223372036854775808"},
      {"negative", "-1"},
      {"signed_junk", " +42<x>"},
  };
}

struct form_case {
  const char* name;
  fields_type base;                  // a request that works
  std::vector<std::string> targets;  // fields given the hostile value
  bool boards;                       // board files in the data directory
};

const fields_type POST = {{"function_code", "4"}, {"title", "Title"},
                          {"username", "alice"}, {"password", "secret"},
                          {"message", "Text"},  {"path", "/root/software/C"},
                          {"id", "4"}};
const fields_type SIGNUP = {{"function_code", "9"}, {"name", "Bob"},
                            {"username", "bob"},    {"password", "pw1"},
                            {"password2", "pw1"},   {"email", "bob@example.com"}};
const fields_type BOARD = {{"function_code", "2"}, {"path", "/root/software/C"}, {"id", "4"}};
const fields_type MESSAGE = {{"function_code", "3"}, {"id", "4"}, {"msg_id", "205"}};
const fields_type POST_FORM = {{"function_code", "5"}, {"path", "/root/software/C"},
                               {"id", "4"}, {"reply", "205"}, {"title", "Zebra"}};

std::vector<form_case> form_cases() {
  return {
      {"any function_code", {}, {"function_code"}, true},
      {"version in_page", {{"function_code", "0"}}, {"in_page"}, true},
      {"tree path", {{"function_code", "1"}}, {"path"}, true},
      {"board path", BOARD, {"path"}, true},
      {"board id", BOARD, {"id"}, true},
      {"board skip", BOARD, {"skip"}, true},
      {"message id", MESSAGE, {"id"}, true},
      {"message msg_id", MESSAGE, {"msg_id"}, true},
      {"post title", POST, {"title"}, true},
      {"post username", POST, {"username"}, true},
      {"post password", POST, {"password"}, true},
      {"post message", POST, {"message"}, true},
      {"post path", POST, {"path"}, true},
      {"post reply", POST, {"reply"}, true},
      {"post id", POST, {"id"}, true},
      {"post form path", POST_FORM, {"path"}, true},
      {"post form id", POST_FORM, {"id"}, true},
      {"post form reply", POST_FORM, {"reply"}, true},
      {"post form title", POST_FORM, {"title"}, true},
      {"search form qs", {{"function_code", "6"}}, {"qs"}, true},
      // No board files: which messages match depends on the words of the
      // search text, which a stand-in cannot share.
      {"search qs", {{"function_code", "7"}}, {"qs"}, false},
      {"signup form name", {{"function_code", "8"}}, {"name"}, true},
      {"signup name", SIGNUP, {"name"}, true},
      {"signup username", SIGNUP, {"username"}, true},
      {"signup email", SIGNUP, {"email"}, true},
      {"signup both passwords", SIGNUP, {"password", "password2"}, true},
      {"signup password alone", SIGNUP, {"password"}, true},
  };
}

std::map<std::string, std::string> template_files(bool boards) {
  std::map<std::string, std::string> files;
  files["tree.csv"] = TREE_FILE;
  // A password stored in the clear (the legacy form) keeps posts fast.
  files["passwords.csv"] = std::string(ACCOUNT_HEADER) + "\"alice\",\"secret\",\"a@b\",\"Alice\"\n";
  files["id.dat"] = "300\n";
  if (boards) {
    std::string board = BOARD_HEADER;
    for (int i = 1; i <= 12; ++i) {
      board += "\"" + std::to_string(200 + i) + "\",\"Zebra &lt;row&gt; " + std::to_string(i) +
               "\",\"Alice\",\"text \"\"" + std::to_string(i) + "\"\"\\r\\nmore\",\"" +
               (i == 5 ? "203" : "") + "\",\"01/02/2003 04:05:0" + std::to_string(i % 10) +
               "\"\n";
    }
    files["message_board4.csv"] = board;
  }
  return files;
}

std::unique_ptr<sandbox> make_sandbox(const std::map<std::string, std::string>& files) {
  std::unique_ptr<sandbox> box(new sandbox);
  for (const auto& f : files) box->write(f.first, f.second);
  return box;
}

std::string seen_of(const std::string& value) { return value.substr(0, value.find('\0')); }

// A harmless value the handlers read as the same number: its digits, then
// letters that every encoder leaves alone.
std::string stand_in_for(const std::string& seen) {
  if (seen.empty()) return "";
  return std::to_string(atol_reading(seen)) + "Zq9Benign";
}

fields_type with_value(const form_case& c, const std::string& value) {
  fields_type fields = c.base;
  for (const std::string& target : c.targets) {
    bool found = false;
    for (auto& f : fields) {
      if (f.first == target) {
        f.second = value;
        found = true;
      }
    }
    if (!found) fields.push_back({target, value});
  }
  return fields;
}

// The encoders as the pages must apply them, written out here from their
// rules so the expected pages do not lean on the code under test.
std::string expect_html_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string expect_form_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') {
      out += "&quot;";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string expect_link_value(const std::string& text) {
  static const std::string reserved = "!\"#$%&'()+,/:;<=>?[\\]^`{|}~";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\r' || c == '\n') {
      out += '+';
    } else if (reserved.find(c) != std::string::npos) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The page for `seen` made from the page for its stand-in.
std::string substitute(const std::string& page, const std::string& stand_in,
                       const std::string& seen, std::string* problem) {
  if (stand_in.empty()) return page;
  std::vector<attribute_span> spans;
  const std::string scan = scan_markup(page, &spans);
  if (!scan.empty()) *problem = "stand-in page: " + scan;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = page.find(stand_in, from)) != std::string::npos;
       from = at + stand_in.size()) {
    out.append(page, from, at - from);
    const attribute_span* span = nullptr;
    for (const attribute_span& s : spans) {
      if (at >= s.begin && at < s.end) span = &s;
    }
    if (span == nullptr) {
      out += expect_html_text(seen);
    } else if (span->name == "HREF") {
      out += expect_link_value(seen);
    } else if (span->name == "VALUE") {
      out += expect_form_value(seen);
    } else {
      *problem = "stand-in written into attribute " + span->name;
      out += stand_in;
    }
  }
  out.append(page, from, std::string::npos);
  return out;
}

std::string first_difference(const std::string& got, const std::string& expected) {
  size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  if (i == got.size() && i == expected.size()) return "";
  auto around = [i](const std::string& s) {
    const size_t from = i > 60 ? i - 60 : 0;
    return s.substr(from, 160);
  };
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         "/" + std::to_string(expected.size()) + "\n  got:      " + around(got) +
         "\n  expected: " + around(expected);
}

const char* field_value(const fields_type& fields, const char* name) {
  for (const auto& f : fields) {
    if (f.first == name) return f.second.c_str();
  }
  return nullptr;
}

bool is_lock_name(const std::string& name) {
  if (name == "passwords.lock" || name == "id.lock") return true;
  long board = 0;
  char rest = 0;
  return std::sscanf(name.c_str(), "message_board%ld.lock%c", &board, &rest) == 1 &&
         name == "message_board" + std::to_string(board) + ".lock";
}

// The data directory after one request: only what that request's handler
// writes has changed, and stored values read back as the handler saw them.
std::string check_data(const sandbox& box, const std::map<std::string, std::string>& before,
                       const fields_type& fields, const std::string& out) {
  std::map<std::string, std::string> expected = before, actual;
  for (const std::string& name : list_dir(box.data())) {
    if (is_lock_name(name)) continue;
    actual[name] = box.read(name);
  }
  auto seen = [&fields](const char* name) {
    const char* v = field_value(fields, name);
    return v == nullptr ? std::string() : seen_of(std::string(v));
  };
  long function_code = field_value(fields, "function_code") == nullptr
                           ? 1
                           : atol_reading(seen("function_code"));
  if (function_code < 0 || function_code > 9) function_code = 1;
  if (function_code == 2) {
    // The board page creates a missing board file with its header row.
    const long board = atol_reading(field_value(fields, "id") ? seen("id") : "0");
    const std::string name = "message_board" + std::to_string(board) + ".csv";
    if (!expected.count(name)) expected[name] = BOARD_HEADER;
  }
  if (function_code == 4) {
    expected["id.dat"] = "301\n";
    if (out.find("<H2>Thank you, for your post.</H2>") != std::string::npos) {
      const long board = atol_reading(seen("id"));
      const std::string name = "message_board" + std::to_string(board) + ".csv";
      const std::string old = expected.count(name) ? expected[name] : BOARD_HEADER;
      csv_file file = parse_csv(actual[name], BOARD_HEADER, 6);
      if (!file.error.empty() || file.torn_bytes != 0 || file.rows.empty()) {
        return name + " does not read back whole: " + file.error;
      }
      const csv_reader::csv_row_type& row = file.rows.back();
      const csv_reader::csv_row_type want = {"300", shown(seen("title")), "Alice",
                                             shown(seen("message")), shown(seen("reply")), row[5]};
      if (row != want || !is_when(row[5])) return "stored row is not what was posted: " + quote_row(row);
      if (actual[name] != old + quote_row(row)) return name + ": more than one row appended";
      expected[name] = actual[name];
    }
  }
  if (function_code == 9 &&
      out.find("Thank you for creating your account...") != std::string::npos) {
    csv_file file = parse_csv(actual["passwords.csv"], ACCOUNT_HEADER, 4);
    if (!file.error.empty() || file.torn_bytes != 0) return "account file: " + file.error;
    const csv_reader::csv_row_type& row = file.rows.back();
    if (row[0] != seen("username") || row[2] != seen("email") || row[3] != seen("name") ||
        row[1].compare(0, 3, "$y$") != 0) {
      return "stored account is not what was sent: " + quote_row(row);
    }
    if (actual["passwords.csv"] != expected["passwords.csv"] + quote_row(row)) {
      return "account file: more than one row appended";
    }
    expected["passwords.csv"] = actual["passwords.csv"];
  }
  for (const auto& kv : actual) {
    if (!expected.count(kv.first)) return "file created in the data directory: " + kv.first;
    if (expected[kv.first] != kv.second) return "file changed: " + kv.first;
  }
  for (const auto& kv : expected) {
    if (!actual.count(kv.first)) return "file gone: " + kv.first;
  }
  return "";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Where a field is read as a number, what that number must select, worked
// out here from the value (the stand-in shares the number, so the page
// comparison alone would not notice a wrong reading). The board of the
// template holds rows 201 to 212; the message page asks for 205.
std::string numeric_problem(const std::string& name, const std::string& seen,
                            const std::string& out) {
  const long n = atol_reading(seen);
  const size_t rows = count_of(out, "<TR><TD><A HREF=") + count_of(out, "</TD><TD><A HREF=");
  if (name == "board skip") {
    // The rows just below position `skip` (12 rows), at most ten.
    const long end = n < 12 ? n : 12;
    const long expected = end <= 0 ? 0 : end - (end > 10 ? end - 10 : 0);
    if (static_cast<long>(rows) != expected) {
      return "skip " + seen + " listed " + std::to_string(rows) + " rows";
    }
  } else if (name == "board id") {
    if (rows != (n == 4 ? 10u : 0u)) return "board " + std::to_string(n) + " listed rows";
  } else if (name == "message msg_id" || name == "message id") {
    const bool found = name == "message id" ? n == 4 : n >= 201 && n <= 212;
    if ((out.find("FOUND MESSAGE ID#") != std::string::npos) != found) return "found or not";
  } else if (name == "post form reply") {
    if (out.find("Reply To Message #: " + std::to_string(n) + "<BR>\n") == std::string::npos) {
      return "reply number";
    }
  } else if (name == "any function_code") {
    static const char* const marks[] = {"VERSION: ", "<TITLE>Topic Tree</TITLE>", "",
                                        "", "<H2>Errors</H2>", "",
                                        "Message Board - Search\n", "Search - Results",
                                        "Message Board - Signup\n", "Signup - Error"};
    const long code = n >= 0 && n <= 9 ? n : 1;
    const std::string body = page_of(test_support::cgi_result{out, 0, 0});
    if (marks[code][0] == '\0' ? !body.empty() : body.find(marks[code]) == std::string::npos) {
      return "function code " + std::to_string(code) + " not served";
    }
  }
  return "";
}

struct tally {
  long requests = 0;
  long values = 0;
  long megabyte_values = 0;
};

// One hostile request, checked against the stand-in's page. Stand-in pages
// are kept per case, since many values share a stand-in. The request goes as
// a POST body or, with `as_get`, as a query string.
void check_request(const form_case& c, const std::string& value, bool as_get,
                   std::map<std::string, std::string>* stand_in_pages, tally* count) {
  const std::map<std::string, std::string> files = template_files(c.boards);
  const std::string seen = seen_of(value);
  const std::string stand_in = stand_in_for(seen);
  if (!stand_in_pages->count(stand_in)) {
    std::unique_ptr<sandbox> box = make_sandbox(files);
    cgi_result r = post(*box, with_value(c, stand_in));
    ASSERT_EQ(r.status, 0);
    (*stand_in_pages)[stand_in] = r.out;
    ++count->requests;
  }
  std::unique_ptr<sandbox> box = make_sandbox(files);
  const auto outside_before = snapshot(box->root(), "/www/data");
  const fields_type fields = with_value(c, value);
  cgi_result r = as_get ? get(*box, fields) : post(*box, fields);
  ++count->requests;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.signal, 0);
  std::string problem;
  const std::string expected = substitute((*stand_in_pages)[stand_in], stand_in, seen, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(first_difference(r.out, expected), "");
  EXPECT_EQ(markup_problem(r.out), "");
  EXPECT_EQ(numeric_problem(c.name, seen, r.out), "");
  EXPECT_TRUE(snapshot(box->root(), "/www/data") == outside_before)
      << "something outside the data directory changed";
  EXPECT_EQ(check_data(*box, files, fields, r.out), "");
}

TEST(HostileInput, EveryFieldOfEveryPageWithEveryValue) {
  figures fig("hostile_input");
  tally count;
  const std::vector<hostile_value> values = hostile_values();
  for (const form_case& c : form_cases()) {
    std::map<std::string, std::string> stand_in_pages;
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + " = " + values[i].name);
      // GET and POST decode alike; both roads are taken in turn.
      check_request(c, values[i].bytes, i % 2 == 1, &stand_in_pages, &count);
      ++count.values;
    }
  }
  fig.set("form_fields", form_cases().size());
  fig.set("hostile_values", values.size());
  fig.set("field_value_pairs", count.values);
  fig.set("requests", count.requests);
}

// Values of about a megabyte, the largest a request can carry, in the fields
// whose text the pages write back or store. Only a POST body can be that
// long: the kernel limits one environment string to 128 kB.
TEST(HostileInput, MegabyteValues) {
  figures fig("hostile_megabyte");
  tally count;
  const std::string big = std::string(1000000, 'a') + "<script>\"&\r\n</script>";
  const std::vector<std::pair<const char*, form_case>> cases = {
      {"board path", {"board path", BOARD, {"path"}, true}},
      {"post title", {"post title", POST, {"title"}, true}},
      {"post message", {"post message", POST, {"message"}, true}},
      {"post form title", {"post form title", POST_FORM, {"title"}, true}},
      {"search qs", {"search qs", {{"function_code", "7"}}, {"qs"}, false}},
      {"signup name", {"signup name", SIGNUP, {"name"}, true}},
  };
  for (const auto& named : cases) {
    SCOPED_TRACE(named.first);
    std::map<std::string, std::string> stand_in_pages;
    check_request(named.second, big, false, &stand_in_pages, &count);
    ++count.megabyte_values;
  }
  fig.set("megabyte_values", count.megabyte_values);
  fig.set("requests", count.requests);
}

// A request body of exactly the size limit is refused by the decoder with
// its message and no page; nothing is drawn or stored. (A query string that
// long cannot reach a program at all: the kernel limits one environment
// string to 128 kB.)
TEST(HostileInput, RequestOfTheSizeLimitIsRefusedAndChangesNothing) {
  const std::map<std::string, std::string> files = template_files(true);
  std::unique_ptr<sandbox> box = make_sandbox(files);
  std::string body = form_body(POST);
  body += "&more=" + std::string(1048576 - body.size() - 6, 'a');
  ASSERT_EQ(body.size(), 1048576u);
  test_support::cgi_options options;
  options.cwd = box->cgi();
  options.stdin_bytes = body;
  options.env["REQUEST_METHOD"] = "POST";
  options.env["CONTENT_LENGTH"] = std::to_string(body.size());
  cgi_result r = test_support::run_cgi(options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "CGI max content...");
  EXPECT_EQ(check_data(*box, files, {{"function_code", "1"}}, r.out), "");
}

}  // namespace
