/*
 * Runs 7z as a child process to extract or add files, passing an argument vector rather than a
 * shell command line. Each entry point refuses paths holding characters it does not accept. It
 * then turns the program, archive and other path into system form through SystemArgument, which
 * logs a path that fails, and runs only when all three succeed. Run7z turns the process result
 * into true or false and logs any ending other than exit code 0.
 */
#include "lib/system/compression/Archive.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/system/processes/CommandLine.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kSystemArchiver = u"/usr/bin/7z";

bool IsExecutableFile(const LStringW& path)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    // The file must be a regular file and executable; a directory or a non-executable file named
    // 7z sends the lookup to the system program.
    struct stat status {};
    return systemPath && stat(systemPath->c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(systemPath->c_str(), X_OK) == 0;
}

bool HasQuote(const LStringW& path) { return path.find(u'"') != std::u16string::npos; }

bool HasWildcard(const LStringW& path) { return path.find_first_of(u"*?") != std::u16string::npos; }

// The system form of a path handed to 7z; logged under source when the
// path has none.
std::optional<std::string> SystemArgument(const std::u16string& source, const LStringW& path)
{
    std::optional<std::string> systemPath = ToSystemPath(path);
    // The log entry joins the current system error message with the path.
    if (!systemPath)
        Log(2, source, SysErrorMessage(GetLastError()) + u":" + path);
    return systemPath;
}

// Runs 7z (argv[0]) and reads its verdict from the exit code.
bool Run7z(const std::u16string& source, const std::vector<std::string>& argv)
{
    const ProgramResult result = RunProgram(source, argv, kCommandWaitMs);
    if (!result.started)
        return false;
    // Exit code 1 is logged too, although the return below counts it as success.
    if (!result.exited || result.exitCode != 0) {
        const LStringW ending =
            result.exited ? LStringW(u"exit code ") + LStringW(result.exitCode) : LStringW(u"no exit code");
        Log(2, source, JoinCommandLine(argv) + u": " + ending);
    }
    // Without an exit, such as after a timeout or a signal, the exit code is not looked at and the
    // result is false.
    return result.exited && (result.exitCode == 0 || result.exitCode == 1);
}

}  // namespace

LStringW ArchiveProgramPath()
{
    const LStringW beside = IncludeTrailingBackslash(ExtractFilePath(GetApplicationFileName())) + u"7z";
    return IsExecutableFile(beside) ? beside : LStringW(kSystemArchiver);
}

bool ExtractArchive(const LStringW& archive, const LStringW& targetDir)
{
    // 7z expands '*' and '?' in the archive, and rewrites a '*' in the
    // target to the archive's name.
    if (HasQuote(archive) || HasQuote(targetDir) || HasWildcard(archive) || HasWildcard(targetDir))
        return false;
    const std::u16string source = u"ExtractArchive";
    // All three conversions run before the test, so every path that fails gets its own log entry.
    const auto program = SystemArgument(source, ArchiveProgramPath());
    const auto systemArchive = SystemArgument(source, archive);
    const auto target = SystemArgument(source, targetDir);
    if (!program || !systemArchive || !target)
        return false;
    // "-o" and the target form one argument because 7z takes the directory joined to the switch.
    // "--" keeps an archive path starting with '-' from being read as a switch.
    return Run7z(source, {*program, "x", "-y", "-o" + *target, "--", *systemArchive});
}

bool AddToArchive(const LStringW& source, const LStringW& archive)
{
    if (HasQuote(source) || HasQuote(archive))
        return false;
    const std::u16string logSource = u"AddToArchive";
    const auto program = SystemArgument(logSource, ArchiveProgramPath());
    const auto systemArchive = SystemArgument(logSource, archive);
    const auto systemSource = SystemArgument(logSource, source);
    if (!program || !systemArchive || !systemSource)
        return false;
    return Run7z(logSource, {*program, "a", "--", *systemArchive, *systemSource});
}
