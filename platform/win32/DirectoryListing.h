// Reading one directory: the stand-in for the original platform's directory
// searches. Names are the system's bytes; ordering and pattern matching
// belong to the callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct DirectoryEntry {
    std::string name;
    // S_ISDIR of the entry itself: a symbolic link is never a directory, so
    // walkers that descend into directories never follow one.
    bool isDirectory = false;
    // The last-write time in whole seconds since 1970 (UTC).
    int64_t lastWriteTime = 0;
};

// The entries of directory path, "." and ".." left out, in the system's
// order. Entries that vanish while they are read are left out too. False
// with the last error set when the directory cannot be opened.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

}  // namespace win32
