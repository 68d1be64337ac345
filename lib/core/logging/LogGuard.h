// Running a call that must not let an exception go further: what it throws is
// logged under the caller's source and the caller goes on. Each caller keeps
// its own entry for a std::exception; anything else is logged as
// Log(2, source, u"An unknown exception error!").
#pragma once

#include "lib/core/logging/GeneralLogger.h"

#include <cxxabi.h>

#include <exception>

// The text logged for a thrown value that is not a std::exception.
extern const char16_t* const kUnknownExceptionText;

// Log(2, source, what()), what() read in the ANSI code page as LStringW reads
// narrow text.
void LogExceptionWhat(const char16_t* source, const std::exception& e);
// Log(2, source, kUnknownExceptionText).
void LogUnknownException(const char16_t* source);

// Runs call(); a std::exception it throws is handed to logException, anything
// else is logged as LogUnknownException(source). True when call ran to its
// end. A thread's cancellation passes through.
template <class Call, class LogStdException>
bool RunLogged(const char16_t* source, Call&& call, LogStdException&& logException)
{
    try {
        call();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        LogUnknownException(source);
    }
    return false;
}

// As above; a std::exception is logged as LogExceptionWhat(source, e).
template <class Call>
bool RunLogged(const char16_t* source, Call&& call)
{
    return RunLogged(source, call, [source](const std::exception& e) { LogExceptionWhat(source, e); });
}

// As above; a std::exception is logged as LogException(e, file, line), under
// the source "Exception" with file's base name: the caller passes its own file
// name (or the name its entries have always carried) and line.
template <class Call>
bool RunLoggedAt(const char16_t* source, const char* file, int line, Call&& call)
{
    return RunLogged(source, call, [file, line](const std::exception& e) { LogException(e, file, line); });
}
