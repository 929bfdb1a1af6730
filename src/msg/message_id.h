// The message id counter in id.dat, serialised by an exclusive lock on id.lock.
#ifndef MSG_MESSAGE_ID_H
#define MSG_MESSAGE_ID_H

namespace message_board {

// The next message id, or 0 when none could be drawn. id.dat is replaced
// atomically (temporary file, then rename) while id.lock is held.
long get_next_id();

}  // namespace message_board

#endif
