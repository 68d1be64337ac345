/*
 * Implements tree-wide delete, copy and empty operations on top of directory listings, turning
 * each path into its system form before calling unlink, rmdir or the file copy. Failed file
 * deletions and copies are logged with the last error and the path; DeleteOneFile sets that error
 * from errno so the log shows the unlink failure. Directories are removed only through
 * RemoveSubDirectories after their files are handled, because rmdir fails on a directory that
 * still has entries.
 */
#include "lib/system/DirectoryTree.h"

#include "lib/core/GeneralLogger.h"
#include "lib/core/LStringList.h"
#include "lib/system/Directories.h"
#include "lib/system/DirectoryEntries.h"
#include "lib/system/FileListing.h"
#include "lib/system/base/SystemPath.h"
#include "lib/system/base/Utils.h"
#include "platform/win32/FileCopy.h"
#include "platform/win32/LastError.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

namespace {

constexpr std::u16string_view kEveryName = u"*.*";

// Reads GetLastError, so it must run right after the failed call, before anything else can change
// the last error.
void LogFailure(const char16_t* source, const LStringW& path)
{
    Log(2, source, SysErrorMessage(GetLastError()) + u":" + path);
}

// Unlinking depends on the directory's write permission, not on the file's
// mode: a read-only file goes as it is.
bool DeleteOneFile(const LStringW& path)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    if (!systemPath)
        return false;
    if (unlink(systemPath->c_str()) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool RemoveOneDirectory(const LStringW& path)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    return systemPath && rmdir(systemPath->c_str()) == 0;
}

bool CopyOneFile(const LStringW& source, const LStringW& target)
{
    const std::optional<std::string> from = ToSystemPath(source);
    if (!from)
        return false;
    const std::optional<std::string> to = ToSystemPath(target);
    return to && win32::CopyFileReplacing(*from, *to);
}

// Deletes every path of the list in order; the first failure is logged
// under "ClearDirectory" and ends the work.
bool DeleteListed(const LStringList& files)
{
    for (int i = 0; i < files.Count(); ++i) {
        const LStringW path = files[i];
        if (!DeleteOneFile(path)) {
            LogFailure(u"ClearDirectory", path);
            return false;
        }
    }
    return true;
}

}  // namespace

bool RemoveSubDirectories(const LStringW& dir)
{
    if (!DirectoryExists(dir))
        return false;
    LStringList directories;
    ListSubDirectories(dir, &directories);
    // rmdir removes only empty directories, so the list must put children before their parents.
    // The first failure stops with false and is not logged.
    for (int i = 0; i < directories.Count(); ++i) {
        if (!RemoveOneDirectory(directories[i]))
            return false;
    }
    return true;
}

bool DeleteDirectory(const LStringW& dir, const LDateTime& from, const LDateTime& to)
{
    const LStringW base = IncludeTrailingBackslash(dir);
    if (base.empty())
        return false;
    // Half-open window: a file is deleted only when from <= written and written < to + 1.
    const LDateTime end = to + 1;
    bool result = true;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(base, kEveryName)) {
        const LStringW path = base + entry.name;
        if (entry.isDirectory) {
            // The sub-tree's result is dropped: its failures are logged there but do not make this
            // call false.
            DeleteDirectory(path, from, to);
            continue;
        }
        const LDateTime written(static_cast<time_t>(entry.lastWriteTime));
        if (!(from <= written && written < end))
            continue;
        if (!DeleteOneFile(path)) {
            LogFailure(u"DeleteDirectory", path);
            result = false;
        }
    }
    // Removes the sub-directories that are now empty. Its result is ignored, so a sub-directory
    // that still holds files only stops it early.
    RemoveSubDirectories(dir);
    return result;
}

bool CopyDirectory(const LStringW& src, const LStringW& dst)
{
    const LStringW sourceBase = IncludeTrailingBackslash(src);
    const LStringW targetBase = IncludeTrailingBackslash(dst);
    if (sourceBase.empty() || targetBase.empty())
        return false;
    for (const DirectoryEntryW& entry : ListDirectoryEntries(sourceBase, kEveryName)) {
        const LStringW source = sourceBase + entry.name;
        const LStringW target = targetBase + entry.name;
        if (entry.isDirectory) {
            // The result of ForceDirectories is not checked here.
            ForceDirectories(target);
            if (!CopyDirectory(source, target))
                return false;
            continue;
        }
        if (!CopyOneFile(source, target)) {
            LogFailure(u"CopyDirectory", source);
            return false;
        }
    }
    return true;
}

bool ClearDirectory(const LStringW& dir)
{
    if (!DirectoryExists(dir))
        return false;
    LStringList files;
    // Every file in the tree is deleted before any directory is removed, so RemoveSubDirectories
    // then meets directories whose files are gone.
    FindFilesRecursive(dir, LStringW(), &files, 0);
    if (!DeleteListed(files))
        return false;
    return RemoveSubDirectories(dir);
}

bool DeleteMatchingFiles(const LStringW& path)
{
    LStringList files;
    // The directory part of path is searched, with its last part as the pattern.
    FindFiles(ExtractFilePath(path), ExtractFileName(path), &files, 0, 0);
    return DeleteListed(files);
}

bool CopyPathToPath(const LStringW& src, const LStringW& dst, const LStringW& ext)
{
    LStringList files;
    FindFiles(src, ext, &files, 0, 0);
    const LStringW targetBase = IncludeTrailingBackslash(dst);
    bool result = true;
    // Unlike CopyDirectory, a failed copy is logged with both paths and the loop goes on.
    for (int i = 0; i < files.Count(); ++i) {
        const LStringW source = files[i];
        const LStringW target = targetBase + ExtractFileName(source);
        if (!CopyOneFile(source, target)) {
            Log(2, u"CopyPathToPath", SysErrorMessage(GetLastError()) + u":" + source + u" To " + target);
            result = false;
        }
    }
    return result;
}
