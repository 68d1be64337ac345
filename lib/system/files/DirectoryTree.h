// Walking directory trees to remove, delete, copy and empty them. The walks
// take entries in the order of DirectoryEntries.h and never follow symbolic
// links, also when another user changes the tree during the walk: each
// directory is opened inside its parent without following a link, listed
// through that descriptor, and its entries are deleted, opened or made
// relative to it as it is read. An entry that has become a link or a file
// since it was listed is handled as what it is now (a link is deleted or
// copied as a file, never walked into), so nothing outside the tree is ever
// deleted or written. Only regular files are opened for their bytes. The
// directory a caller names is opened as named (links in that path are the
// caller's). Failures are logged under the function's name as
// "<error text>:<path>".
#pragma once

#include "lib/base/time/LDateTime.h"
#include "lib/base/text/LString.h"

#include <functional>

// Removes every sub-directory of dir, deepest first; the first that cannot
// be removed (one that still holds files, or that has become a link) ends the
// work with false, unlogged. False when dir does not exist; dir itself stays.
bool RemoveSubDirectories(const LStringW& dir);

// Deletes the files (and links) of the tree whose last-write time t (local
// time, also before 1970) lies in from <= t < to + 1 day, then removes the
// sub-directories that are left empty. A failed deletion is logged and the
// walk goes on; the result is false when any in dir itself failed (those of
// sub-directories are logged only). dir itself stays. An empty dir gives
// false.
bool DeleteDirectory(const LStringW& dir, const LDateTime& from, const LDateTime& to);

// Copies the tree of src into dst, replacing files there and creating the
// sub-directories it needs; dst itself is not created (a file met first in a
// missing dst fails; a sub-directory met first creates it). The first failed
// copy is logged (with the source path) and ends the copy with false. In the
// target, a file that is a link is replaced by the copy (the link goes, what
// it points to stays untouched); a sub-directory that is a link is refused
// (logged with the target path, ERROR_ACCESS_DENIED) and ends the copy with
// false. A FIFO, socket or device in the source is not copied: it is logged
// (ERROR_BAD_FILE_TYPE) and the copy goes on, but the result is false.
bool CopyDirectory(const LStringW& src, const LStringW& dst);

// Deletes every file and link of the tree (read-only ones too), then its
// sub-directories; dir stays. The first failed deletion is logged and gives
// false; a missing dir gives false. Names the library cannot address (one
// holding a backslash, or bytes that are not UTF-8) are never listed, so
// they and the directories holding them stay: the result is false, unlogged,
// whenever anything of the tree remains.
bool ClearDirectory(const LStringW& dir);

// Deletes the files of one directory that match the last part of path (a
// pattern or a name; see FindFiles, mode 0). The first failure is logged
// under "ClearDirectory" and gives false; no match is true. Sub-directories
// are never touched.
bool DeleteMatchingFiles(const LStringW& path);

// Copies the files FindFiles(src, ext, mode 0) lists into the existing
// directory dst, replacing files there (a link there is replaced, never
// written through). A failed copy, a FIFO, socket or device among them
// included, is logged as "<error text>:<source> To <target>" and the copy
// goes on; the result is false when any failed.
bool CopyPathToPath(const LStringW& src, const LStringW& dst, const LStringW& ext);

// Called by the walkers with each directory's path (ending in a separator)
// after they listed it and before they work on its entries (for tests,
// which change the tree meanwhile); an empty function removes the hook.
void SetDirectoryWalkHook(std::function<void(const LStringW& directory)> hook);
