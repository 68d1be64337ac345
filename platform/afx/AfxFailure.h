// Failures that the framework catches where nothing above it could: an
// exception leaving a message handler, or the application's start-up. They
// are reported here and the framework goes on with a neutral value.
#pragma once

namespace afx {

// where: the catching function; text: the exception's text.
using FailureReporter = void (*)(const char* where, const char* text);

// Replaces the reporter (nullptr restores the default, which writes one
// line to standard error). A program that has a logger sets it at start-up,
// before any window exists.
void SetFailureReporter(FailureReporter reporter);
void ReportFailure(const char* where, const char* text);

}  // namespace afx
