// Names, header rows and default contents of the data files, and the only
// ways the system creates or grows them: whole-file creation that never
// touches an existing file, and whole-row appends that roll back on failure.
#ifndef MSG_DATA_FILES_H
#define MSG_DATA_FILES_H

#include <sys/types.h>

#include <string>

namespace message_board {

enum { MAX = 1024 };  // buffer size of names that carry a board number

extern const char* const TREE_HEADER;      // "\"id\",\"parent_id\",...\n"
extern const char* const BOARD_HEADER;     // "\"id\",\"title\",...\n"
extern const char* const ACCOUNT_HEADER;   // "\"username\",\"password\",...\n"
extern const char* const TREE_DEFAULT;     // header and the seven default rows

// DATA_DIR followed by `name`.
std::string data_file(const char* name);

// DATA_DIR + "message_board<id>.csv" (or ".lock"). False when the name would
// not fit in MAX bytes with its terminator; such a file cannot be opened.
bool board_file_name(long id, std::string* name);
bool board_lock_name(long id, std::string* name);

// Creates `file_name` holding `content` when no file of that name exists. The
// content is written to a temporary file in the same directory and linked
// into place, so nobody sees the file half written and an existing file is
// never touched. False when the file was not created (it existed, or an
// error).
bool create_file(const std::string& file_name, const std::string& content,
                 mode_t mode);

// Replaces `file_name` with a file holding `content`: the content is written
// to a temporary file in the same directory and renamed over the old name,
// so a reader or a crash sees either the old or the new content. False on
// any error (the old file is then unchanged).
bool replace_file(const std::string& file_name, const std::string& content,
                  mode_t mode);

// Creates a board file holding only its header row, unless it exists.
void write_default(const std::string& file_name);

enum append_result { APPEND_OK, APPEND_OPEN_FAILED, APPEND_WRITE_FAILED };

// Whether a field of a file's rows may hold a raw line feed: the account
// file's may; csv_encode keeps them out of board rows, which lets an append
// check a board file's end without reading the whole file.
enum line_breaks { FIELDS_MAY_HOLD_LINE_BREAKS, FIELDS_WITHOUT_LINE_BREAKS };

// Appends `row` with a single write on an O_APPEND descriptor. When the file
// is missing it is created holding `header` followed by the row. A row that a
// killed writer left without its end is cut off first. A failed or short
// write truncates the file back to its previous length.
// REQUIRES: caller holds the file's exclusive lock.
append_result append_row(const std::string& file_name, const std::string& header,
                         const std::string& row, mode_t mode,
                         line_breaks breaks = FIELDS_MAY_HOLD_LINE_BREAKS);

}  // namespace message_board

#endif
