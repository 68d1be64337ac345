// The entries of one directory as the file functions walk them: sorted, so
// that every result that depends on the listing order is the same on every
// machine (the system's own order is arbitrary), and filtered by a wildcard
// pattern.
#pragma once

#include "lib/base/text/LString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DirectoryEntryW {
    LStringW name;
    // A directory by the entry itself: a symbolic link is never one, so the
    // walkers never follow links out of their tree.
    bool isDirectory = false;
    // Seconds since 1970 (UTC); negative for earlier times.
    int64_t lastWriteTime = 0;
    // The name as the system's bytes, for calls relative to the directory.
    std::string systemName;
};

// The entries of the directory base (a library path ending in a separator)
// whose names match pattern (Wildcard.h: ASCII letter case is ignored, while
// exact path lookups elsewhere stay case-sensitive), ordered by their
// upper-cased UTF-16 names (then by the names themselves). "." and ".." and
// names the library cannot address (IsReachableSystemName) are left out. An
// unreadable or missing directory lists nothing.
std::vector<DirectoryEntryW> ListDirectoryEntries(const LStringW& base, std::u16string_view pattern);

// The same for an open directory (DirectoryListing.h), which stays open.
std::vector<DirectoryEntryW> ListDirectoryEntriesAt(int directory, std::u16string_view pattern);

// True when an extension or pattern holds a separator: such a pattern would
// reach outside its directory, so the functions list nothing for it and log
// one error entry under source (logged here).
bool RefusePatternWithSeparator(const char16_t* source, const LStringW& pattern);
