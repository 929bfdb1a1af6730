// The CSV dialect of the data files: a row reader and the header row map.
// Every field is quoted; a row ends at a line feed outside quotes.
#ifndef CSV_H
#define CSV_H

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace csv_reader {

typedef std::vector<std::string> csv_row_type;
typedef std::map<std::string, int> csv_row_map_type;

// Reads the next row of `in` into `row`. The stream stays good after a row
// ended by a line feed and fails at the end of data; a last row without its
// line feed is read but reported as a failure, so loops never use it.
std::istream& operator>>(std::istream& in, csv_row_type& row);

// Records each field of a header row as a column name with its index. The
// map is not emptied first; a name given twice keeps its later index.
void map_row(const csv_row_type& row, csv_row_map_type& row_map);

// The field of `row` in the column `name`, looked up through the header map
// with its inserting subscript (a missing column reads column 0). A row too
// short for the index reads as the empty text.
const std::string& field(const csv_row_type& row, csv_row_map_type& row_map,
                         const std::string& name);

// The number of rows that operator>> would deliver from the current position
// of `in` to its end (rows ended by a line feed outside quotes), without
// building them. Read the header row first to count data rows only.
long count_rows(std::istream& in);

}  // namespace csv_reader

#endif
