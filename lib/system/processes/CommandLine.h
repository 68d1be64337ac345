// Running command lines as child processes.
//
// A command line is split into arguments by the original platform's rules
// (platform/win32/process/CommandLineArgs.h) and started directly, never through a
// shell: '|', ';', '$()' and redirections are plain characters. A program
// given without a separator is looked up on PATH only. The child inherits
// the environment, the current directory and the standard descriptors, and
// nothing else.
#pragma once

#include "lib/base/text/LString.h"

#include <string>
#include <vector>

// Starts the command line; with wait, waits up to 10 minutes for it to end
// (how it ended is not looked at; it keeps running after a timeout). True
// when the program started. A failed start is logged under "CmdExcute" as
// the command line directly followed by the error text, and gives false.
// Children that are not waited for are reaped when they end.
bool CmdExcute(const LStringW& commandLine, bool wait);

// How a program run by RunProgram ended.
struct ProgramResult {
    bool started = false;
    bool exited = false;  // ended by itself (not by a signal or the timeout)
    int exitCode = -1;    // its exit status when exited
};

// Starts arguments[0] (a path in the system's form, not looked up on PATH)
// with the arguments as they are, waits up to timeoutMs for it to end and
// reaps it. A failed start is logged under source as the command line
// directly followed by the error text.
ProgramResult RunProgram(const std::u16string& source, const std::vector<std::string>& arguments, int timeoutMs);

// The arguments joined into one command line with the original platform's
// quoting, for log entries (a program that no command line can hold, see
// QuoteCommandLineProgram, is shown between quotes as it is).
LStringW JoinCommandLine(const std::vector<std::string>& arguments);

constexpr int kCommandWaitMs = 600000;
