// Fixture for the utility tests: a private temporary folder, and the entries
// logged meanwhile.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/text/LString.h"
#include "lib/system/services/Services.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace systemtest {

using testsupport::Wide;

// The bytes as "0a 1b ..." for failure messages.
inline std::string Hex(const void* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        if (i)
            text += ' ';
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}
inline std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

// The whole memory of a memory stream.
inline std::string MemoryText(const LMemoryStream& stream)
{
    return stream.GetSize() ? std::string(reinterpret_cast<const char*>(stream.GetMemory()), stream.GetSize())
                            : std::string();
}

// Runs work on a thread of its own and waits up to deadline for it, so that
// a call that would hang in the open of a FIFO fails the test instead of
// stalling the suite. After the deadline the FIFOs are opened from both
// ends, which releases any open waiting on them, and the thread is joined.
inline bool FinishesWithin(const std::function<void()>& work, const std::vector<std::string>& fifos,
                           std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(deadline) == std::future_status::ready;
    std::vector<int> ends;
    if (!inTime) {
        for (const std::string& fifo : fifos) {
            for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
                const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
                if (fd >= 0)
                    ends.push_back(fd);
            }
        }
    }
    worker.join();
    for (int fd : ends)
        ::close(fd);
    return inTime;
}

class UtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_folder = m_temp.Path();
    }

    // The entries logged since the last call, as "kind|source|text".
    std::vector<std::u16string> Entries()
    {
        std::vector<std::u16string> lines;
        for (const LLogRecord& record : m_log.Take())
            lines.push_back(Wide(std::to_string(record.kind)) + u"|" + record.source + u"|" + record.text);
        return lines;
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    testsupport::TempFolder m_temp{"lhost-system"};
    std::string m_folder;  // m_temp's path
    testsupport::ScopedLogCapture m_log;
};

// What a service that does not exist (or a masked one) reads as: state -1
// and the path text "-1".
inline void ExpectNoSuchService(const char16_t* name)
{
    EXPECT_EQ(QueryServiceState(name), -1);
    EXPECT_EQ(std::u16string(QueryServicePathName(name)), u"-1");
}

}  // namespace systemtest
