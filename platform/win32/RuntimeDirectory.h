// The user's private directory for small runtime files (the lock files of
// named mutexes).
#pragma once

namespace win32 {

// Opens the directory that $XDG_RUNTIME_DIR names when it is an absolute path
// to a directory owned by the effective user with mode 0700; otherwise the
// folder /tmp/lhost-<euid>, made on first use with mode 0700. Returns a
// close-on-exec descriptor of the directory, or -1 with the last error set
// (ERROR_ACCESS_DENIED when the folder is a link, not a directory, belongs to
// another user or grants access to others).
int OpenUserRuntimeDirectory();

// The same choice with the runtime directory and the temporary root given
// (runtimeDir may be null), for callers that do not use the environment.
int OpenUserRuntimeDirectory(const char* runtimeDir, const char* tempRoot);

}  // namespace win32
