#include "lib/system/files/DirectoryTree.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/lists/LStringList.h"
#include "lib/system/files/Directories.h"
#include "lib/system/files/DirectoryEntries.h"
#include "lib/system/files/FileListing.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/ole/DateParts.h"
#include "platform/win32/files/DirectoryListing.h"
#include "platform/win32/files/FileCopy.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/types/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace {

using win32::UniqueFd;

constexpr std::u16string_view kEveryName = u"*.*";

std::function<void(const LStringW&)> g_listedHook;

void LogFailure(const char16_t* source, const LStringW& path)
{
    Log(2, source, SysErrorMessage(GetLastError()) + u":" + path);
}

// The entries of an open directory whose library path is base; the test
// hook runs between the listing and the work on the entries.
std::vector<DirectoryEntryW> ListOpenDirectory(int directory, const LStringW& base)
{
    std::vector<DirectoryEntryW> entries = ListDirectoryEntriesAt(directory, kEveryName);
    if (g_listedHook)
        g_listedHook(base);
    return entries;
}

// The directory a caller named (links in it followed: the path is theirs).
UniqueFd OpenNamedDirectory(const LStringW& base)
{
    const std::optional<std::string> systemPath = ToSystemPath(base);
    if (!systemPath || systemPath->empty()) {
        if (systemPath)
            SetLastError(ERROR_PATH_NOT_FOUND);
        return UniqueFd();
    }
    return win32::OpenDirectory(*systemPath);
}

// Whether an entry that could not be opened as a directory is something
// else now (a link or a file), rather than gone or unreadable.
bool IsNoDirectoryNow() { return errno == ENOTDIR || errno == ELOOP; }

// Removes the entry name as what it is now (a link as a link); false with
// errno set. EISDIR tells that it has become a directory.
bool UnlinkEntry(int directory, const std::string& name) { return unlinkat(directory, name.c_str(), 0) == 0; }

// The local wall time of a last-write time, earlier than 1970 too.
LDateTime WriteTime(int64_t secondsSince1970)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    constexpr int64_t kTicksPerSecond = 10000000;
    int64_t ticks = 0;
    // A time no file time can hold gives an invalid date, which no window
    // holds.
    if (__builtin_add_overflow(secondsSince1970, kSecondsFrom1601To1970, &ticks) ||
        __builtin_mul_overflow(ticks, kTicksPerSecond, &ticks))
        ticks = INT64_MAX;
    return LDateTime(ole::MakeFileTime(ticks));
}

// ---- Removing sub-directories ---------------------------------------------

// Removes every sub-directory of the open directory, deepest first; false
// at the first that cannot be removed (one that holds anything, or a
// directory that has become a link). Nothing is logged.
bool RemoveSubDirectoriesIn(int directory, const LStringW& base)
{
    for (const DirectoryEntryW& entry : ListOpenDirectory(directory, base)) {
        if (!entry.isDirectory)
            continue;
        const UniqueFd sub = win32::OpenSubDirectory(directory, entry.systemName);
        if (!sub || !RemoveSubDirectoriesIn(sub.get(), base + entry.name + u"/"))
            return false;
        if (unlinkat(directory, entry.systemName.c_str(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

// ---- DeleteDirectory ------------------------------------------------------

struct DateWindow {
    LDateTime from;
    LDateTime end;  // to + 1 day, excluded
    bool Holds(int64_t secondsSince1970) const
    {
        const LDateTime written = WriteTime(secondsSince1970);
        return from <= written && written < end;
    }
};

void DeleteByDateIn(int directory, const LStringW& base, const DateWindow& window, bool* failed);

// Walks into the entry name when it is a directory now; false when it is not
// one (or cannot be opened).
bool DescendByDate(int directory, const DirectoryEntryW& entry, const LStringW& path, const DateWindow& window)
{
    const UniqueFd sub = win32::OpenSubDirectory(directory, entry.systemName);
    if (!sub)
        return false;
    // A sub-directory's failures are its own (logged there), not this one's.
    bool ignored = false;
    DeleteByDateIn(sub.get(), path + u"/", window, &ignored);
    return true;
}

void DeleteByDateIn(int directory, const LStringW& base, const DateWindow& window, bool* failed)
{
    for (const DirectoryEntryW& entry : ListOpenDirectory(directory, base)) {
        const LStringW path = base + entry.name;
        int64_t written = entry.lastWriteTime;
        if (entry.isDirectory) {
            if (DescendByDate(directory, entry, path, window) || !IsNoDirectoryNow())
                continue;
            // No directory any more: the entry is judged by its own time.
            struct stat status {};
            if (fstatat(directory, entry.systemName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            written = status.st_mtim.tv_sec;
        }
        if (!window.Holds(written) || UnlinkEntry(directory, entry.systemName))
            continue;
        if (errno == EISDIR && DescendByDate(directory, entry, path, window))
            continue;
        win32::SetLastErrorFromErrno(errno);
        LogFailure(u"DeleteDirectory", path);
        *failed = true;
    }
    RemoveSubDirectoriesIn(directory, base);
}

// ---- ClearDirectory -------------------------------------------------------

bool DeleteFilesIn(int directory, const LStringW& base);

// Empties the entry name when it is a directory now. Gives no value when it
// is no directory (errno tells why).
std::optional<bool> ClearSubDirectory(int directory, const DirectoryEntryW& entry, const LStringW& path)
{
    const UniqueFd sub = win32::OpenSubDirectory(directory, entry.systemName);
    if (!sub)
        return std::nullopt;
    return DeleteFilesIn(sub.get(), path + u"/");
}

// Deletes every file of the tree below the open directory, in listing order,
// descending into each sub-directory where the listing meets it. The first
// failure is logged and ends the work.
bool DeleteFilesIn(int directory, const LStringW& base)
{
    for (const DirectoryEntryW& entry : ListOpenDirectory(directory, base)) {
        const LStringW path = base + entry.name;
        if (entry.isDirectory) {
            if (const std::optional<bool> cleared = ClearSubDirectory(directory, entry, path)) {
                if (!*cleared)
                    return false;
                continue;
            }
            if (errno == ENOENT)  // gone meanwhile: nothing to delete
                continue;
            if (!IsNoDirectoryNow()) {
                win32::SetLastErrorFromErrno(errno);
                LogFailure(u"ClearDirectory", path);
                return false;
            }
            // A link or a file now: removed below as what it is.
        }
        if (UnlinkEntry(directory, entry.systemName))
            continue;
        if (errno == EISDIR) {
            if (const std::optional<bool> cleared = ClearSubDirectory(directory, entry, path)) {
                if (!*cleared)
                    return false;
                continue;
            }
        }
        win32::SetLastErrorFromErrno(errno);
        LogFailure(u"ClearDirectory", path);
        return false;
    }
    return true;
}

// ---- Copies ---------------------------------------------------------------

// The target directory of one level of a copy: open, or not (yet) there.
struct CopyTarget {
    UniqueFd directory;
    DWORD error = ERROR_SUCCESS;  // why it is not open
};

// Opens the target sub-directory name, making it when it is missing. A
// link, or anything else that is not a directory, is refused.
UniqueFd OpenTargetDirectory(int parent, const std::string& name)
{
    UniqueFd sub = win32::OpenSubDirectory(parent, name);
    if (!sub && errno == ENOENT) {
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            win32::SetLastErrorFromErrno(errno);
            return sub;
        }
        sub = win32::OpenSubDirectory(parent, name);
    }
    if (!sub && errno == ELOOP)
        SetLastError(ERROR_ACCESS_DENIED);
    if (!sub && errno == ENOTDIR) {
        // A link is refused as access denied, anything else as no directory.
        struct stat status {};
        if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            SetLastError(ERROR_ACCESS_DENIED);
    }
    return sub;
}

struct CopyWalk {
    LStringW topTarget;  // the target a caller named, made when first needed
    bool skipped = false;
};

bool CopyTreeIn(int source, const LStringW& sourceBase, CopyTarget& target, const LStringW& targetBase, CopyWalk& walk)
{
    for (const DirectoryEntryW& entry : ListOpenDirectory(source, sourceBase)) {
        const LStringW sourcePath = sourceBase + entry.name;
        const LStringW targetPath = targetBase + entry.name;
        if (entry.isDirectory) {
            const UniqueFd sub = win32::OpenSubDirectory(source, entry.systemName);
            if (sub) {
                if (!target.directory) {
                    // Only the top target can be missing: it is made with its
                    // missing parents as the first sub-directory needs it.
                    if (!ForceDirectories(walk.topTarget))
                        return false;
                    target.directory = OpenNamedDirectory(IncludeTrailingBackslash(walk.topTarget));
                    if (!target.directory) {
                        LogFailure(u"CopyDirectory", walk.topTarget);
                        return false;
                    }
                }
                CopyTarget subTarget{OpenTargetDirectory(target.directory.get(), entry.systemName)};
                if (!subTarget.directory) {
                    LogFailure(u"CopyDirectory", targetPath);
                    return false;
                }
                if (!CopyTreeIn(sub.get(), sourcePath + u"/", subTarget, targetPath + u"/", walk))
                    return false;
                continue;
            }
            if (!IsNoDirectoryNow())
                continue;  // gone meanwhile
            // A link or a file now: copied as a file.
        }
        if (!target.directory)
            SetLastError(target.error);
        if (target.directory && win32::CopyFileAt(source, entry.systemName, target.directory.get(), entry.systemName))
            continue;
        LogFailure(u"CopyDirectory", sourcePath);
        // A FIFO, socket or device is left out and the copy goes on.
        if (target.directory && GetLastError() == ERROR_BAD_FILE_TYPE) {
            walk.skipped = true;
            continue;
        }
        return false;
    }
    return true;
}

// Deletes every path of the list in order; the first failure is logged
// under "ClearDirectory" and ends the work.
bool DeleteListed(const LStringList& files)
{
    for (int i = 0; i < files.Count(); ++i) {
        const LStringW path = files[i];
        const std::optional<std::string> systemPath = ToSystemPath(path);
        if (!systemPath || unlink(systemPath->c_str()) != 0) {
            if (systemPath)
                win32::SetLastErrorFromErrno(errno);
            LogFailure(u"ClearDirectory", path);
            return false;
        }
    }
    return true;
}

}  // namespace

void SetDirectoryWalkHook(std::function<void(const LStringW& directory)> hook) { g_listedHook = std::move(hook); }

bool RemoveSubDirectories(const LStringW& dir)
{
    if (!DirectoryExists(dir))
        return false;
    const LStringW base = IncludeTrailingBackslash(dir);
    const UniqueFd top = OpenNamedDirectory(base);
    return top && RemoveSubDirectoriesIn(top.get(), base);
}

bool DeleteDirectory(const LStringW& dir, const LDateTime& from, const LDateTime& to)
{
    const LStringW base = IncludeTrailingBackslash(dir);
    if (base.empty())
        return false;
    const UniqueFd top = OpenNamedDirectory(base);
    if (!top)
        return true;  // nothing listed, nothing failed
    bool failed = false;
    DeleteByDateIn(top.get(), base, DateWindow{from, to + 1}, &failed);
    return !failed;
}

bool CopyDirectory(const LStringW& src, const LStringW& dst)
{
    const LStringW sourceBase = IncludeTrailingBackslash(src);
    const LStringW targetBase = IncludeTrailingBackslash(dst);
    if (sourceBase.empty() || targetBase.empty())
        return false;
    const UniqueFd source = OpenNamedDirectory(sourceBase);
    if (!source)
        return true;  // nothing listed
    CopyTarget target{OpenNamedDirectory(targetBase)};
    target.error = GetLastError();
    CopyWalk walk{dst};
    return CopyTreeIn(source.get(), sourceBase, target, targetBase, walk) && !walk.skipped;
}

bool ClearDirectory(const LStringW& dir)
{
    if (!DirectoryExists(dir))
        return false;
    const LStringW base = IncludeTrailingBackslash(dir);
    const UniqueFd top = OpenNamedDirectory(base);
    if (!top) {
        LogFailure(u"ClearDirectory", dir);
        return false;
    }
    if (!DeleteFilesIn(top.get(), base) || !RemoveSubDirectoriesIn(top.get(), base))
        return false;
    // Names the library cannot address are never listed, so never deleted.
    std::vector<win32::DirectoryEntry> left;
    return win32::ReadDirectoryAt(top.get(), left) && left.empty();
}

bool DeleteMatchingFiles(const LStringW& path)
{
    LStringList files;
    FindFiles(ExtractFilePath(path), ExtractFileName(path), &files, 0, 0);
    return DeleteListed(files);
}

bool CopyPathToPath(const LStringW& src, const LStringW& dst, const LStringW& ext)
{
    LStringList files;
    FindFiles(src, ext, &files, 0, 0);
    if (files.Count() == 0)
        return true;
    const LStringW sourceBase = IncludeTrailingBackslash(src);
    const LStringW targetBase = IncludeTrailingBackslash(dst);
    const UniqueFd source = OpenNamedDirectory(sourceBase);
    const DWORD sourceError = GetLastError();
    const UniqueFd target = OpenNamedDirectory(targetBase);
    const DWORD targetError = GetLastError();
    bool result = true;
    for (int i = 0; i < files.Count(); ++i) {
        const LStringW sourcePath = files[i];
        const LStringW name = ExtractFileName(sourcePath);
        const LStringW targetPath = targetBase + name;
        const std::optional<std::string> systemName = ToSystemPath(name);
        bool copied = false;
        if (!source) {
            SetLastError(sourceError);
        } else if (!target) {
            SetLastError(targetError);
        } else if (systemName) {
            copied = win32::CopyFileAt(source.get(), *systemName, target.get(), *systemName);
        }
        if (!copied) {
            Log(2, u"CopyPathToPath", SysErrorMessage(GetLastError()) + u":" + sourcePath + u" To " + targetPath);
            result = false;
        }
    }
    return result;
}
