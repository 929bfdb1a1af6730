#include "msg/tree_lookup.h"

#include <fstream>

#include "csv.h"
#include "msg/data_files.h"
#include "msg/number.h"

namespace message_board {

// Rows are plain vectors, so the row reader is not found by argument lookup.
using csv_reader::operator>>;

namespace {

// The `column` of the first tree row whose id is `id`; every failure gives
// the empty text, which the pages show as an empty description or path.
std::string lookup(long id, const char* column) {
  std::ifstream in(data_file("tree.csv"), std::ios::binary);
  if (!in) return std::string();

  csv_reader::csv_row_type row;
  csv_reader::csv_row_map_type row_map;
  if (!(in >> row)) return std::string();
  csv_reader::map_row(row, row_map);

  while (in >> row) {
    if (parse_long(csv_reader::field(row, row_map, "id").c_str()) == id) {
      return csv_reader::field(row, row_map, column);
    }
  }
  return std::string();
}

}  // namespace

std::string find_message(long id) { return lookup(id, "message"); }

std::string get_path(long id) { return lookup(id, "path"); }

}  // namespace message_board
