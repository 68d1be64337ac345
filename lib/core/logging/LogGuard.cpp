/*
 * Logs a caught exception as a kind 2 entry under the caller's source, by what() or a fixed text.
 */
#include "lib/core/logging/LogGuard.h"

#include "lib/base/text/LString.h"

const char16_t* const kUnknownExceptionText = u"An unknown exception error!";

void LogExceptionWhat(const char16_t* source, const std::exception& e) { Log(2, source, LStringW(e.what())); }

void LogUnknownException(const char16_t* source) { Log(2, source, kUnknownExceptionText); }
