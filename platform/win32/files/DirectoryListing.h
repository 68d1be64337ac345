// Reading one directory: the stand-in for the original platform's directory
// searches. Names are the system's bytes; ordering and pattern matching
// belong to the callers.
//
// Trees that other users may write are walked through open directories:
// each sub-directory is opened inside its parent by name without following
// a link (OpenSubDirectory), listed through its descriptor, and its entries
// are then handled relative to that descriptor, so that a directory swapped
// for a link after it was listed never leads out of the tree.
#pragma once

#include "platform/win32/types/UniqueFd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct DirectoryEntry {
    std::string name;
    // S_ISDIR of the entry itself: a symbolic link is never a directory, so
    // walkers that descend into directories never follow one.
    bool isDirectory = false;
    // The last-write time in whole seconds since 1970 (UTC); negative for
    // earlier times.
    int64_t lastWriteTime = 0;
};

// The entries of directory path, "." and ".." left out, in the system's
// order. Entries that vanish while they are read are left out too. False
// with the last error set when the directory cannot be opened.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// The same for an open directory; the descriptor stays open and can be
// listed again.
bool ReadDirectoryAt(int directory, std::vector<DirectoryEntry>& entries);

// Opens the directory path for walking (links in the path are followed:
// the path is the caller's). Invalid with errno and the last error set.
UniqueFd OpenDirectory(const std::string& path);

// Opens the entry name of the open directory parent when it is a directory
// now, never following a link: invalid with errno ENOTDIR or ELOOP when it
// is anything else now, a link included (nothing else is opened), ENOENT
// when it is gone. The last error is set too.
UniqueFd OpenSubDirectory(int parent, const std::string& name);

}  // namespace win32
