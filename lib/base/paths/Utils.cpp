/*
 * Implements the base utilities on a POSIX system. Win32 error codes become text through a fixed
 * table. The existence tests turn library paths into system paths, and a failed system call is
 * stored as a Win32 last error. Path splitting works on the UTF-16 text at either separator. The
 * application file name starts from /proc/self/exe and may be moved beside the loaded
 * libSysUtils.so.
 */
#include "lib/base/paths/Utils.h"

#include "lib/base/time/LDateTime.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Wildcard.h"
#include "platform/win32/types/Guid.h"
#include "platform/win32/types/LastError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <link.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Error texts --------------------------------------------------------

struct ErrorText {
    DWORD code;
    const char* text;
};

// English texts of the Win32 codes the platform layer stores.
constexpr ErrorText kWin32Texts[] = {
    {ERROR_INVALID_FUNCTION, "Incorrect function"},
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "Path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
    {ERROR_ACCESS_DENIED, "Access denied"},
    {ERROR_INVALID_HANDLE, "Invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory"},
    {ERROR_OUTOFMEMORY, "Out of memory"},
    {ERROR_NO_MORE_FILES, "No more files"},
    {ERROR_WRITE_FAULT, "Write fault"},
    {ERROR_READ_FAULT, "Read fault"},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process"},
    {ERROR_LOCK_VIOLATION, "Part of the file is locked by another process"},
    {ERROR_HANDLE_EOF, "End of file reached"},
    {ERROR_NOT_SUPPORTED, "Request not supported"},
    {ERROR_FILE_EXISTS, "The file exists"},
    {ERROR_INVALID_PARAMETER, "Invalid parameter"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended"},
    {ERROR_DISK_FULL, "Not enough space on the disk"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed is too small"},
    {ERROR_INVALID_NAME, "Invalid file name, directory name or volume label"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty"},
    {ERROR_TOO_MANY_TCBS, "Cannot create another thread: the limit of threads and processes is reached"},
    {ERROR_BUSY, "The requested resource is in use"},
    {ERROR_BAD_EXE_FORMAT, "The file is not a valid PE image"},
    {ERROR_ALREADY_EXISTS, "Already exists"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long"},
    {ERROR_BAD_FILE_TYPE, "Not a regular file (a pipe, socket or device)"},
    {ERROR_MORE_DATA, "More data is available"},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target code page"},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle"},
    {ERROR_TLW_WITH_WSCHILD, "Cannot create a top-level child window"},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists"},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class"},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist"},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows"},
    {ERROR_INVALID_INDEX, "Invalid index"},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier"},
    {ERROR_TIMEOUT, "The operation timed out"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The image file holds no version resource"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found"},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running"},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service"},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started"},
    {NTE_BAD_ALGID, "Invalid algorithm specified"},
    {NTE_BAD_HASH_STATE, "Hash not valid for use in specified state"},
    {NTE_BAD_PROV_TYPE, "Invalid provider type specified"},
    {NTE_FAIL, "An internal error occurred"},
};

// The text of a Win32 code; empty for a code without one. The numbers are
// Win32 codes only: the layer stores a Win32 code for every failed system
// call (errno values go through its map first), so an errno value never
// reaches here as itself, and reading one as errno would give the text of
// another error.
std::string ErrorTextOf(DWORD code)
{
    // A linear search of the table; the first entry with the code wins.
    for (const ErrorText& entry : kWin32Texts) {
        if (entry.code == code)
            return entry.text;
    }
    return std::string();
}

std::string ErrorMessage(DWORD code)
{
    if (code == 0)
        return std::string();
    // The code is written with no space before the text, for example "(5)Access denied".
    return "(" + std::to_string(static_cast<int32_t>(code)) + ")" + ErrorTextOf(code);
}

// ---- Paths ----------------------------------------------------------------

constexpr std::u16string_view kSeparators = u"/\\";

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The system form of a path that is not blank (trailing blanks and NULs
// ignored for that test only); no value for a blank or refused path.
std::optional<std::string> NonBlankSystemPath(const LStringW& path)
{
    // The trim serves only the blank test; the untrimmed path goes on, so "a.txt " keeps its
    // trailing blank.
    if (path.TrimRight().empty())
        return std::nullopt;
    return ToSystemPath(path);
}

size_t LastSeparator(const std::u16string& path) { return path.find_last_of(kSeparators); }

// Searches the directory of a wildcard path for an entry its last component
// matches; the directory part is everything up to the last separator.
bool AnyEntryMatches(const std::string& systemPath)
{
    // The directory keeps its trailing '/', so "/x*" searches "/" rather than an empty name. A
    // pattern with no slash searches the current directory ".".
    const size_t slash = systemPath.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : systemPath.substr(0, slash + 1);
    const LStringW pattern = FromSystemPath(slash == std::string::npos ? systemPath : systemPath.substr(slash + 1));
    // The deleter closes the directory on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
        win32::SetLastErrorFromErrno(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir.get())) {
        // Names that do not survive the round trip are skipped, because the decoded text would not
        // name the real entry.
        if (IsReachableSystemName(entry->d_name) && MatchesWildcard(FromSystemPath(entry->d_name), pattern))
            return true;
    }
    // Reached after every entry was read without a match.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

// ---- Application file name ---------------------------------------------

constexpr std::string_view kUtilityModuleName = "libSysUtils.so";

std::string ReadExecutableLink()
{
    // readlink gives no sign of truncation, so a result that fills the buffer is retried with
    // twice the size. For a 300-byte path, the first call returns 256, equal to the size, so the
    // buffer grows to 512; the second call returns 300 and the buffer is cut to 300.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The link of an executable replaced while it runs ends in " (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    // The strict comparison keeps a link whose whole text is " (deleted)".
    if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted))
        buffer.resize(buffer.size() - kDeleted.size());
    return buffer;
}

// The real path of the loaded utility shared object, or empty.
std::string UtilityModulePath()
{
    std::string found;
    // Walks the loaded objects, comparing only the file-name part of each object's name. Returning
    // 1 stops at the first match, even when realpath fails and found stays empty. realpath called
    // with nullptr allocates its result, which is released with free.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const size_t slash = name.rfind('/');
            if (name.substr(slash == std::string_view::npos ? 0 : slash + 1) != kUtilityModuleName)
                return 0;
            char* resolved = realpath(info->dlpi_name, nullptr);
            if (resolved != nullptr) {
                *static_cast<std::string*>(data) = resolved;
                free(resolved);
            }
            return 1;
        },
        &found);
    return found;
}

// ---- Time identifier ------------------------------------------------------

DWORD NewGuidData1()
{
    GUID guid{};
    // Retries until CoCreateGuid reports S_OK. Only the 32-bit Data1 field is kept.
    while (CoCreateGuid(&guid) != S_OK) {}
    return guid.Data1;
}

}  // namespace

LStringW SysErrorMessage(DWORD code)
{
    // Each byte becomes one char16_t, which is right because the table texts, digits and sign are
    // all ASCII.
    const std::string text = ErrorMessage(code);  // ASCII
    return LStringW(std::u16string(text.begin(), text.end()));
}

LStringA SysErrorMessageA(DWORD code) { return LStringA(ErrorMessage(code)); }

bool FileExists(const LStringW& path)
{
    const std::optional<std::string> systemPath = NonBlankSystemPath(path);
    if (!systemPath)
        return false;
    // An empty system path arises when the library path begins with NUL, since ToSystemPath cuts
    // at the first NUL.
    if (systemPath->empty() || systemPath->back() == '/') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // '*' and '?' are single bytes in UTF-8, never parts of longer sequences.
    const size_t slash = systemPath->rfind('/');
    if (systemPath->find_first_of("*?", slash == std::string::npos ? 0 : slash + 1) != std::string::npos)
        return AnyEntryMatches(*systemPath);
    // lstat does not follow a final symbolic link, so the link itself is what must exist.
    struct stat info {};
    if (lstat(systemPath->c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool DirectoryExists(const LStringW& path)
{
    const std::optional<std::string> systemPath = NonBlankSystemPath(path);
    if (!systemPath)
        return false;
    struct stat info {};
    // Unlike FileExists, stat follows links, and a trailing '/' is not refused here.
    if (stat(systemPath->c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return false;
    }
    return S_ISDIR(info.st_mode);
}

LStringW IncludeTrailingBackslash(const LStringW& path)
{
    LStringW result = path.TrimRight();
    if (result.empty() || IsSeparator(result.back()))
        return result;
    const size_t last = LastSeparator(result);
    result.push_back(last != std::u16string::npos && result[last] == u'\\' ? u'\\' : u'/');
    return result;
}

LStringW ExtractFileName(const LStringW& path)
{
    const size_t last = LastSeparator(path);
    return last == std::u16string::npos ? path : LStringW(path.substr(last + 1));
}

LStringW ExtractFileExt(const LStringW& path)
{
    const size_t dot = path.rfind(u'.');
    // For "archive.tar.gz" the result is "gz".
    return dot == std::u16string::npos ? LStringW() : LStringW(path.substr(dot + 1));
}

LStringW ExtractFilePath(const LStringW& path)
{
    const size_t last = LastSeparator(path);
    return last == std::u16string::npos ? LStringW() : LStringW(path.substr(0, last));
}

LStringW ExtractFileDrive(const LStringW& path)
{
    const bool letter = !path.empty() && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return letter && path.size() >= 2 && path[1] == u':' ? LStringW(path.substr(0, 2)) : LStringW();
}

LStringW ChangeFileExt(const LStringW& path, const LStringW& ext)
{
    const size_t dot = path.rfind(u'.');
    // The cast gives both branches the type std::u16string, so the conditional has one type. For
    // example, "a/b.txt" with ".bak" gives "a/b.bak".
    LStringW result(dot == std::u16string::npos ? static_cast<const std::u16string&>(path) : path.substr(0, dot));
    result.append(ext);
    return result;
}

LStringW ApplicationFileNameBeside(const LStringW& exePath, const LStringW& modulePath)
{
    const LStringW exeDirectory = ExtractFilePath(exePath);
    std::u16string moduleDirectory = ExtractFilePath(modulePath);
    constexpr std::u16string_view kLongPathPrefix = u"\\\\?\\";
    // The search resumes at the same index after each erase, so repeated prefixes are all removed:
    // "\\?\C:\app" becomes "C:\app".
    for (size_t at = moduleDirectory.find(kLongPathPrefix); at != std::u16string::npos;
         at = moduleDirectory.find(kLongPathPrefix, at))
        moduleDirectory.erase(at, kLongPathPrefix.size());
    if (exeDirectory == LStringW(moduleDirectory))
        return exePath;
    LStringW result(moduleDirectory);
    // Always joins with '/', whatever separators the module path uses.
    result.push_back(u'/');
    result.append(ExtractFileName(exePath));
    return result;
}

LStringW GetApplicationFileName()
{
    // When readlink fails, exePath is empty.
    const LStringW exePath = FromSystemPath(ReadExecutableLink());
    const std::string module = UtilityModulePath();
    // With no utility module loaded, exePath is passed as both arguments, so its directory matches
    // and exePath is returned unchanged.
    return ApplicationFileNameBeside(exePath, module.empty() ? exePath : FromSystemPath(module));
}

uint64_t GenerateTimeId()
{
    // The base time is built once, on the first call.
    static const LDateTime base(2005, 1, 1, 0, 0, 0);
    const uint32_t upper = LDateTime::MinuteStampFrom(base);
    // The stamp is widened to 64 bits before the shift, so all 32 of its bits land in bits 32 to
    // 63, with Data1 in bits 0 to 31.
    return static_cast<uint64_t>(upper) << 32 | NewGuidData1();
}
