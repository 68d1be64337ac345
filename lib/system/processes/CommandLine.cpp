/*
 * Starts child processes from a command line or an argument vector through win32::ChildProcess,
 * and logs failed starts with the last error's text. CmdExcute splits and converts the line,
 * searching PATH only for a program named without a separator. RunProgram reports whether the
 * program started and exited, and its exit code. JoinCommandLine rebuilds a quoted line for those
 * log entries.
 */
#include "lib/system/processes/CommandLine.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/process/ChildProcess.h"
#include "platform/win32/process/CommandLineArgs.h"
#include "platform/win32/types/LastError.h"

#include <optional>

namespace {

void LogStartFailure(const std::u16string& source, const LStringW& commandLine)
{
    Log(2, source, commandLine + SysErrorMessage(GetLastError()));
}

}  // namespace

bool CmdExcute(const LStringW& commandLine, bool wait)
{
    const std::vector<std::u16string> tokens = win32::SplitCommandLine(commandLine);
    std::vector<std::string> arguments;
    bool searchPath = false;
    // An empty line or an empty program name sets ERROR_FILE_NOT_FOUND, so the shared failure log
    // has an error text to show.
    if (tokens.empty() || tokens.front().empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        const std::u16string& program = tokens.front();
        // A program containing '/' or '\' is run as a path; otherwise it is looked up on PATH.
        searchPath = program.find_first_of(u"/\\") == std::u16string::npos;
        const std::optional<std::string> systemProgram = ToSystemPath(program);
        // When the program has no system form, arguments stays empty and the start below is
        // skipped and logged as failed.
        if (systemProgram) {
            arguments.push_back(*systemProgram);
            for (size_t i = 1; i < tokens.size(); ++i)
                arguments.push_back(LStringW(tokens[i]).ToUTF8());
        }
    }
    win32::ChildProcess child;
    if (arguments.empty() || child.Start(arguments, searchPath) != 0) {
        LogStartFailure(u"CmdExcute", commandLine);
        return false;
    }
    // The wait's outcome is discarded; true means only that the process started.
    if (wait)
        child.Wait(kCommandWaitMs);
    // A child still running is reaped by the reaper thread when it ends.
    return true;
}

ProgramResult RunProgram(const std::u16string& source, const std::vector<std::string>& arguments, int timeoutMs)
{
    ProgramResult result;
    win32::ChildProcess child;
    if (child.Start(arguments, false) != 0) {
        LogStartFailure(source, JoinCommandLine(arguments));
        return result;
    }
    result.started = true;
    const win32::ChildProcess::Outcome outcome = child.Wait(timeoutMs);
    // A signal or a timeout leaves exited false and exitCode at -1.
    if (outcome.end == win32::ChildProcess::End::Exited) {
        result.exited = true;
        result.exitCode = outcome.code;
    }
    return result;
}

LStringW JoinCommandLine(const std::vector<std::string>& arguments)
{
    std::u16string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string argument = FromSystemPath(arguments[i]);
        if (i == 0) {
            // A program no command line can hold is shown between quotes.
            line = win32::QuoteCommandLineProgram(argument).value_or(u"\"" + argument + u"\"");
            continue;
        }
        // Every argument after the program is preceded by one space and quoted by the argument
        // rules.
        line += u' ';
        line += win32::QuoteCommandLineArgument(argument);
    }
    return LStringW(std::move(line));
}
