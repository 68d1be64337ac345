// Fixture for the utility tests: a private temporary folder that also holds
// the log files, and a recorder of the entries logged meanwhile.
#pragma once

#include "lib/core/GeneralLogger.h"
#include "lib/core/Stream.h"
#include "lib/core/base/LString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace systemtest {

class LogRecorder : public LLoggerNotifyEvent {
public:
    void OnLog(const LLogRecord* record) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.push_back(*record);
    }
    // The entries recorded since the last call.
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

inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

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

class UtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lhost-system-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_oldLogPath = GetLogPath();
        SetLogPath(Wide(m_folder + "/log"));
        SetLoggerWindow(0, &m_log);
    }
    void TearDown() override
    {
        SetLoggerWindow(0, nullptr);
        SetLogPath(m_oldLogPath);
        std::filesystem::remove_all(m_folder);
        ::rmdir(LStringW(GetDefaultLogDirectory()).ToUTF8().c_str());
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

    std::string m_folder;
    std::u16string m_oldLogPath;
    LogRecorder m_log;
};

}  // namespace systemtest
