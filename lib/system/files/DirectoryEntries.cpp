/*
 * Reads one directory, by path or by open descriptor, through the platform reader. Both ways pass
 * the raw entries to one shared step. That step drops names the library cannot address, keeps the
 * wildcard matches and sorts them. A directory that cannot be read gives an empty list and is not
 * logged. A separate check refuses patterns that hold a separator and logs the refusal.
 */
#include "lib/system/files/DirectoryEntries.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "lib/base/paths/Wildcard.h"
#include "platform/win32/files/DirectoryListing.h"
#include "platform/win32/types/LastError.h"

#include <algorithm>
#include <optional>

namespace {

std::vector<DirectoryEntryW> SortedMatches(const std::vector<win32::DirectoryEntry>& raw, std::u16string_view pattern)
{
    std::vector<DirectoryEntryW> entries;
    struct Keyed {
        std::u16string key;
        DirectoryEntryW entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(raw.size());
    for (const win32::DirectoryEntry& item : raw) {
        if (!IsReachableSystemName(item.name))
            continue;
        LStringW name = FromSystemPath(item.name);
        if (!MatchesWildcard(name, pattern))
            continue;
        // The upper-cased key is computed once per entry, so the sort compares cached keys and
        // does not convert on every comparison.
        std::u16string key = name.Upper();
        keyed.push_back({std::move(key), {std::move(name), item.isDirectory, item.lastWriteTime, item.name}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Names that differ only in case share a key and are ordered by their raw UTF-16 units.
        // For "readme" and "README" the key "README" ties, and 'R' (0x52) < 'r' (0x72) puts
        // "README" first.
        if (a.key != b.key)
            return a.key < b.key;
        return static_cast<const std::u16string&>(a.entry.name) < static_cast<const std::u16string&>(b.entry.name);
    });
    entries.reserve(keyed.size());
    for (Keyed& item : keyed)
        entries.push_back(std::move(item.entry));
    return entries;
}

}  // namespace

std::vector<DirectoryEntryW> ListDirectoryEntries(const LStringW& base, std::u16string_view pattern)
{
    const std::optional<std::string> systemBase = ToSystemPath(base);
    std::vector<win32::DirectoryEntry> raw;
    // An empty system path is refused here, so it lists nothing.
    if (!systemBase || systemBase->empty() || !win32::ReadDirectory(*systemBase, raw))
        return {};
    return SortedMatches(raw, pattern);
}

std::vector<DirectoryEntryW> ListDirectoryEntriesAt(int directory, std::u16string_view pattern)
{
    std::vector<win32::DirectoryEntry> raw;
    if (!win32::ReadDirectoryAt(directory, raw))
        return {};
    return SortedMatches(raw, pattern);
}

bool RefusePatternWithSeparator(const char16_t* source, const LStringW& pattern)
{
    if (pattern.find_first_of(u"/\\") == std::u16string::npos)
        return false;
    Log(2, source, SysErrorMessage(ERROR_INVALID_NAME) + u":" + pattern);
    return true;
}
