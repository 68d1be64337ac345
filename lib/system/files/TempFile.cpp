/*
 * Creates a unique ".tmp" file in the temporary directory and, when an extension is asked, renames
 * it without replacing anything. The test hook runs between those two steps. Each failure is
 * logged with the last system error and the path involved.
 */
#include "lib/system/files/TempFile.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/UniqueFile.h"

#include <unistd.h>

#include <optional>

namespace {

std::function<void(const LStringW&)> g_renameHook;

void LogFailure(const LStringW& path) { Log(2, u"CreateTempFile", SysErrorMessage(GetLastError()) + u":" + path); }

}  // namespace

LStringW CreateTempFile(const LStringW& ext)
{
    const std::string directory = win32::TemporaryDirectory();
    const std::string created = win32::CreateUniqueFile(directory, "qv", ".tmp");
    if (created.empty()) {
        // The directory, with a separator, is the path that failed here.
        LogFailure(IncludeTrailingBackslash(FromSystemPath(directory)));
        return LStringW();
    }
    LStringW path = FromSystemPath(created);
    if (ext.empty())
        return path;
    if (g_renameHook)
        g_renameHook(path);
    LStringW target = ChangeFileExt(path, ext);
    const std::optional<std::string> systemTarget = ToSystemPath(target);
    if (!systemTarget || !win32::RenameNoReplace(created, *systemTarget)) {
        // The error is kept across unlink, which may change the last error, so the log shows why
        // the conversion or rename failed.
        const DWORD error = GetLastError();
        unlink(created.c_str());
        SetLastError(error);
        LogFailure(target);
        return LStringW();
    }
    return target;
}

void SetTempFileRenameHook(std::function<void(const LStringW& tmpPath)> hook) { g_renameHook = std::move(hook); }
