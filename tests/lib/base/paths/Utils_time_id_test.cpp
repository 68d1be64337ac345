// Time identifiers at pinned instants, and the random GUIDs behind their
// lower halves.
#include "lib/base/paths/Utils.h"

#include "lib/base/time/LDateTime.h"
#include "platform/win32/types/Guid.h"
#include "tests/lib/base/time/ldatetime_test_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>
#include <tuple>

namespace {

uint32_t Upper(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
uint32_t Lower(uint64_t id) { return static_cast<uint32_t>(id); }

using TimeIdTest = PinnedClockTest;

TEST_F(TimeIdTest, UpperHalfCountsMinutesSince2005)
{
    struct Case {
        int year, month, day, hour, minute, second;
        uint32_t upper;
    };
    const Case cases[] = {
        {2005, 1, 1, 0, 0, 0, 0},
        {2005, 1, 1, 0, 0, 59, 0},
        {2005, 1, 1, 0, 1, 0, 1},
        {2005, 1, 1, 23, 59, 59, 1439},
        {2005, 1, 2, 0, 0, 0, 2048},
        {2016, 1, 28, 8, 9, 10, (42397 - 38353) * 2048 + 8 * 60 + 9},
        // Before the base date: whole days toward zero, in 32 bits.
        {2004, 12, 31, 12, 0, 0, 720},
        {2004, 12, 30, 12, 0, 0, static_cast<uint32_t>(-2048 + 720)},
    };
    for (const Case& c : cases) {
        SetChinaTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(Upper(GenerateTimeId()), c.upper)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeIdTest, SameMinuteAndOneDayLater)
{
    SetChinaTime(2016, 1, 28, 10, 0, 5);
    const uint64_t first = GenerateTimeId();
    SetChinaTime(2016, 1, 28, 10, 0, 55);
    const uint64_t second = GenerateTimeId();
    EXPECT_EQ(Upper(first), Upper(second));
    EXPECT_NE(Lower(first), Lower(second));

    SetChinaTime(2016, 1, 29, 10, 0, 5);
    EXPECT_EQ(Upper(GenerateTimeId()), Upper(first) + 2048);
    SetChinaTime(2016, 1, 28, 10, 1, 0);
    EXPECT_EQ(Upper(GenerateTimeId()), Upper(first) + 1);

    // The upper half follows the wall time: in another zone the same moment
    // is another hour.
    Zone(kUtc);
    SetChinaTime(2016, 1, 28, 10, 0, 5);
    EXPECT_EQ(Upper(GenerateTimeId()), Upper(first) - 8 * 60);
}

// A current time that cannot be converted leaves day count 0.0 with hour and
// minute -1: days * 2048 - 61, kept as an unsigned 32-bit upper half.
TEST_F(TimeIdTest, InvalidCurrentTime)
{
    SetNow(-1);
    const uint64_t id = GenerateTimeId();
    EXPECT_EQ(id >> 32, static_cast<uint64_t>(static_cast<uint32_t>(-38353 * 2048 - 61)));
}

// The base dates are made on the first call, which may come from several
// threads at once.
TEST(TimeIdThreadTest, FirstCallsFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kCalls = 50;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<int> stamps(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            stamps[t] = LDateTime::MinuteStamp();
            for (int i = 0; i < kCalls; ++i)
                ids[t].push_back(GenerateTimeId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint64_t> distinct;
    for (const std::vector<uint64_t>& list : ids)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kCalls));
    for (int stamp : stamps)
        EXPECT_GT(stamp, 0);
}

TEST(GuidTest, RandomVersionFourIdentifiers)
{
    std::set<std::tuple<DWORD, WORD, WORD, uint64_t>> seen;
    DWORD data1Bits = 0;
    for (int i = 0; i < 2000; ++i) {
        GUID guid{};
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        EXPECT_EQ(guid.Data3 & 0xF000, 0x4000);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        uint64_t tail = 0;
        for (BYTE b : guid.Data4)
            tail = tail << 8 | b;
        seen.insert({guid.Data1, guid.Data2, guid.Data3, tail});
        data1Bits |= guid.Data1;
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(data1Bits, 0xFFFFFFFFu);  // every bit of Data1 is random
    EXPECT_EQ(CoCreateGuid(nullptr), static_cast<HRESULT>(0x80070057u));
}

}  // namespace
