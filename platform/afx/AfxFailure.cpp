/*
 * Keeps the process-wide failure reporter in an atomic function pointer whose default writes to
 * standard error. SetFailureReporter swaps it, and ReportFailure calls whichever reporter is
 * current, from any thread.
 */
#include "platform/afx/AfxFailure.h"

#include <atomic>
#include <cstdio>

namespace afx {

namespace {

void WriteToStandardError(const char* where, const char* text)
{
    // Null arguments are printed as empty text.
    std::fprintf(stderr, "%s: %s\n", where != nullptr ? where : "", text != nullptr ? text : "");
}

std::atomic<FailureReporter> g_reporter{&WriteToStandardError};

}  // namespace

void SetFailureReporter(FailureReporter reporter)
{
    g_reporter.store(reporter != nullptr ? reporter : &WriteToStandardError);
}

void ReportFailure(const char* where, const char* text) { g_reporter.load()(where, text); }

}  // namespace afx
