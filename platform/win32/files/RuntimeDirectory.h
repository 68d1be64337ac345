// The user's private folder for named objects: shared-memory areas, their
// guards and the lock files of named mutexes. Only its owner can create or
// remove entries in it, so no other account can plant or take away a name.
#pragma once

#include <string>

namespace win32 {

// Where to look, in this order; an empty text skips that place.
struct RuntimeDirectoryPlaces {
    std::string runtimeDir;  // $XDG_RUNTIME_DIR
    std::string runUser;     // /run/user/<euid>
    std::string shmFolder;   // /dev/shm/lhost-<euid>
    std::string cacheHome;   // $XDG_CACHE_HOME when absolute, else $HOME/.cache
};

// The places of this process: the environment, the effective uid and, when
// HOME is unset, the home folder of the user database.
RuntimeDirectoryPlaces CurrentRuntimeDirectoryPlaces();

// Opens the first usable folder of the places:
//   1. runtimeDir, when it is an absolute path to a directory (not a link)
//      owned by the effective user with mode 0700;
//   2. runUser, on the same terms;
//   3. shmFolder, made with mode 0700 on first use, on the same terms: a
//      folder of that name that another account planted (or a link, or a
//      file) is refused, with a note on standard error when the cache folder
//      is then used;
//   4. the folder "lhost-runtime" inside cacheHome, made with mode 0700 on
//      first use (cacheHome too, when missing), where cacheHome must be a
//      directory owned by the effective user that neither group nor others
//      may write, and the folder itself must be a directory (not a link)
//      owned by the effective user with mode 0700.
// Folders are made with exactly their mode, whatever the umask. A
// world-writable directory is never used. Returns a close-on-exec
// descriptor, or -1 with the last error set (ERROR_ACCESS_DENIED when a
// folder exists and fails the checks) and a text that names every place
// tried and why it was refused, kept for RuntimeDirectoryProblem and written
// once to standard error.
int OpenUserRuntimeDirectory(const RuntimeDirectoryPlaces& places);
int OpenUserRuntimeDirectory();

// The refusal text of the calling thread's last failed open; empty after a
// successful one.
std::string RuntimeDirectoryProblem();

// The path of the folder that the calling thread's last successful open
// gave; empty after a failed one and before any.
std::string RuntimeDirectoryPath();

// The path of the folder that OpenUserRuntimeDirectory() opens now, for
// telling the user where the named objects are; empty when none passes.
std::string UserRuntimeDirectoryPath();

}  // namespace win32
