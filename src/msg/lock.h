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

}  // namespace message_board

#endif
