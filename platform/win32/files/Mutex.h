// Named mutexes, used by the system as markers of a running instance: a name
// exists while any process holds a handle to it, and creating it tells whether
// it existed. Waiting on a mutex is not provided.
#pragma once

#include "platform/win32/types/Security.h"
#include "platform/win32/types/Types.h"

// Creates the mutex `name` or opens it when it exists. Returns a handle in both
// cases, and sets the last error to ERROR_ALREADY_EXISTS when some handle to the
// name was open already (in this process or another), else to ERROR_SUCCESS.
// A null or empty name gives an unnamed mutex, new every time.
//
// Each name is a lock file in the user's private runtime directory: the first
// holder takes a write lock on it and turns it into a read lock in one step;
// later holders find the write lock refused and take a read lock. The locks
// belong to the handle's own open file, so they go with the last handle, also
// when the process dies, and a child process never inherits them.
//
// Returns NULL with the last error set for an invalid name (see
// win32::PosixObjectName), an unusable runtime directory, or a lock file that
// is a link or that another user owns or could open (ERROR_ACCESS_DENIED).
// `attributes` and `initialOwner` are accepted and have no effect: access is
// owner-only, and ownership only matters to waits.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
