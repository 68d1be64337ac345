// Draining the calling thread's window-message queue.
#pragma once

#include "platform/win32/types/Types.h"

// Removes every message now in the calling thread's queue, translating and
// dispatching each in turn. With message 18 (WM_QUIT) quit messages are
// removed and dropped instead; with any other number everything is
// dispatched. Returns 0 once the queue is empty.
int ProcessMessages(UINT message);
