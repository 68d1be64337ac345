// Fixture for the LJSON tests: captures the log entries the documents write
// (through the capture's sink, so each entry reaches the capture on the
// logging thread) and keeps the log files in a private
// temporary folder.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/json/LJSON.h"
#include "tests/support/log_capture.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

namespace jsontest {

using LogCapture = testsupport::LogCapture;

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lhost-json-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_oldLogPath = GetLogPath();
        SetLogPath(testsupport::Wide(m_folder + "/log"));
        LFileLogger::GetInstance()->SetSink(new testsupport::LogCaptureSink(&m_log));
        // Some tests log hundreds of failures from one source.
        LFileLogger::GetInstance()->SetRepeatLimit(0);
    }
    void TearDown() override
    {
        LFileLogger::GetInstance()->SetRepeatLimit(LFileLogger::kRepeatLimit);
        LFileLogger::GetInstance()->SetSink(nullptr);
        SetLogPath(m_oldLogPath);
        std::filesystem::remove_all(m_folder);
        // Made by the logger beside the test executable; left when something
        // else has put files there.
        ::rmdir(LStringW(GetDefaultLogDirectory()).ToUTF8().c_str());
    }

    // The one entry logged since the last call; fails unless exactly one.
    LLogRecord OnlyEntry()
    {
        std::vector<LLogRecord> records = m_log.Take();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? LLogRecord() : records.front();
    }

    std::string m_folder;
    std::u16string m_oldLogPath;
    LogCapture m_log;
};

// Exact comparison (LStringW's own == ignores ASCII case).
inline std::u16string U(const LStringW& text) { return std::u16string(text); }
inline std::string S(const LStringA& text) { return std::string(text); }

}  // namespace jsontest
