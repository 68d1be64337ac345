// Walking directory trees to remove, delete, copy and empty them. The walks
// take entries in the order of DirectoryEntries.h and never follow symbolic
// links: a link is deleted or copied as a file, so nothing outside the tree
// is ever deleted, and copying a link to a directory fails as a failed file
// copy does. Failures are logged under the function's name as
// "<error text>:<path>".
#pragma once

#include "lib/core/base/LDateTime.h"
#include "lib/core/base/LString.h"

// Removes every sub-directory of dir, deepest first; the first that cannot
// be removed (one that still holds files) ends the work with false, unlogged.
// False when dir does not exist; dir itself stays.
bool RemoveSubDirectories(const LStringW& dir);

// Deletes the files of the tree whose last-write time t (local time) lies in
// from <= t < to + 1 day, then removes the sub-directories that are left
// empty. A failed deletion is logged and the walk goes on; the result is
// false when any failed. dir itself stays. An empty dir gives false.
bool DeleteDirectory(const LStringW& dir, const LDateTime& from, const LDateTime& to);

// Copies the tree of src into dst, replacing files there and creating the
// sub-directories it needs; dst itself is not created (a file met first in a
// missing dst fails; a sub-directory met first creates it). The first failed
// copy is logged (with the source path) and ends the copy with false.
bool CopyDirectory(const LStringW& src, const LStringW& dst);

// Deletes every file of the tree (read-only ones too), then its
// sub-directories; dir stays. The first failed deletion is logged and gives
// false; a missing dir gives false.
bool ClearDirectory(const LStringW& dir);

// Deletes the files of one directory that match the last part of path (a
// pattern or a name; see FindFiles, mode 0). The first failure is logged
// under "ClearDirectory" and gives false; no match is true. Sub-directories
// are never touched.
bool DeleteMatchingFiles(const LStringW& path);

// Copies the files FindFiles(src, ext, mode 0) lists into the existing
// directory dst, replacing files there. A failed copy is logged as
// "<error text>:<source> To <target>" and the copy goes on; the result is
// false when any failed.
bool CopyPathToPath(const LStringW& src, const LStringW& dst, const LStringW& ext);
