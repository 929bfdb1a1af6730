// Fuzzes the block row scanner against the byte-at-a-time model of the row
// reader. The board, message and search pages trust it to find exactly the
// rows the reader would read, so:
// - next_row walks exactly the model's rows: same bytes, same stream offset,
//   unusual exactly when the model saw a byte outside quotes other than a
//   comma, CR or line feed, and the row parser reads the model's fields;
//   after skip_rows and next_row_with a row may be called unusual when it is
//   not (that costs a parse), never the other way round;
// - count_rest, count_rows_fast and count_rows count them;
// - skip_rows(k) steps over min(k, rows) rows and lands on row k;
// - next_row_with(needle) yields rows in order, among them every unusual row
//   and every row one of whose fields holds the needle (with ASCII case
//   folded when asked). Needles with a double quote are left out: a field's
//   quote is two bytes in the file, and the pages never look for one (search
//   words and message ids hold none);
// - the block functions (portable, SSE2, AVX2 where the processor has it)
//   agree on every block, from either quote state.
//
// Input layout:
//   byte 0    the scanner's read size minus 1 (1 to 256 bytes)
//   byte 1    bit 0 SSE2 instead of AVX2, bit 1 fold case, bits 2-5 the
//             needle's length
//   byte 2    the k of skip_rows
//   then      the needle, then the file
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "csv_model.h"
#include "csv_scan.h"
#include "fuzz_check.h"

namespace {

using csv_reader::csv_row_type;
using fuzz_model::model_row;
namespace scan = csv_reader::scan_detail;

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool holds(const std::string& text, const std::string& needle, bool nocase) {
  if (!nocase) return text.find(needle) != std::string::npos;
  std::string a = text, b = needle;
  for (char& c : a) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

// A row the scanner calls usual must be usual: the pages then take its
// fields as plain slices of its bytes. Calling a usual row unusual only costs
// a parse, and after stepping over rows in bulk the scanner may do so, so
// `exact` asks for the exact answer only on a plain walk.
void check_row(const csv_reader::row_scanner& scanner, const std::string& text,
               const model_row& want, bool exact) {
  FUZZ_CHECK(scanner.row() ==
             std::string_view(text).substr(want.begin, want.end - want.begin));
  FUZZ_CHECK(scanner.row_offset() == static_cast<std::streamoff>(want.begin));
  if (scanner.usual()) FUZZ_CHECK(!want.unusual);
  if (exact) FUZZ_CHECK(scanner.usual() == !want.unusual);
  csv_reader::row_parser parser;
  csv_row_type fields;
  FUZZ_CHECK(parser.parse(scanner.row(), fields));
  FUZZ_CHECK(fields == want.fields);
}

void check_blocks(const std::string& text) {
  std::vector<scan::block_masks (*)(const char*, unsigned, uint64_t*)> versions = {
      scan::scan_block_portable, scan::scan_block};
#if defined(__x86_64__)
  versions.push_back(scan::scan_block_sse2);
  if (scan::have_avx2()) versions.push_back(scan::scan_block_avx2);
#endif
  // Every block start a scanner can meet is some offset of the file; odd
  // steps reach all alignments cheaply.
  for (size_t offset = 0; offset < text.size(); offset += 13) {
    char block[64] = {0};
    const size_t valid = std::min<size_t>(64, text.size() - offset);
    std::memcpy(block, text.data() + offset, valid);
    // Bytes past `valid` must count for nothing, whatever they are.
    for (size_t i = valid; i < 64; ++i) block[i] = (i % 3 == 0) ? '"' : '\n';
    for (uint64_t start : {uint64_t(0), ~uint64_t(0)}) {
      uint64_t want_inside = start;
      const scan::block_masks want =
          scan::scan_block_portable(block, static_cast<unsigned>(valid), &want_inside);
      for (auto version : versions) {
        uint64_t inside = start;
        const scan::block_masks got =
            version(block, static_cast<unsigned>(valid), &inside);
        FUZZ_CHECK(got.row_ends == want.row_ends && got.unusual == want.unusual);
        FUZZ_CHECK(inside == want_inside);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t chunk = 1 + data[0];
  const bool sse2 = data[1] & 1;
  const bool nocase = data[1] & 2;
  const size_t needle_size = std::min<size_t>((data[1] >> 2) & 15, size - 3);
  const long k = data[2];
  const std::string needle_text(reinterpret_cast<const char*>(data) + 3, needle_size);
  const std::string text(reinterpret_cast<const char*>(data) + 3 + needle_size,
                         size - 3 - needle_size);
#if defined(__x86_64__)
  scan::allow_avx2(!sse2);
#else
  (void)sse2;
#endif

  const std::vector<model_row> rows = fuzz_model::read_rows(text);
  const long total = static_cast<long>(rows.size());

  {
    std::istringstream in(text);
    csv_reader::row_scanner scanner(in, chunk);
    for (const model_row& want : rows) {
      FUZZ_CHECK(scanner.next_row());
      check_row(scanner, text, want, true);
    }
    FUZZ_CHECK(!scanner.next_row());
  }
  {
    std::istringstream in(text);
    csv_reader::row_scanner scanner(in, chunk);
    FUZZ_CHECK(scanner.count_rest() == total);
    std::istringstream fast(text);
    FUZZ_CHECK(csv_reader::count_rows_fast(fast, chunk) == total);
    std::istringstream plain(text);
    FUZZ_CHECK(csv_reader::count_rows(plain) == total);
  }
  {
    std::istringstream in(text);
    csv_reader::row_scanner scanner(in, chunk);
    FUZZ_CHECK(scanner.skip_rows(k) == std::min(k, total));
    if (k < total) {
      FUZZ_CHECK(scanner.next_row());
      check_row(scanner, text, rows[static_cast<size_t>(k)], false);
    } else {
      FUZZ_CHECK(!scanner.next_row());
    }
  }
  {
    std::istringstream in(text);
    csv_reader::row_scanner scanner(in, chunk);
    const csv_reader::needle_type needle(needle_text, nocase);
    size_t next = 0;  // the first row not yet yielded or passed
    while (scanner.next_row_with(needle)) {
      const std::streamoff at = scanner.row_offset();
      while (next < rows.size() && static_cast<std::streamoff>(rows[next].begin) < at) {
        // A row stepped over can hold neither the needle nor unusual bytes.
        const model_row& passed = rows[next];
        FUZZ_CHECK(!passed.unusual);
        if (needle_text.find('"') == std::string::npos) {
          for (const std::string& field : passed.fields) {
            FUZZ_CHECK(!holds(field, needle_text, nocase));
          }
        }
        ++next;
      }
      FUZZ_CHECK(next < rows.size());
      check_row(scanner, text, rows[next], false);
      ++next;
    }
    for (; next < rows.size(); ++next) {
      FUZZ_CHECK(!rows[next].unusual);
      if (needle_text.find('"') == std::string::npos) {
        for (const std::string& field : rows[next].fields) {
          FUZZ_CHECK(!holds(field, needle_text, nocase));
        }
      }
    }
  }

  check_blocks(text);
#if defined(__x86_64__)
  scan::allow_avx2(true);
#endif
  return 0;
}
