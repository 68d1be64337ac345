// The guard around calls that must not throw further: each kind of thrown
// value against the exact entries it leaves, for each way a caller has a
// std::exception written.
#include "lib/core/logging/LogGuard.h"

#include "lib/base/Exception.h"
#include "lib/core/logging/GeneralLogger.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Entry = std::tuple<int, std::u16string, std::u16string>;

std::vector<Entry> Entries(testsupport::ScopedLogCapture& capture)
{
    std::vector<Entry> entries;
    for (const LLogRecord& record : capture.Take())
        entries.emplace_back(record.kind, record.source, record.text);
    return entries;
}

struct ThrowCase {
    const char* what;
    std::function<void()> body;
    bool ranToItsEnd;
    // The entry under each way of logging a std::exception; none when
    // nothing was thrown.
    std::vector<Entry> byWhat;
    std::vector<Entry> atSite;
    std::vector<Entry> byHandler;
    // The what() bytes the caller's own handler is given.
    std::vector<std::string> handled;
};

const std::vector<ThrowCase>& Cases()
{
    static const std::vector<ThrowCase> cases = {
        {"std::exception",
         [] { throw std::runtime_error("disk full"); },
         false,
         {{2, u"Src::Call", u"disk full"}},
         {{2, u"Exception", u"ProcCommun.cpp:42 disk full"}},
         {{1, u"handler", u"std::exception"}},
         {"disk full"}},
        {"LException, what() in the ANSI code page",
         [] { throw LException("\xD6\xD0 failed"); },
         false,
         {{2, u"Src::Call", u"中 failed"}},
         {{2, u"Exception", u"ProcCommun.cpp:42 中 failed"}},
         {{1, u"handler", u"std::exception"}},
         {"\xD6\xD0 failed"}},
        {"a thrown int",
         [] { throw 7; },
         false,
         {{2, u"Src::Call", u"An unknown exception error!"}},
         {{2, u"Src::Call", u"An unknown exception error!"}},
         {{2, u"Src::Call", u"An unknown exception error!"}},
         {}},
        {"nothing thrown", [] {}, true, {}, {}, {}, {}},
    };
    return cases;
}

TEST(LogGuardTest, ThrownValuesAreLoggedAndGoNoFurther)
{
    testsupport::ScopedLogCapture capture;
    for (const ThrowCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunLogged(u"Src::Call", c.body), c.ranToItsEnd);
        EXPECT_EQ(Entries(capture), c.byWhat);

        // The file's base name is logged, whatever folder the caller names.
        EXPECT_EQ(RunLoggedAt(u"Src::Call", "lib/window/channel/ProcCommun.cpp", 42, c.body), c.ranToItsEnd);
        EXPECT_EQ(Entries(capture), c.atSite);

        std::vector<std::string> handled;
        const auto handler = [&handled](const std::exception& e) {
            handled.push_back(e.what());
            Log(1, u"handler", u"std::exception");
        };
        EXPECT_EQ(RunLogged(u"Src::Call", c.body, handler), c.ranToItsEnd);
        EXPECT_EQ(Entries(capture), c.byHandler);
        EXPECT_EQ(handled, c.handled);
    }
}

TEST(LogGuardTest, TheCallRunsOnceAndItsEffectsStay)
{
    testsupport::ScopedLogCapture capture;
    int calls = 0;
    EXPECT_TRUE(RunLogged(u"Src::Call", [&] { ++calls; }));
    EXPECT_FALSE(RunLogged(u"Src::Call", [&] {
        ++calls;
        throw 1;
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Entries(capture), (std::vector<Entry>{{2, u"Src::Call", u"An unknown exception error!"}}));
}

}  // namespace
