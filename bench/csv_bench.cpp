// Throughput of the row reader on a generated board file of 100,000 rows
// (read every row; count rows without building them), beside a reader that
// takes one byte at a time through get() and peek() for comparison.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "csv.h"
#include "msg/data_files.h"
#include "msg/encode.h"

namespace {

const int ROWS = 100000;

// A board file like a busy board's: encoded titles and texts of varied
// length, some replies, a few quotes and line breaks in the texts.
class board_file {
 public:
  board_file() {
    char dir[] = "/tmp/csv_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    _dir = dir;
    _name = _dir + "/message_board4.csv";
    std::mt19937 rng(42);
    std::string words[] = {"board", "message", "reply", "\"quoted\"", "C++", "line\r\nbreak",
                           "<tag>", "a&b", "compiler", "thread", "lock", "file"};
    std::string content = message_board::BOARD_HEADER;
    for (int i = 0; i < ROWS; ++i) {
      std::string title, text;
      for (int w = 0, n = 2 + rng() % 6; w < n; ++w) title += words[rng() % 12] + " ";
      for (int w = 0, n = 10 + rng() % 80; w < n; ++w) text += words[rng() % 12] + " ";
      std::string parent = rng() % 3 == 0 ? std::to_string(100 + rng() % (i + 1)) : "";
      content += "\"" + std::to_string(100 + i) + "\",\"" +
                 message_board::csv_encode(title.c_str()) + "\",\"" +
                 message_board::csv_encode("Some Author") + "\",\"" +
                 message_board::csv_encode(text.c_str()) + "\",\"" + parent +
                 "\",\"01/02/2024 03:04:05\"\n";
    }
    std::ofstream(_name, std::ios::binary) << content;
    _size = content.size();
  }
  ~board_file() {
    std::remove(_name.c_str());
    rmdir(_dir.c_str());
  }
  const std::string& name() const { return _name; }
  size_t size() const { return _size; }

 private:
  std::string _dir;
  std::string _name;
  size_t _size = 0;
};

const board_file& file() {
  static board_file f;
  return f;
}

void report(benchmark::State& state, long rows) {
  if (rows != ROWS) state.SkipWithError("wrong row count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file().size());
  state.counters["MB/s"] = benchmark::Counter(file().size() / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rows"] = rows;
}

void BM_ReadRows(benchmark::State& state) {
  const std::string& name = file().name();  // generated outside the timing
  long rows = 0;
  for (auto _ : state) {
    std::ifstream in(name, std::ios::binary);
    csv_reader::csv_row_type row;
    csv_reader::operator>>(in, row);
    rows = 0;
    while (csv_reader::operator>>(in, row)) ++rows;
    benchmark::DoNotOptimize(row);
  }
  report(state, rows);
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond);

void BM_CountRows(benchmark::State& state) {
  const std::string& name = file().name();  // generated outside the timing
  long rows = 0;
  for (auto _ : state) {
    std::ifstream in(name, std::ios::binary);
    csv_reader::csv_row_type header;
    csv_reader::operator>>(in, header);
    rows = csv_reader::count_rows(in);
  }
  report(state, rows);
}
BENCHMARK(BM_CountRows)->Unit(benchmark::kMillisecond);

// The same rows read one byte at a time through the stream's sentries.
void BM_ReadRowsByteAtATime(benchmark::State& state) {
  const std::string& name = file().name();  // generated outside the timing
  long rows = 0;
  for (auto _ : state) {
    std::ifstream in(name, std::ios::binary);
    csv_reader::csv_row_type row;
    std::string str;
    bool in_col = false;
    rows = -1;  // the header
    char ch;
    while (in.get(ch)) {
      if (!in_col && ch == ',') continue;
      if (!in_col && ch == '\n') {
        ++rows;
        row.clear();
        continue;
      }
      if (ch == '"') {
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
    benchmark::DoNotOptimize(row);
  }
  report(state, rows);
}
BENCHMARK(BM_ReadRowsByteAtATime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
