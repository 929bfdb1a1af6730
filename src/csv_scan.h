// Fast passes over the rows of a CSV file for pages that read whole board
// files: counting rows, stepping over rows, and finding the few rows that may
// hold a given text, all without building fields. A row ends at a line feed
// outside quotes, exactly where the row reader (csv.h) ends it: every double
// quote flips between inside and outside a field (a doubled quote flips
// twice), so the parity of the quotes seen tells which line feeds end rows.
// The bytes are scanned 64 at a time into bit masks, at close to the speed of
// reading memory; the rows a page shows are then parsed by the row reader.
#ifndef CSV_SCAN_H
#define CSV_SCAN_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <streambuf>
#include <string_view>

#include "csv.h"

namespace csv_reader {

namespace scan_detail {

// The masks of one block of 64 bytes, bit i standing for byte i.
struct block_masks {
  uint64_t row_ends;  // line feeds outside quotes
  uint64_t unusual;   // bytes outside quotes other than quote, comma, CR, LF
};

// What a run of whole blocks holds.
struct group_info {
  long ends;               // row ends
  std::size_t last_end;    // offset just past the last row end, 0 when none
  bool unusual;            // whether any byte outside quotes is unusual
};

// Computes the masks of the 64 bytes at `p`. `*inside` is the quote state
// before the block (all ones inside a field, zero outside) and becomes the
// state after it. Bytes at and past `valid` (at most 64) count as nothing.
// The fastest version the processor runs; the others must agree with it.
block_masks scan_block(const char* p, unsigned valid, uint64_t* inside);
block_masks scan_block_portable(const char* p, unsigned valid, uint64_t* inside);
#if defined(__x86_64__)
block_masks scan_block_sse2(const char* p, unsigned valid, uint64_t* inside);
block_masks scan_block_avx2(const char* p, unsigned valid, uint64_t* inside);
bool have_avx2();  // whether scan_block_avx2 may be called
// Tests turn the AVX2 versions off to run the SSE2 ones on the same input.
void allow_avx2(bool allowed);
#endif

}  // namespace scan_detail

typedef scan_detail::block_masks (*block_masks_function)(const char*, unsigned, uint64_t*);

namespace scan_detail {

// Bytes read from a file: not cleared when made or grown, since every byte
// is written by a read before it is looked at. The largest buffer given back
// is kept for the next one: a page reads its board two or three times and
// the search every board, and fresh memory costs a page fault per 4 KiB.
class byte_buffer {
 public:
  explicit byte_buffer(std::size_t size);
  ~byte_buffer();
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  char* data() { return _data.get(); }
  const char* data() const { return _data.get(); }
  std::size_t size() const { return _size; }
  // Makes the buffer `size` bytes long, keeping its first `keep` bytes.
  void grow(std::size_t size, std::size_t keep);

 private:
  std::unique_ptr<char[]> _data;
  std::size_t _size;
};

}  // namespace scan_detail

// A text to look for in raw row bytes, as bytes or with ASCII letters
// matched without regard to case.
class needle_type {
 public:
  needle_type(std::string_view text, bool nocase);
  // The first place at or after `p` where the text starts and ends before
  // `end`, or null.
  const char* find(const char* p, const char* end) const;
  bool empty() const { return _text.empty(); }

 private:
  bool matches_at(const char* p) const;
  std::string _text;  // folded to lower case when nocase
  bool _nocase;
};

// Reads the rest of a stream in large blocks and walks its rows. Use after
// the header row has been read through the row reader: the scanner takes the
// stream from where the reader left it.
class row_scanner {
 public:
  // `chunk` is the size of each read; tests make it small to cross many
  // read boundaries.
  explicit row_scanner(std::istream& in, std::size_t chunk = 0);

  // Moves to the next complete row; false at the end of data. A last row
  // without its line feed is no row, as for the row reader.
  bool next_row();

  // Moves to the next complete row that may hold `needle` as a field text's
  // part or that is unusual (see below); rows that can do neither are
  // stepped over. False at the end of data.
  bool next_row_with(const needle_type& needle);

  // The bytes of the current row, its line feed included; valid until the
  // next move.
  std::string_view row() const {
    return std::string_view(_buf.data() + _row_begin, _row_end - _row_begin);
  }

  // False when the row has bytes outside quotes other than commas, CR and
  // the line feed. The row reader glues such bytes to the next field, so
  // only a usual row's fields are plain slices of its bytes.
  bool usual() const { return !_row_unusual; }

  // The stream offset of the current row's first byte.
  std::streamoff row_offset() const {
    return _base + static_cast<std::streamoff>(_row_begin);
  }

  // Steps over up to `n` rows without stopping at each; returns how many
  // (fewer only at the end of data). The current row is then empty.
  long skip_rows(long n);

  // Counts the complete rows from here to the end of the stream.
  long count_rest();

 private:
  bool next_block();
  bool refill();
  bool take_row();
  void look_for(const needle_type& needle, std::size_t end);

  std::istream& _in;
  std::size_t _chunk;
  std::size_t _read_size;   // grows from small to _chunk while reads come back full
  scan_detail::byte_buffer _buf;
  std::streamoff _base;     // stream offset of _buf[0]
  std::size_t _len = 0;     // bytes in _buf
  std::size_t _scan = 0;    // first byte not yet in a block
  std::size_t _block = 0;   // offset of the current block
  std::size_t _row_begin = 0;
  std::size_t _row_end = 0;
  std::size_t _hit = static_cast<std::size_t>(-1);        // see look_for
  std::size_t _hit_until = static_cast<std::size_t>(-1);
  const needle_type* _hit_needle = nullptr;
  block_masks_function _scan_block;
  uint64_t _inside = 0;
  uint64_t _ends = 0;       // row ends of the current block not yet taken
  uint64_t _unusual = 0;    // unusual bytes of the current block not yet taken
  bool _row_unusual = false;
  bool _pending_unusual = false;  // unusual bytes since the current row began
  bool _eof = false;
};

// Parses the bytes of one row, as a scanner gives them, with the row reader
// itself, so the fields of a scanned row are exactly the reader's. One parser
// serves many rows without building a stream for each.
class row_parser {
 public:
  row_parser() : _in(&_view) {}
  // Reads the row in `bytes` (its line feed included) into `row`; false when
  // the reader would fail on it.
  bool parse(std::string_view bytes, csv_row_type& row);

 private:
  struct view_buf : std::streambuf {
    void set(const char* begin, const char* end) {
      char* b = const_cast<char*>(begin);  // the get area is only read
      setg(b, b, b + (end - begin));
    }
  };
  view_buf _view;
  std::istream _in;
};

// The number of complete rows from the stream's position to its end: the
// number of successful reads of the row reader. Leaves the stream at its end.
long count_rows_fast(std::istream& in, std::size_t chunk = 0);

}  // namespace csv_reader

#endif
