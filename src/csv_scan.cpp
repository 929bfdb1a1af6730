#include "csv_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CSV_SCAN_X86 1
#endif

namespace csv_reader {

namespace {

// Large enough that a read costs little per byte, small enough to stay in
// the processor's cache and to keep a page's memory flat however big the
// file.
const std::size_t CHUNK = 1 << 16;
const std::size_t npos = static_cast<std::size_t>(-1);
// The first read of a pass; reads double from there up to CHUNK.
const std::size_t FIRST_READ = 1 << 14;
// Bytes taken at once when whole runs of rows are stepped over.
const std::size_t GROUP = 1024;

// Bit i of the result is the parity of bits 0 to i of x: with x the quotes
// of a block, the bytes that lie inside a field (an opening quote counts as
// inside, a closing one as outside).
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

inline uint64_t valid_mask(unsigned valid) {
  return valid >= 64 ? ~uint64_t(0) : (uint64_t(1) << valid) - 1;
}

// Bits 0 to i.
inline uint64_t through(int i) { return i == 63 ? ~uint64_t(0) : (uint64_t(1) << (i + 1)) - 1; }

inline int bit_count(uint64_t x) {
  int n = 0;
  for (; x != 0; x &= x - 1) ++n;  // rows are long: a block holds few row ends
  return n;
}

// The masks of a block from its quotes' running parity `in_quotes` (bits at
// and past `valid` must come from no quote), its line feeds and its plain
// bytes (quote, line feed, comma, CR).
inline scan_detail::block_masks finish(uint64_t in_quotes, uint64_t lfs, uint64_t plain,
                                       unsigned valid, uint64_t* inside) {
  const uint64_t mask = valid_mask(valid);
  const uint64_t in = in_quotes ^ *inside;
  // The state after the block is that of its last bit, spread to all bits.
  *inside = static_cast<uint64_t>(static_cast<int64_t>(in) >> 63);
  scan_detail::block_masks m;
  m.row_ends = lfs & ~in & mask;
  m.unusual = ~plain & ~in & mask;
  return m;
}

inline unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

inline bool is_letter(unsigned char c) { return fold(c) >= 'a' && fold(c) <= 'z'; }

}  // namespace

namespace scan_detail {

block_masks scan_block_portable(const char* p, unsigned valid, uint64_t* inside) {
  uint64_t quotes = 0, lfs = 0, plain = 0;
  const unsigned n = valid < 64 ? valid : 64;
  for (unsigned i = 0; i < n; ++i) {
    const char c = p[i];
    const uint64_t bit = uint64_t(1) << i;
    if (c == '"') quotes |= bit;
    if (c == '\n') lfs |= bit;
    if (c == '"' || c == '\n' || c == ',' || c == '\r') plain |= bit;
  }
  return finish(prefix_xor(quotes), lfs, plain, valid, inside);
}

#if defined(CSV_SCAN_X86)
block_masks scan_block_sse2(const char* p, unsigned valid, uint64_t* inside) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  uint64_t quotes = 0, lfs = 0, plain = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i q = _mm_cmpeq_epi8(v, quote);
    const __m128i l = _mm_cmpeq_epi8(v, lf);
    const __m128i o = _mm_or_si128(_mm_or_si128(q, l), _mm_or_si128(_mm_cmpeq_epi8(v, comma),
                                                                     _mm_cmpeq_epi8(v, cr)));
    quotes |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(q))) << (16 * k);
    lfs |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(l))) << (16 * k);
    plain |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(o))) << (16 * k);
  }
  return finish(prefix_xor(quotes & valid_mask(valid)), lfs, plain, valid, inside);
}

namespace {

__attribute__((target("avx2,pclmul"))) inline uint64_t clmul_prefix_xor(uint64_t x) {
  const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), all, 0)));
}

__attribute__((target("avx2"))) inline uint64_t mask64(__m256i a, __m256i b) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(a))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
}

}  // namespace

__attribute__((target("avx2,pclmul"))) block_masks scan_block_avx2(const char* p,
                                                                   unsigned valid,
                                                                   uint64_t* inside) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i qa = _mm256_cmpeq_epi8(a, quote), qb = _mm256_cmpeq_epi8(b, quote);
  const __m256i la = _mm256_cmpeq_epi8(a, lf), lb = _mm256_cmpeq_epi8(b, lf);
  const __m256i oa = _mm256_or_si256(_mm256_or_si256(qa, la),
                                     _mm256_or_si256(_mm256_cmpeq_epi8(a, comma),
                                                     _mm256_cmpeq_epi8(a, cr)));
  const __m256i ob = _mm256_or_si256(_mm256_or_si256(qb, lb),
                                     _mm256_or_si256(_mm256_cmpeq_epi8(b, comma),
                                                     _mm256_cmpeq_epi8(b, cr)));
  const uint64_t quotes = mask64(qa, qb) & valid_mask(valid);
  return finish(clmul_prefix_xor(quotes), mask64(la, lb), mask64(oa, ob), valid, inside);
}

namespace {

// Scans `blocks` whole blocks of 64 bytes in one loop: the number of row
// ends, the offset just past the last one (0 when none) and, when asked,
// whether any byte outside quotes is unusual.
template <bool Unusual>
__attribute__((target("avx2,pclmul,popcnt"))) group_info group_avx2(const char* p,
                                                                    std::size_t blocks,
                                                                    uint64_t* inside) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8('\r');
  uint64_t state = *inside;
  uint64_t unusual = 0;
  group_info g = {0, 0, false};
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i qa = _mm256_cmpeq_epi8(a, quote), qb = _mm256_cmpeq_epi8(b, quote);
    const __m256i la = _mm256_cmpeq_epi8(a, lf), lb = _mm256_cmpeq_epi8(b, lf);
    const uint64_t in = clmul_prefix_xor(mask64(qa, qb)) ^ state;
    state = static_cast<uint64_t>(static_cast<int64_t>(in) >> 63);
    const uint64_t ends = mask64(la, lb) & ~in;
    g.ends += _mm_popcnt_u64(ends);
    const std::size_t past = i * 64 + 64 - static_cast<std::size_t>(__builtin_clzll(ends | 1));
    g.last_end = ends != 0 ? past : g.last_end;
    if (Unusual) {
      const __m256i oa = _mm256_or_si256(_mm256_or_si256(qa, la),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(a, comma),
                                                         _mm256_cmpeq_epi8(a, cr)));
      const __m256i ob = _mm256_or_si256(_mm256_or_si256(qb, lb),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(b, comma),
                                                         _mm256_cmpeq_epi8(b, cr)));
      unusual |= ~mask64(oa, ob) & ~in;
    }
  }
  *inside = state;
  g.unusual = unusual != 0;
  return g;
}

}  // namespace
#endif

namespace {

group_info group_generic(const char* p, std::size_t blocks, uint64_t* inside) {
  group_info g = {0, 0, false};
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    const block_masks m = scan_block(p, 64, inside);
    g.ends += bit_count(m.row_ends);
    if (m.row_ends != 0) {
      g.last_end = i * 64 + 64 - static_cast<std::size_t>(__builtin_clzll(m.row_ends));
    }
    g.unusual = g.unusual || m.unusual != 0;
  }
  return g;
}

}  // namespace

#if defined(CSV_SCAN_X86)
namespace {
bool avx2_allowed = true;
}  // namespace

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("popcnt");
  return yes && avx2_allowed;
}

void allow_avx2(bool allowed) { avx2_allowed = allowed; }
#endif

block_masks scan_block(const char* p, unsigned valid, uint64_t* inside) {
#if defined(CSV_SCAN_X86)
  return have_avx2() ? scan_block_avx2(p, valid, inside) : scan_block_sse2(p, valid, inside);
#else
  return scan_block_portable(p, valid, inside);
#endif
}

}  // namespace scan_detail

namespace {

typedef block_masks_function scan_function;

scan_function best_scan() {
#if defined(CSV_SCAN_X86)
  return scan_detail::have_avx2() ? scan_detail::scan_block_avx2 : scan_detail::scan_block_sse2;
#else
  return scan_detail::scan_block_portable;
#endif
}

// Row ends in whole blocks, and with `Unusual` whether any byte is unusual.
template <bool Unusual>
scan_detail::group_info scan_group(const char* p, std::size_t blocks, uint64_t* inside) {
#if defined(CSV_SCAN_X86)
  if (scan_detail::have_avx2()) return scan_detail::group_avx2<Unusual>(p, blocks, inside);
#endif
  return scan_detail::group_generic(p, blocks, inside);
}

}  // namespace

// ---- needle_type ----------------------------------------------------------

needle_type::needle_type(std::string_view text, bool nocase) : _text(text), _nocase(nocase) {
  if (_nocase) {
    for (char& c : _text) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  }
}

bool needle_type::matches_at(const char* p) const {
  if (!_nocase) return std::memcmp(p, _text.data(), _text.size()) == 0;
  for (std::size_t i = 0; i < _text.size(); ++i) {
    if (fold(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(_text[i])) {
      return false;
    }
  }
  return true;
}

#if defined(CSV_SCAN_X86)
namespace {

// Compares the first and the last byte of the text at 32 places at once and
// checks the whole text only where both agree. With case folding, OR-ing
// 0x20 into a byte turns an upper case letter into its lower case; other
// bytes may turn into letters too, which the full check then rejects.
// Returns the first place tried that the loop did not cover.
// Tries the candidates a block's bit mask marks, lowest first; true with
// `*found` set at the first that passes `check`.
template <class Check>
bool first_checked(const char* p, uint32_t mask, const char** found, Check check) {
  for (; mask != 0; mask &= mask - 1) {
    const char* candidate = p + __builtin_ctz(mask);
    if (check(candidate)) {
      *found = candidate;
      return true;
    }
  }
  return false;
}

template <class Check>
__attribute__((target("avx2"))) const char* find_avx2(const char* p, const char* last_start,
                                                      const std::string& text, bool nocase,
                                                      const char** found, Check check) {
  const std::size_t n = text.size();
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char last = static_cast<unsigned char>(text[n - 1]);
  const __m256i first_v = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i last_v = _mm256_set1_epi8(static_cast<char>(last));
  // The second byte too, for texts of three bytes or more: fewer places
  // then pass the vector test only to fail the full one.
  const std::size_t k = n >= 3 ? 1 : 0;
  const unsigned char second = static_cast<unsigned char>(text[k]);
  const __m256i second_v = _mm256_set1_epi8(static_cast<char>(second));
  const __m256i first_or = _mm256_set1_epi8(nocase && is_letter(first) ? 0x20 : 0);
  const __m256i second_or = _mm256_set1_epi8(nocase && is_letter(second) ? 0x20 : 0);
  const __m256i last_or = _mm256_set1_epi8(nocase && is_letter(last) ? 0x20 : 0);
  for (; p + 32 <= last_start + 1; p += 32) {
    const __m256i a =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), first_or);
    const __m256i b = _mm256_or_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1)), last_or);
    const __m256i c = _mm256_or_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)), second_or);
    uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first_v), _mm256_cmpeq_epi8(b, last_v)),
        _mm256_cmpeq_epi8(c, second_v))));
    if (first_checked(p, mask, found, check)) return p;
  }
  return p;
}

template <class Check>
const char* find_sse2(const char* p, const char* last_start, const std::string& text,
                      bool nocase, const char** found, Check check) {
  const std::size_t n = text.size();
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char last = static_cast<unsigned char>(text[n - 1]);
  const __m128i first_v = _mm_set1_epi8(static_cast<char>(first));
  const __m128i last_v = _mm_set1_epi8(static_cast<char>(last));
  const __m128i first_or = _mm_set1_epi8(nocase && is_letter(first) ? 0x20 : 0);
  const __m128i last_or = _mm_set1_epi8(nocase && is_letter(last) ? 0x20 : 0);
  for (; p + 16 <= last_start + 1; p += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first_or);
    const __m128i b =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1)), last_or);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first_v), _mm_cmpeq_epi8(b, last_v))));
    if (first_checked(p, mask, found, check)) return p;
  }
  return p;
}

}  // namespace
#endif

const char* needle_type::find(const char* p, const char* end) const {
  const std::size_t n = _text.size();
  if (n == 0) return p;
  if (end - p < static_cast<std::ptrdiff_t>(n)) return nullptr;
  const char* last_start = end - n;  // the last place a match can start
#if defined(CSV_SCAN_X86)
  const char* found = nullptr;
  auto check = [this](const char* at) { return matches_at(at); };
  p = scan_detail::have_avx2() ? find_avx2(p, last_start, _text, _nocase, &found, check)
                               : find_sse2(p, last_start, _text, _nocase, &found, check);
  if (found != nullptr) return found;
#endif
  for (; p <= last_start; ++p) {
    if (matches_at(p)) return p;
  }
  return nullptr;
}

// ---- row_scanner ----------------------------------------------------------

row_scanner::row_scanner(std::istream& in, std::size_t chunk)
    : _in(in),
      _chunk(chunk > 0 ? chunk : CHUNK),
      _read_size(_chunk < FIRST_READ ? _chunk : FIRST_READ),
      _buf(_read_size + 128),
      _base(in.tellg()),
      _scan_block(best_scan()) {
  if (_base < 0) _base = 0;
}

bool row_scanner::refill() {
  // Keep the current row, drop what lies before it.
  const std::size_t shift = _row_begin;
  if (shift > 0) {
    std::memmove(_buf.data(), _buf.data() + shift, _len - shift);
    _len -= shift;
    _scan -= shift;
    _row_begin = 0;
    _row_end = 0;
    _base += static_cast<std::streamoff>(shift);
    if (_hit != npos && _hit >= shift) {
      _hit -= shift;
    } else {
      _hit = npos;
      _hit_until = npos;
    }
  }
  // Room for the read and a block past it; a row longer than the buffer
  // grows it.
  const std::size_t need = _len + _read_size + 64;
  if (_buf.size() < need) _buf.grow(need > 2 * _buf.size() ? need : 2 * _buf.size(), _len);
  _in.read(_buf.data() + _len, static_cast<std::streamsize>(_read_size));
  const std::size_t got = static_cast<std::size_t>(_in.gcount());
  _len += got;
  if (got < _read_size) {
    _eof = true;
  } else if (_read_size < _chunk) {
    // A small file costs a small buffer; a large one is read in chunks.
    _read_size = 2 * _read_size < _chunk ? 2 * _read_size : _chunk;
  }
  return got > 0;
}

bool row_scanner::next_block() {
  while (_len - _scan < 64 && !_eof) refill();
  if (_scan >= _len) return false;
  const unsigned valid = _len - _scan < 64 ? static_cast<unsigned>(_len - _scan) : 64;
  const scan_detail::block_masks m = _scan_block(_buf.data() + _scan, valid, &_inside);
  _block = _scan;
  _scan += valid;
  _ends = m.row_ends;
  _unusual = m.unusual;
  return true;
}

bool row_scanner::take_row() {
  for (;;) {
    if (_ends != 0) {
      const int i = __builtin_ctzll(_ends);
      const uint64_t upto = through(i);
      _row_unusual = _pending_unusual || (_unusual & upto) != 0;
      _pending_unusual = false;
      _unusual &= ~upto;
      _ends &= _ends - 1;
      _row_end = _block + static_cast<std::size_t>(i) + 1;
      return true;
    }
    // The rest of the block belongs to a row that goes on.
    if (_unusual != 0) _pending_unusual = true;
    _unusual = 0;
    if (!next_block()) {
      // Bytes after the last line feed make no row.
      _row_end = _row_begin;
      return false;
    }
  }
}

bool row_scanner::next_row() {
  _row_begin = _row_end;
  return take_row();
}

long row_scanner::skip_rows(long n) {
  long skipped = 0;
  _row_begin = _row_end;
  while (skipped < n) {
    if (_ends == 0) {
      // Whole groups of blocks at once while they end fewer rows than are
      // left to skip. Their unusual bytes are not looked at, so the row
      // that goes on past a group counts as unusual.
      for (;;) {
        if (_len - _scan < GROUP && !_eof) {
          refill();
          continue;
        }
        if (_len - _scan < GROUP) break;
        uint64_t state = _inside;
        const scan_detail::group_info g =
            scan_group<false>(_buf.data() + _scan, GROUP / 64, &state);
        if (skipped + g.ends > n) break;
        skipped += g.ends;
        _inside = state;
        if (g.ends > 0) _row_begin = _row_end = _scan + g.last_end;
        _pending_unusual = true;
        _scan += GROUP;
      }
      if (_unusual != 0) _pending_unusual = true;
      _unusual = 0;
      if (!next_block()) break;
      continue;
    }
    // Every row that ends in this block at once, when they are all wanted.
    const int count = bit_count(_ends);
    if (n - skipped >= count) {
      const int last = 63 - __builtin_clzll(_ends);
      skipped += count;
      _unusual &= ~through(last);
      _pending_unusual = false;
      _ends = 0;
      _row_begin = _row_end = _block + static_cast<std::size_t>(last) + 1;
      continue;
    }
    take_row();
    _row_begin = _row_end;
    ++skipped;
  }
  _row_end = _row_begin;
  return skipped;
}

void row_scanner::look_for(const needle_type& needle, std::size_t end) {
  // _hit is the first match at or after the current row's start, or npos
  // with no match starting before _hit_until; either holds since the last
  // search, which began at an earlier row's start.
  if (_hit != npos && _hit >= _row_begin) return;
  if (_hit == npos && _hit_until != npos && end <= _hit_until) return;
  const char* found = needle.find(_buf.data() + _row_begin, _buf.data() + _len);
  if (found != nullptr) {
    _hit = static_cast<std::size_t>(found - _buf.data());
  } else {
    _hit = npos;
    _hit_until = _len;
  }
}

bool row_scanner::next_row_with(const needle_type& needle) {
  if (_hit_needle != &needle) {
    _hit_needle = &needle;
    _hit = npos;
    _hit_until = npos;
  }
  if (needle.empty()) return next_row();
  _row_begin = _row_end;
  for (;;) {
    if (_ends == 0) {
      // Whole groups of blocks at once while they hold no unusual byte and
      // no match starts in them, nor in the row that goes on into them.
      while (!_pending_unusual && _unusual == 0) {
        if (_len - _scan < GROUP && !_eof) {
          refill();
          continue;
        }
        if (_len - _scan < GROUP) break;
        look_for(needle, _scan + GROUP);
        if (_hit != npos && _hit < _scan + GROUP) break;
        uint64_t state = _inside;
        const scan_detail::group_info g =
            scan_group<true>(_buf.data() + _scan, GROUP / 64, &state);
        if (g.unusual) break;
        _inside = state;
        if (g.ends > 0) _row_begin = _row_end = _scan + g.last_end;
        _scan += GROUP;
      }
      if (_unusual != 0) _pending_unusual = true;
      _unusual = 0;
      if (!next_block()) {
        _row_end = _row_begin;
        return false;
      }
      continue;
    }
    // All rows that end in this block are stepped over at once when none is
    // unusual and no match starts before the last of them ends.
    const int last = 63 - __builtin_clzll(_ends);
    const uint64_t upto_last = through(last);
    const std::size_t end = _block + static_cast<std::size_t>(last) + 1;
    if (!_pending_unusual && (_unusual & upto_last) == 0) {
      look_for(needle, end);
      if (_hit == npos || _hit >= end) {
        _unusual &= ~upto_last;
        _ends = 0;
        _row_begin = _row_end = end;
        continue;
      }
    }
    // Otherwise one row at a time.
    take_row();
    if (_row_unusual) return true;
    look_for(needle, _row_end);
    if (_hit != npos && _hit < _row_end) return true;
    _row_begin = _row_end;
  }
}

long row_scanner::count_rest() {
  long rows = 0;
  while (next_row()) ++rows;
  return rows;
}

// ---- byte_buffer ------------------------------------------------------------

namespace {

// The kept buffer; the process has one thread.
std::unique_ptr<char[]> spare;
std::size_t spare_size = 0;

std::unique_ptr<char[]> take_buffer(std::size_t* size) {
  if (spare != nullptr && spare_size >= *size) {
    *size = spare_size;
    spare_size = 0;
    return std::move(spare);
  }
  return std::unique_ptr<char[]>(new char[*size]);
}

void give_back(std::unique_ptr<char[]> data, std::size_t size) {
  if (data != nullptr && size > spare_size) {
    spare = std::move(data);
    spare_size = size;
  }
}

}  // namespace

scan_detail::byte_buffer::byte_buffer(std::size_t size) : _size(size) {
  _data = take_buffer(&_size);
}

scan_detail::byte_buffer::~byte_buffer() { give_back(std::move(_data), _size); }

void scan_detail::byte_buffer::grow(std::size_t size, std::size_t keep) {
  std::unique_ptr<char[]> bigger = take_buffer(&size);
  std::memcpy(bigger.get(), _data.get(), keep);
  _data.swap(bigger);
  give_back(std::move(bigger), _size);
  _size = size;
}

// ---- row_parser -------------------------------------------------------------

bool row_parser::parse(std::string_view bytes, csv_row_type& row) {
  _view.set(bytes.data(), bytes.data() + bytes.size());
  _in.clear();
  return static_cast<bool>(_in >> row);
}

// ---- count_rows_fast --------------------------------------------------------

long count_rows_fast(std::istream& in, std::size_t chunk) {
  if (chunk == 0) chunk = CHUNK;
  // Only the bytes a read fills are touched, so a small file costs little.
  // Up to 63 carried bytes plus a read of `chunk` can leave the last partial
  // block starting past `chunk`, and every block load reads 64 bytes.
  scan_detail::byte_buffer buf(chunk + 128);
  std::size_t read_size = chunk < FIRST_READ ? chunk : FIRST_READ;
  uint64_t inside = 0;
  long rows = 0;
  std::size_t held = 0;  // bytes carried over, fewer than 64
  for (;;) {
    in.read(buf.data() + held, static_cast<std::streamsize>(read_size));
    if (read_size < chunk) read_size = 2 * read_size < chunk ? 2 * read_size : chunk;
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const std::size_t len = held + got;
    const std::size_t blocks = len / 64;
    rows += scan_group<false>(buf.data(), blocks, &inside).ends;
    held = len - blocks * 64;
    if (got == 0 || !in) {
      if (held > 0) {
        rows += bit_count(scan_detail::scan_block(buf.data() + blocks * 64,
                                                  static_cast<unsigned>(held), &inside)
                              .row_ends);
      }
      return rows;
    }
    std::memmove(buf.data(), buf.data() + blocks * 64, held);
  }
}

}  // namespace csv_reader
