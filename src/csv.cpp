#include "csv.h"

#include <climits>
#include <cstring>
#include <streambuf>

#include "csv_scan.h"

namespace csv_reader {

namespace {

// The row reader scans the stream's get area directly instead of taking one
// byte at a time through get() and peek(): board files reach millions of
// rows. gptr, egptr and gbump are protected members of std::streambuf;
// taking their addresses through a derived class is the standard way to call
// them on a buffer we did not create.
struct buffer_access : std::streambuf {
  static char* begin(std::streambuf* sb) { return (sb->*&buffer_access::gptr)(); }
  static char* end(std::streambuf* sb) { return (sb->*&buffer_access::egptr)(); }
  static void advance(std::streambuf* sb, std::ptrdiff_t n) {
    (sb->*&buffer_access::gbump)(static_cast<int>(n));
  }
};

typedef std::char_traits<char> traits;

// The bytes available without a refill, at least one when the stream has data;
// null at the end of input. A buffer without a get area (an unbuffered
// stream) yields its bytes one at a time through `one`.
const char* available(std::streambuf* sb, const char** end, char* one) {
  int c = sb->sgetc();
  if (c == traits::eof()) return nullptr;
  const char* p = buffer_access::begin(sb);
  const char* e = buffer_access::end(sb);
  if (p == nullptr || p == e) {
    *one = traits::to_char_type(c);
    *end = one + 1;
    return one;
  }
  // gbump takes an int; a larger get area is consumed in slices.
  if (e - p > INT_MAX) e = p + INT_MAX;
  *end = e;
  return p;
}

void consume(std::streambuf* sb, const char* start, const char* one,
             std::ptrdiff_t n) {
  if (start == one) {
    sb->sbumpc();
  } else {
    buffer_access::advance(sb, n);
  }
}

}  // namespace

std::istream& operator>>(std::istream& in, csv_row_type& row) {
  // One sentry per row, not per byte: it checks the state and flushes a tied
  // stream the way an unformatted read does.
  std::istream::sentry ok(in, true);
  // The field being built lives in the row's next slot so that the strings of
  // a reused row keep their capacity from one call to the next.
  size_t count = 0;
  if (row.empty()) row.emplace_back();
  row[0].clear();
  bool in_col = false;
  std::ios_base::iostate state = std::ios_base::goodbit;
  if (!ok) {
    row.clear();
    return in;
  }
  std::streambuf* sb = in.rdbuf();
  try {
    for (;;) {
      char one;
      const char* end;
      const char* p = available(sb, &end, &one);
      if (p == nullptr) {
        state = std::ios_base::eofbit | std::ios_base::failbit;
        break;
      }
      std::string& acc = row[count];
      if (in_col) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', end - p));
        if (q == nullptr) {
          acc.append(p, end - p);
          consume(sb, p, &one, end - p);
          continue;
        }
        acc.append(p, q - p);
        consume(sb, p, &one, q - p + 1);
        // A doubled quote inside a field is one quote; any other byte (or the
        // end of input) after a quote closes the field.
        if (sb->sgetc() == '"') {
          sb->sbumpc();
          acc.push_back('"');
        } else {
          ++count;
          if (count == row.size()) row.emplace_back();
          row[count].clear();
          in_col = false;
        }
        continue;
      }
      // Outside quotes: commas are skipped, a line feed ends the row, a quote
      // opens a field, and anything else gathers in front of the next field.
      const char* q = p;
      while (q != end && *q != ',' && *q != '\n' && *q != '"') ++q;
      acc.append(p, q - p);
      if (q == end) {
        consume(sb, p, &one, end - p);
        continue;
      }
      consume(sb, p, &one, q - p + 1);
      if (*q == '\n') break;
      if (*q == '"') in_col = true;
    }
  } catch (...) {
    state |= std::ios_base::badbit;
  }
  row.resize(count);
  if (state != std::ios_base::goodbit) in.setstate(state);
  return in;
}

void map_row(const csv_row_type& row, csv_row_map_type& row_map) {
  for (size_t i = 0; i < row.size(); ++i) row_map[row[i]] = static_cast<int>(i);
}

const std::string& field(const csv_row_type& row, csv_row_map_type& row_map,
                         const std::string& name) {
  static const std::string empty;
  int index = row_map[name];
  if (index < 0 || static_cast<size_t>(index) >= row.size()) return empty;
  return row[index];
}

long count_rows(std::istream& in) {
  // The block scanner finds the same row ends 64 bytes at a time.
  return count_rows_fast(in);
}

}  // namespace csv_reader
