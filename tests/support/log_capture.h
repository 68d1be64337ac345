// Records the entries the logger writes, for tests that check what was
// logged. ScopedLogCapture sends the log files to a private temporary folder
// and attaches a logger window without a system window, so that each entry
// reaches the capture on the logging thread, at once.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/logging/LoggerWnd.h"
#include "lib/base/text/LString.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

class LogCapture : public LLoggerNotifyEvent {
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

class ScopedLogCapture {
public:
    ScopedLogCapture()
    {
        char pattern[] = "/tmp/lhost-log-XXXXXX";
        if (::mkdtemp(pattern))
            m_folder = pattern;
        m_oldLogPath = GetLogPath();
        const std::string prefix = m_folder + "/log";
        SetLogPath(std::u16string(prefix.begin(), prefix.end()));
        SetLoggerWindow(0, &m_capture);
    }
    ~ScopedLogCapture()
    {
        SetLoggerWindow(0, nullptr);
        SetLogPath(m_oldLogPath);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
        // Made by the logger beside the test executable; left when something
        // else has put files there.
        ::rmdir(LStringW(GetDefaultLogDirectory()).ToUTF8().c_str());
    }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<LLogRecord> Take() { return m_capture.Take(); }

private:
    std::string m_folder;
    std::u16string m_oldLogPath;
    LogCapture m_capture;
};

}  // namespace testsupport
