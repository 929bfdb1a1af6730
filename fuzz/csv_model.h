// A byte-at-a-time model of the CSV row algorithm, for the fuzz targets that
// check the row reader and the block scanner against it. Deliberately plain:
// one byte, one decision, as the dialect describes a row.
#ifndef FUZZ_CSV_MODEL_H
#define FUZZ_CSV_MODEL_H

#include <cstddef>
#include <string>
#include <vector>

#include "csv.h"

namespace fuzz_model {

struct model_row {
  csv_reader::csv_row_type fields;
  std::size_t begin = 0;  // offset of the row's first byte
  std::size_t end = 0;    // offset just past its line feed
  // Whether a byte outside quotes is other than a comma, CR or line feed;
  // the reader glues such bytes to the next field.
  bool unusual = false;
};

// Reads the row at `*pos`. False once the input is exhausted; `row->fields`
// then holds the fields completed before the end.
inline bool read_row(const std::string& s, std::size_t* pos, model_row* row) {
  row->fields.clear();
  row->begin = *pos;
  row->unusual = false;
  std::string acc;
  bool in_col = false;
  while (*pos < s.size()) {
    char ch = s[(*pos)++];
    if (!in_col && ch == ',') continue;
    if (!in_col && ch == '\n') {
      row->end = *pos;
      return true;
    }
    if (ch == '"') {
      if (in_col && *pos < s.size() && s[*pos] == '"') {
        ++*pos;
        acc += '"';
      } else if (in_col) {
        row->fields.push_back(acc);
        acc.clear();
        in_col = false;
      } else {
        in_col = true;
      }
      continue;
    }
    if (!in_col && ch != '\r') row->unusual = true;
    acc += ch;
  }
  row->end = *pos;
  return false;
}

// Every row that reads with a good stream, in order.
inline std::vector<model_row> read_rows(const std::string& s) {
  std::vector<model_row> rows;
  std::size_t pos = 0;
  model_row row;
  while (read_row(s, &pos, &row)) rows.push_back(row);
  return rows;
}

}  // namespace fuzz_model

#endif
