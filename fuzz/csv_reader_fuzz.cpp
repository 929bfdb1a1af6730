// Fuzzes the CSV row reader. The reader scans the stream's buffer directly,
// so it runs over three kinds of stream: a string stream (one buffer holding
// everything), a buffer refilled in small slices of varying size, and an
// unbuffered stream that hands out one byte at a time. Each call must agree
// with a byte-at-a-time model of the row algorithm (same fields, same stream
// state), count_rows must count exactly the rows that read with a good
// stream, field() must follow the header map, and rows written back in the
// dialect (every field quoted, quotes doubled) must read back unchanged.
//
// Input layout: byte 0 gives the two slice sizes (1 + low nibble,
// 1 + high nibble) used alternately by the sliced buffer; the rest is the
// file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "csv.h"
#include "csv_model.h"
#include "fuzz_check.h"
#include "msg/encode.h"

namespace {

using csv_reader::csv_row_type;
using csv_reader::operator>>;
typedef std::char_traits<char> traits;

// Hands out the text in slices of `first` and `second` bytes, alternately.
class sliced_buf : public std::streambuf {
 public:
  sliced_buf(const std::string& text, size_t first, size_t second)
      : _text(text), _sizes{first, second} {}

 protected:
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits::to_int_type(*gptr());
    if (_pos >= _text.size()) return traits::eof();
    size_t n = std::min(_sizes[_turn], _text.size() - _pos);
    _turn ^= 1;
    _slice.assign(_text, _pos, n);
    _pos += n;
    setg(&_slice[0], &_slice[0], &_slice[0] + n);
    return traits::to_int_type(_slice[0]);
  }

 private:
  const std::string& _text;
  size_t _sizes[2];
  size_t _turn = 0;
  size_t _pos = 0;
  std::string _slice;
};

// No get area at all: every byte goes through underflow and uflow.
class unbuffered_buf : public std::streambuf {
 public:
  explicit unbuffered_buf(const std::string& text) : _text(text) {}

 protected:
  int_type underflow() override {
    return _pos < _text.size() ? traits::to_int_type(_text[_pos]) : traits::eof();
  }
  int_type uflow() override {
    return _pos < _text.size() ? traits::to_int_type(_text[_pos++]) : traits::eof();
  }

 private:
  const std::string& _text;
  size_t _pos = 0;
};

std::string write_row(const csv_row_type& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i != 0) line += ',';
    line += message_board::csv_quote(row[i]);
  }
  return line + "\n";
}

void check_fields(const std::vector<csv_row_type>& rows) {
  if (rows.empty()) return;
  const csv_row_type& header = rows[0];
  csv_reader::csv_row_map_type map;
  csv_reader::map_row(header, map);
  FUZZ_CHECK(map.size() <= header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    size_t last = i;
    for (size_t j = i + 1; j < header.size(); ++j) {
      if (header[j] == header[i]) last = j;
    }
    FUZZ_CHECK(map[header[i]] == static_cast<int>(last));
  }
  std::string absent = "\x01";
  while (map.count(absent) != 0) absent += '\x01';
  for (const csv_row_type& row : rows) {
    for (const std::string& name : header) {
      size_t index = static_cast<size_t>(map[name]);
      const std::string& value = csv_reader::field(row, map, name);
      FUZZ_CHECK(value == (index < row.size() ? row[index] : std::string()));
    }
    // A column the header lacks reads column 0.
    csv_reader::csv_row_map_type copy = map;
    FUZZ_CHECK(csv_reader::field(row, copy, absent) ==
               (row.empty() ? std::string() : row[0]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::istringstream whole(text);
  sliced_buf sliced(text, 1 + (data[0] & 15), 1 + (data[0] >> 4));
  std::istream in_sliced(&sliced);
  unbuffered_buf unbuffered(text);
  std::istream in_unbuffered(&unbuffered);

  std::vector<csv_row_type> rows;  // the rows that read with a good stream
  size_t pos = 0;
  // Rows reused from call to call, as the readers of the data files do; the
  // sliced reader's row starts with stale fields it must replace.
  csv_row_type row_whole, row_sliced = {"stale", "", "x"};
  for (;;) {
    fuzz_model::model_row model;
    csv_row_type row_unbuffered;
    bool good = fuzz_model::read_row(text, &pos, &model);
    const csv_row_type& expected = model.fields;
    FUZZ_CHECK(static_cast<bool>(whole >> row_whole) == good);
    FUZZ_CHECK(static_cast<bool>(in_sliced >> row_sliced) == good);
    FUZZ_CHECK(static_cast<bool>(in_unbuffered >> row_unbuffered) == good);
    FUZZ_CHECK(row_whole == expected);
    FUZZ_CHECK(row_sliced == expected);
    FUZZ_CHECK(row_unbuffered == expected);
    if (!good) break;
    rows.push_back(expected);
  }
  // A failed stream stays failed and reads nothing more.
  FUZZ_CHECK(!(whole >> row_whole) && row_whole.empty());

  std::istringstream counted(text);
  FUZZ_CHECK(csv_reader::count_rows(counted) == static_cast<long>(rows.size()));
  sliced_buf sliced_again(text, 1 + (data[0] >> 4), 1 + (data[0] & 15));
  std::istream counted_sliced(&sliced_again);
  FUZZ_CHECK(csv_reader::count_rows(counted_sliced) == static_cast<long>(rows.size()));

  check_fields(rows);

  std::string written;
  for (const csv_row_type& row : rows) written += write_row(row);
  std::istringstream again(written);
  csv_row_type row;
  for (const csv_row_type& expected : rows) {
    FUZZ_CHECK(static_cast<bool>(again >> row));
    FUZZ_CHECK(row == expected);
  }
  FUZZ_CHECK(!(again >> row));
  std::istringstream counted_again(written);
  FUZZ_CHECK(csv_reader::count_rows(counted_again) == static_cast<long>(rows.size()));
  return 0;
}
