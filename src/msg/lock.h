// Advisory flock locks on the empty lock files beside the data files: one for
// the account file, one per board, one for the id counter (taken inside
// get_next_id). A held lock is its open descriptor; negative means none.
#ifndef MSG_LOCK_H
#define MSG_LOCK_H

namespace message_board {

int pass_read_lock();
int pass_write_lock();
int pass_unlock(int fd);

// Board locks write a line into the page when the lock request or the
// release fails; a lock file name that does not fit MAX gives -1 silently.
int msg_read_lock(long id);
int msg_write_lock(long id);
int msg_unlock(long id, int fd);

// Holds a lock from construction to release() or the end of the scope, and
// releases it exactly once through the unlock functions above. Like a caller
// that releases by hand, a board guard whose lock failed (-1) still calls
// msg_unlock, which writes its failure line.
class board_lock_guard {
 public:
  board_lock_guard(long id, bool exclusive)
      : _id(id), _fd(exclusive ? msg_write_lock(id) : msg_read_lock(id)) {}
  ~board_lock_guard() { release(); }
  board_lock_guard(const board_lock_guard&) = delete;
  board_lock_guard& operator=(const board_lock_guard&) = delete;

  int fd() const { return _fd; }
  // The result of msg_unlock, or 0 when already released.
  int release() {
    if (_released) return 0;
    _released = true;
    return msg_unlock(_id, _fd);
  }

 private:
  long _id;
  int _fd;
  bool _released = false;
};

class account_lock_guard {
 public:
  explicit account_lock_guard(bool exclusive)
      : _fd(exclusive ? pass_write_lock() : pass_read_lock()) {}
  ~account_lock_guard() { release(); }
  account_lock_guard(const account_lock_guard&) = delete;
  account_lock_guard& operator=(const account_lock_guard&) = delete;

  int fd() const { return _fd; }
  // The result of pass_unlock, or 0 when already released.
  int release() {
    if (_released) return 0;
    _released = true;
    return pass_unlock(_fd);
  }

 private:
  int _fd;
  bool _released = false;
};

}  // namespace message_board

#endif
