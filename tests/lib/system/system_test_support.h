// Fixture for the system utilities' tests: a private folder for their files
// and the log entries they write, captured on the logging thread (the log
// files go into the private folder).
#pragma once

#include "lib/core/GeneralLogger.h"
#include "lib/system/base/SystemPath.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace systest {

class LogCapture : public LLoggerNotifyEvent {
public:
    void OnLog(const LLogRecord* record) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.push_back(*record);
    }
    std::vector<LLogRecord> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<LLogRecord> records;
        records.swap(m_records);
        return records;
    }

private:
    std::mutex m_lock;
    std::vector<LLogRecord> m_records;
};

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_oldLogPath = GetLogPath();
        SetLogPath(Wide(m_folder / "log"));
        SetLoggerWindow(0, &m_log);
    }
    void TearDown() override
    {
        SetLoggerWindow(0, nullptr);
        SetLogPath(m_oldLogPath);
    }

    static std::u16string Wide(const std::string& utf8) { return FromSystemPath(utf8); }
    // A path in the private folder, as the library takes it.
    std::u16string PathOf(const std::string& rest) const { return Wide(m_folder / rest); }

    // The (source, text) of every entry logged since the last call.
    std::vector<std::pair<std::u16string, std::u16string>> Entries()
    {
        std::vector<std::pair<std::u16string, std::u16string>> entries;
        for (const LLogRecord& record : m_log.Take()) {
            EXPECT_EQ(record.kind, 2) << LStringW(record.text).ToUTF8();
            entries.emplace_back(record.source, record.text);
        }
        return entries;
    }
    using Entry = std::pair<std::u16string, std::u16string>;

    testsupport::TempFolder m_folder{"system"};
    LogCapture m_log;
    std::u16string m_oldLogPath;
};

}  // namespace systest
