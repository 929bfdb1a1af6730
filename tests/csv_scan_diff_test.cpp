// The fast row scanner against the plain row reader: on generated board
// files and on adversarial byte soups (stray quotes, bytes outside quotes,
// CR LF, rows longer than a read, a last row without its line feed), every
// pass must see the rows the reader sees, and a needle search may skip only
// rows none of whose fields holds the needle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "csv_scan.h"

namespace {

using csv_reader::csv_row_type;
using csv_reader::operator>>;

// The rows the plain reader yields after the header, and the stream offset
// each one starts at.
struct plain_rows {
  bool header = false;
  std::vector<csv_row_type> rows;
  std::vector<std::streamoff> offsets;
};

plain_rows read_plain(const std::string& text) {
  plain_rows r;
  std::istringstream in(text);
  csv_row_type row;
  if (!(in >> row)) return r;
  r.header = true;
  for (;;) {
    std::streamoff at = in.tellg();
    if (!(in >> row)) break;
    r.rows.push_back(row);
    r.offsets.push_back(at);
  }
  return r;
}

csv_row_type parse_one(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  csv_row_type row;
  in >> row;
  return row;
}

bool holds(const std::string& field, const std::string& needle, bool nocase) {
  if (needle.empty()) return true;
  for (std::size_t i = 0; i + needle.size() <= field.size(); ++i) {
    std::size_t j = 0;
    for (; j < needle.size(); ++j) {
      char a = field[i + j], b = needle[j];
      if (nocase) {
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      }
      if (a != b) break;
    }
    if (j == needle.size()) return true;
  }
  return false;
}

void check_file_once(const std::string& text, std::size_t chunk,
                     const std::string& needle_text, bool nocase);

// Every check of one file, with reads of `chunk` bytes, with each version of
// the block scanner the processor runs.
void check_file(const std::string& text, std::size_t chunk, const std::string& needle_text,
                bool nocase) {
  check_file_once(text, chunk, needle_text, nocase);
#if defined(__x86_64__)
  if (csv_reader::scan_detail::have_avx2()) {
    SCOPED_TRACE("without AVX2");
    csv_reader::scan_detail::allow_avx2(false);
    check_file_once(text, chunk, needle_text, nocase);
    csv_reader::scan_detail::allow_avx2(true);
  }
#endif
}

void check_file_once(const std::string& text, std::size_t chunk,
                     const std::string& needle_text, bool nocase) {
  SCOPED_TRACE("chunk " + std::to_string(chunk) + ", file of " +
               std::to_string(text.size()) + " bytes");
  const plain_rows plain = read_plain(text);
  if (!plain.header) return;

  {  // Counting.
    std::istringstream in(text);
    csv_row_type header;
    ASSERT_TRUE(in >> header);
    EXPECT_EQ(static_cast<long>(plain.rows.size()), csv_reader::count_rows_fast(in, chunk));
  }
  {  // Walking every row: same bytes, same fields, same offsets.
    std::istringstream in(text);
    csv_row_type header;
    ASSERT_TRUE(in >> header);
    csv_reader::row_scanner scanner(in, chunk);
    std::size_t i = 0;
    while (scanner.next_row()) {
      ASSERT_LT(i, plain.rows.size());
      EXPECT_EQ(plain.offsets[i], scanner.row_offset()) << "row " << i;
      EXPECT_EQ(plain.rows[i], parse_one(scanner.row())) << "row " << i;
      ++i;
    }
    EXPECT_EQ(plain.rows.size(), i);
  }
  for (long k : {0L, 1L, 2L, 5L, static_cast<long>(plain.rows.size()) / 2,
                 static_cast<long>(plain.rows.size()), static_cast<long>(plain.rows.size()) + 3}) {
    // Skipping k rows at once, then walking on, lands on the reader's rows.
    std::istringstream in(text);
    csv_row_type header;
    ASSERT_TRUE(in >> header);
    csv_reader::row_scanner scanner(in, chunk);
    const long total = static_cast<long>(plain.rows.size());
    ASSERT_EQ(std::min(k, total), scanner.skip_rows(k)) << "skipping " << k;
    for (long i = std::min(k, total); i < total; ++i) {
      ASSERT_TRUE(scanner.next_row());
      EXPECT_EQ(plain.offsets[i], scanner.row_offset()) << "row " << i << " after " << k;
      EXPECT_EQ(plain.rows[i], parse_one(scanner.row()));
    }
    EXPECT_FALSE(scanner.next_row());
  }
  {  // Stepping over rows by a needle never skips a row that holds it.
    std::istringstream in(text);
    csv_row_type header;
    ASSERT_TRUE(in >> header);
    csv_reader::row_scanner scanner(in, chunk);
    csv_reader::needle_type needle(needle_text, nocase);
    std::vector<bool> seen(plain.rows.size(), false);
    while (scanner.next_row_with(needle)) {
      auto at = std::find(plain.offsets.begin(), plain.offsets.end(), scanner.row_offset());
      ASSERT_NE(plain.offsets.end(), at);
      const std::size_t i = static_cast<std::size_t>(at - plain.offsets.begin());
      EXPECT_EQ(plain.rows[i], parse_one(scanner.row()));
      seen[i] = true;
    }
    for (std::size_t i = 0; i < plain.rows.size(); ++i) {
      bool holder = false;
      for (const std::string& f : plain.rows[i]) holder = holder || holds(f, needle_text, nocase);
      if (holder) {
        EXPECT_TRUE(seen[i]) << "row " << i << " holds the needle but was skipped";
      }
    }
  }
}

std::string board_file(std::mt19937& rng, int rows, bool crlf) {
  const char* words[] = {"alpha", "Beta", "GAMMA", "42", "4200", "x\"\"y", "a,b", "&lt;",
                         "\\r\\n", "kappa", "Lambda", "mu"};
  std::string eol = crlf ? "\r\n" : "\n";
  std::string out = "\"id\",\"title\",\"author\",\"message\",\"parent\",\"when\"" + eol;
  for (int i = 0; i < rows; ++i) {
    out += "\"" + std::to_string(100 + i) + "\",\"";
    for (int w = 0, n = 1 + rng() % 6; w < n; ++w) out += std::string(words[rng() % 12]) + " ";
    out += "\",\"Anna\",\"";
    for (int w = 0, n = rng() % 40; w < n; ++w) out += std::string(words[rng() % 12]) + " ";
    // Now and then a raw line break inside a field, which the reader keeps.
    if (rng() % 7 == 0) out += "\nsecond line";
    out += "\",\"" + (rng() % 2 ? std::to_string(100 + rng() % (i + 1)) : std::string()) +
           "\",\"01/02/2024 10:00:00\"" + eol;
  }
  return out;
}

std::string soup(std::mt19937& rng, std::size_t size) {
  const char alphabet[] = {'"', '"', '"', ',', ',', '\n', '\n', '\r', 'a', 'A', '4', '2', ' ', 'x'};
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out += alphabet[rng() % sizeof alphabet];
  return out;
}

const std::size_t CHUNKS[] = {1, 7, 64, 100, 4096, 0};

TEST(CsvScanDiff, GeneratedBoardFiles) {
  std::mt19937 rng(1);
  for (bool crlf : {false, true}) {
    std::string text = board_file(rng, 300, crlf);
    for (std::size_t chunk : CHUNKS) {
      check_file(text, chunk, "42", false);
      check_file(text, chunk, "gamma", true);
    }
    // A last row without its line feed is no row.
    check_file(text.substr(0, text.size() - 1), 64, "alpha", true);
  }
}

TEST(CsvScanDiff, AdversarialSoups) {
  std::mt19937 rng(2);
  for (int round = 0; round < 300; ++round) {
    // Mostly short files, and some long enough to be stepped over in runs
    // of whole blocks.
    const std::string text = soup(rng, round % 10 == 0 ? 3000 + rng() % 6000 : rng() % 600);
    const std::size_t chunk = CHUNKS[rng() % (sizeof CHUNKS / sizeof *CHUNKS)];
    const char* needles[] = {"a4", "42", "a42", "xA4a"};
    check_file(text, chunk, needles[round % 4], round % 3 == 0);
  }
}

TEST(CsvScanDiff, EdgeFiles) {
  const std::string cases[] = {
      "",
      "\"id\"",                         // a header without its line feed
      "\"id\"\n",                       // a header alone
      "\"id\"\n\n\n",                   // empty lines are empty rows
      "\"id\"\n\"a\nb\"\n\"c\"",        // a line feed inside a field; an unfinished row
      "\"id\"\nx,\"42\"\n4,\"2\"\n",    // bytes outside quotes glue to the next field
      "\"id\"\n\"4\"\"2\"\n\"\"\"\"\n", // doubled quotes
      "\"id\"\n\"open\n\n\n",           // a quote never closed
      "\"id\"\r\n\"42\"\r\n\"x\"\r\n",  // CR LF line ends
  };
  for (const std::string& text : cases) {
    for (std::size_t chunk : CHUNKS) check_file(text, chunk, "42", false);
  }
}

TEST(CsvScanDiff, RowsLongerThanARead) {
  std::mt19937 rng(3);
  std::string text = "\"id\",\"message\"\n";
  for (int i = 0; i < 5; ++i) {
    text += "\"" + std::to_string(i) + "\",\"" + std::string(3000 + rng() % 5000, 'q') +
            (i == 3 ? "Needle" : "") + "\"\n";
  }
  for (std::size_t chunk : {std::size_t(64), std::size_t(1000)}) {
    check_file(text, chunk, "needle", true);
  }
}

// Bytes outside quotes glue onto the next field, so a field may hold a text
// its row's bytes do not: such rows must never be stepped over, even among
// long plain rows that are stepped over many at a time.
TEST(CsvScanDiff, GluedFieldsAmongLongPlainRows) {
  std::mt19937 rng(5);
  std::string text = "\"id\",\"title\",\"message\"\n";
  for (int i = 0; i < 400; ++i) {
    const std::string filler(100 + rng() % 2000, 'z');
    const std::string id = "\"" + std::to_string(i) + "\",";
    if (i % 37 == 5) {
      text += id + "N,\"eedle\",\"" + filler + "\"\n";  // title reads Needle
    } else if (i % 41 == 7) {
      text += id + "\"" + filler + "\",Ne\"edle\"\n";   // message reads Needle
    } else {
      text += id + "\"plain\",\"" + filler + "\"\n";
    }
  }
  for (std::size_t chunk : {std::size_t(4096), std::size_t(0)}) {
    check_file(text, chunk, "needle", true);
  }
}

TEST(CsvScanDiff, VectorAndPortableBlocksAgree) {
  std::mt19937 rng(4);
  for (int round = 0; round < 20000; ++round) {
    char block[64];
    const std::string s = soup(rng, 64);
    std::copy(s.begin(), s.end(), block);
    const unsigned valid = round % 5 == 0 ? static_cast<unsigned>(rng() % 65) : 64;
    uint64_t in1 = round % 2 ? ~uint64_t(0) : 0, in2 = in1;
    const auto want = csv_reader::scan_detail::scan_block_portable(block, valid, &in2);
    std::vector<csv_reader::block_masks_function> versions = {
        csv_reader::scan_detail::scan_block};
#if defined(__x86_64__)
    versions.push_back(csv_reader::scan_detail::scan_block_sse2);
    if (csv_reader::scan_detail::have_avx2()) {
      versions.push_back(csv_reader::scan_detail::scan_block_avx2);
    }
#endif
    for (csv_reader::block_masks_function version : versions) {
      uint64_t state = in1;
      const auto got = version(block, valid, &state);
      ASSERT_EQ(want.row_ends, got.row_ends);
      ASSERT_EQ(want.unusual, got.unusual);
      ASSERT_EQ(in2, state);
    }
  }
}

}  // namespace
