// The CSV row reader, the header row map and the row counter, checked on
// byte tables and against a byte-at-a-time model of the reader on every
// kind of stream buffer (file, string, tiny get areas, no get area at all).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "csv.h"
#include "support/temp_dir.h"

using csv_reader::csv_row_map_type;
using csv_reader::csv_row_type;
using csv_reader::operator>>;

namespace {

// Serves `data` through get areas of at most `chunk` bytes; chunk 0 means no
// get area at all (every byte through underflow and uflow).
class chunked_buf : public std::streambuf {
 public:
  chunked_buf(std::string data, size_t chunk) : _data(std::move(data)), _chunk(chunk) {}

 protected:
  // With chunk 0 this returns the byte at _pos without consuming it and installs no get area, so
  // every peek lands here and every get goes through uflow. Otherwise, once the current area is
  // used up, the next window of at most _chunk bytes is installed. For example, 10 bytes with
  // chunk 4 are served as areas [0,4), [4,8) and [8,10), and then end of input.
  int_type underflow() override {
    if (_chunk == 0) {
      if (_pos == _data.size()) return traits_type::eof();
      return traits_type::to_int_type(_data[_pos]);
    }
    // Bytes still left in the current area are returned without moving on to the next window.
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (gptr() != nullptr) {
      // An area is left only after every byte in it has been read, so adding its full length moves
      // _pos to the next unread byte. Clearing the area keeps the stale pointers from being
      // mistaken for data when the end-of-input check below returns eof.
      _pos += egptr() - eback();
      setg(nullptr, nullptr, nullptr);
    }
    if (_pos == _data.size()) return traits_type::eof();
    size_t n = std::min(_chunk, _data.size() - _pos);
    // The get area points straight into _data, so _data must not be resized while the stream
    // reads.
    char* start = &_data[_pos];
    setg(start, start, start + n);
    return traits_type::to_int_type(*start);
  }
  // With areas in use, the base uflow calls underflow and advances gptr. With chunk 0, the byte is
  // consumed here directly, and _pos is the only cursor.
  int_type uflow() override {
    if (_chunk != 0) return std::streambuf::uflow();
    if (_pos == _data.size()) return traits_type::eof();
    return traits_type::to_int_type(_data[_pos++]);
  }

 private:
  std::string _data;
  size_t _chunk;
  // With areas, this is the index where the current area starts; with chunk 0, it is the index of
  // the next unread byte.
  size_t _pos = 0;
};

// The reader as described byte by byte: get() and peek() per byte.
std::istream& model_read(std::istream& in, csv_row_type& row) {
  std::string str;
  bool in_col = false;
  row.clear();
  char ch;
  while (in.get(ch)) {
    // Outside a field, commas are skipped and a line feed ends the row with the stream still good,
    // so an empty line yields a successful empty row. Any other byte outside quotes, CR included,
    // is added to str. It then joins the next quoted field, or is dropped if no field follows
    // before the line feed.
    if (!in_col && ch == ',') continue;
    if (!in_col && ch == '\n') return in;
    if (ch == '"') {
      // Inside a field, a doubled quote becomes one quote and keeps the field open. Outside a
      // field, a quote always opens one, so "" followed by x closes an empty field at once.
      if (in.peek() == '"' && in_col) {
        in.get(ch);
        str += '"';
      } else if (in_col) {
        row.push_back(str);
        str.clear();
        in_col = false;
      } else {
        in_col = true;
      }
      continue;
    }
    str += ch;
  }
  // End of input ends the loop with the stream failed. The row keeps the fields closed so far and
  // loses an unclosed one: "a","b yields {"a"}.
  return in;
}

// Every call of the reader on `in`: the row it gave and whether it succeeded.
struct call_type {
  csv_row_type row;
  bool good;
  bool operator==(const call_type& o) const { return row == o.row && good == o.good; }
};

template <typename Reader>
std::vector<call_type> read_all(std::istream& in, Reader read) {
  std::vector<call_type> calls;
  csv_row_type row;
  for (;;) {
    // The failing call is recorded as well, so comparisons also cover what that call left in the
    // row. The loop ends only because a reader eventually fails at end of input.
    bool good = static_cast<bool>(read(in, row));
    calls.push_back({row, good});
    if (!good) return calls;
  }
}

std::vector<call_type> read_with(const std::string& data, size_t chunk) {
  // buf is declared before in, so the stream is destroyed first and never outlives its buffer.
  chunked_buf buf(data, chunk);
  std::istream in(&buf);
  return read_all(in, [](std::istream& s, csv_row_type& r) -> std::istream& { return s >> r; });
}

std::vector<call_type> read_model(const std::string& data) {
  std::istringstream in(data);
  // The model only needs get and peek, so a plain string stream serves it. Its calls are the
  // reference for every chunk size.
  return read_all(in, model_read);
}

// 0 means no get area at all. Sizes 1, 2, 3 and 7 cut quotes, doubled quotes and line ends at many
// positions, and 4096 holds any input here in a single area.
const size_t CHUNKS[] = {0, 1, 2, 3, 7, 4096};

}  // namespace

TEST(CsvReader, ByteTable) {
  typedef std::vector<csv_row_type> rows;
  static const struct {
    const char* name;
    std::string input;
    rows delivered;    // rows of the calls that succeeded
    csv_row_type last;  // the row left by the failing call
  } cases[] = {
      {"three fields", "\"a\",\"\",\"c\"\n", {{"a", "", "c"}}, {}},
      {"doubled quote", "\"a\"\"b\"\n", {{"a\"b"}}, {}},
      {"comma and line feed inside", "\"x,\ny\"\n", {{"x,\ny"}}, {}},
      {"bytes before a field join it", "x,\"a\"\n", {{"xa"}}, {}},
      {"bytes after the last field are dropped", "\"a\",x\n", {{"a"}}, {}},
      {"CR LF", "\"a\",\"b\"\r\n", {{"a", "b"}}, {}},
      {"CR inside quotes is kept", "\"a\r\"\n", {{"a\r"}}, {}},
      {"empty line", "\n", {{}}, {}},
      {"empty input", "", {}, {}},
      {"header and two rows", "\"id\"\n\"1\"\n\"2\"\n", {{"id"}, {"1"}, {"2"}}, {}},
      {"last line feed missing", "\"id\"\n\"1\"\n\"2\"", {{"id"}, {"1"}}, {"2"}},
      {"unclosed quote loses its field", "\"a\",\"b", {}, {"a"}},
      {"unclosed after doubled quote", "\"a\"\"", {}, {}},
      {"quote opening a field with a quote", "\"\"\"a\"\n", {{"\"a"}}, {}},
      {"empty field then stray byte", "\"\"x\n", {{""}}, {}},
      {"stray bytes gather", "ab\"c\"d,\"e\"\n", {{"abc", "de"}}, {}},
      {"no quoted field", "abc\n", {{}}, {}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : CHUNKS) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      std::vector<call_type> calls = read_with(c.input, chunk);
      // Each input ends in exactly one failing call. For example, "last line feed missing" gives
      // two good calls, then a failing one that leaves {"2"}.
      ASSERT_EQ(calls.size(), c.delivered.size() + 1);
      for (size_t i = 0; i < c.delivered.size(); ++i) {
        EXPECT_TRUE(calls[i].good);
        EXPECT_EQ(calls[i].row, c.delivered[i]);
      }
      EXPECT_FALSE(calls.back().good);
      EXPECT_EQ(calls.back().row, c.last);
    }
  }
}

TEST(CsvReader, MatchesByteModelOnRandomInput) {
  // Short strings over the bytes that matter cover every order of quotes,
  // commas, line ends and the end of input.
  const char alphabet[] = {'"', '"', ',', '\n', '\r', 'a', 'b'};
  // The fixed seed makes every run draw the same inputs.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string data;
    size_t length = rng() % 24;
    for (size_t j = 0; j < length; ++j) data += alphabet[rng() % sizeof alphabet];
    std::vector<call_type> expected = read_model(data);
    for (size_t chunk : CHUNKS) {
      ASSERT_EQ(read_with(data, chunk), expected) << "input: " << data << " chunk " << chunk;
    }
  }
}

TEST(CsvReader, StreamStateAfterRowsAndAtEnd) {
  std::istringstream in("\"a\"\n");
  csv_row_type row;
  ASSERT_TRUE(in >> row);
  // After a row's line feed the stream is still good. Only the next call reaches the end, sets
  // eofbit and empties the row.
  EXPECT_TRUE(in.good());
  EXPECT_FALSE(in >> row);
  EXPECT_TRUE(in.eof());
  EXPECT_TRUE(row.empty());
  // A failed stream gives no more rows, and the row is emptied.
  row = {"stale"};
  EXPECT_FALSE(in >> row);
  EXPECT_TRUE(row.empty());
}

TEST(CsvReader, ReusedRowIsReplaced) {
  std::istringstream in("\"1\",\"2\",\"3\",\"4\"\n\"x\"\n\n");
  csv_row_type row;
  ASSERT_TRUE(in >> row);
  EXPECT_EQ(row, (csv_row_type{"1", "2", "3", "4"}));
  ASSERT_TRUE(in >> row);
  EXPECT_EQ(row, (csv_row_type{"x"}));
  // The input ends in a lone line feed, so the third read is a successful empty row, not a
  // leftover of {"x"}.
  ASSERT_TRUE(in >> row);
  EXPECT_TRUE(row.empty());
}

// Each field is far larger than a file buffer and holds a raw line feed, a comma and a doubled
// quote at offset 100000, which decodes to one quote. The file is opened in binary mode so that
// the CR before each line feed reaches the reader unchanged. The CR sits outside quotes and is
// dropped.
TEST(CsvReader, FileWithFieldsLargerThanTheBuffer) {
  test_support::temp_dir dir;
  std::string big(200000, 'q');
  big[70000] = '\n';
  big[140000] = ',';
  std::string content = "\"id\",\"text\"\n";
  std::vector<csv_row_type> expected;
  for (int i = 0; i < 3; ++i) {
    std::string encoded = big;
    encoded.insert(100000, "\"\"");
    content += "\"" + std::to_string(i) + "\",\"" + encoded + "\"\r\n";
    std::string text = big;
    text.insert(100000, "\"");
    expected.push_back({std::to_string(i), text});
  }
  test_support::write_file(dir.file("big.csv"), content);
  std::ifstream in(dir.file("big.csv"), std::ios::binary);
  csv_row_type row;
  ASSERT_TRUE(in >> row);
  EXPECT_EQ(row, (csv_row_type{"id", "text"}));
  std::vector<csv_row_type> rows;
  while (in >> row) rows.push_back(row);
  EXPECT_EQ(rows, expected);
}

TEST(CsvRowMap, LaterDuplicateWinsAndMapIsNotEmptied) {
  csv_row_map_type map;
  map["kept"] = 7;
  // The later "id" at index 2 overwrites index 0. The map is not cleared first, so "kept" stays
  // and the size is 3.
  csv_reader::map_row({"id", "title", "id"}, map);
  EXPECT_EQ(map["id"], 2);
  EXPECT_EQ(map["title"], 1);
  EXPECT_EQ(map["kept"], 7);
  EXPECT_EQ(map.size(), 3u);
}

TEST(CsvRowMap, FieldLookup) {
  csv_row_map_type map;
  csv_reader::map_row({"id", "title", "author"}, map);
  csv_row_type row = {"5", "hello", "ann"};
  EXPECT_EQ(csv_reader::field(row, map, "title"), "hello");
  EXPECT_EQ(csv_reader::field(row, map, "author"), "ann");
  // A column the header lacks reads the first field.
  EXPECT_EQ(csv_reader::field(row, map, "when"), "5");
  EXPECT_EQ(map["when"], 0);
  // Short rows (a blank line, a damaged row) read missing fields as empty.
  EXPECT_EQ(csv_reader::field({"5"}, map, "author"), "");
  EXPECT_EQ(csv_reader::field({}, map, "id"), "");
  EXPECT_EQ(csv_reader::field({}, map, "missing"), "");
}

TEST(CsvCountRows, MatchesReaderOnRandomInput) {
  const char alphabet[] = {'"', '"', ',', '\n', '\n', 'a'};
  std::mt19937 rng(777);
  for (int i = 0; i < 3000; ++i) {
    std::string data;
    size_t length = rng() % 30;
    for (size_t j = 0; j < length; ++j) data += alphabet[rng() % sizeof alphabet];
    // Every call except the final failing one delivered a row, so the count is the number of calls
    // minus one.
    long expected = static_cast<long>(read_model(data).size()) - 1;
    for (size_t chunk : CHUNKS) {
      chunked_buf buf(data, chunk);
      std::istream in(&buf);
      ASSERT_EQ(csv_reader::count_rows(in), expected) << "input: " << data << " chunk " << chunk;
    }
  }
}

TEST(CsvCountRows, CountsAfterTheHeader) {
  std::istringstream in("\"id\",\"text\"\n\"1\",\"a\nb\"\n\"2\",\"c\"\"\"\n\"3\",\"d\"");
  csv_row_type header;
  ASSERT_TRUE(in >> header);
  // Row "1" has a line feed inside quotes and row "2" ends with a doubled quote. Row "3" has no
  // final line feed and is not counted, which gives 2.
  EXPECT_EQ(csv_reader::count_rows(in), 2);
  std::istringstream empty("");
  EXPECT_EQ(csv_reader::count_rows(empty), 0);
}
