// Records the entries the logger writes, for tests that check what was
// logged. ScopedLogCapture sends the log files to a private temporary folder
// and attaches a sink that hands each entry to the capture on the logging
// thread, at once, as a logger window without a system window does; it needs
// nothing of the window layer, so the core library's tests can use it.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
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

// The logger's sink for a capture: each entry goes to the capture inside a
// notify scope, so that what the capture logs is not shown to it again.
class LogCaptureSink : public LLoggerSink {
public:
    explicit LogCaptureSink(LLoggerNotifyEvent* capture) : m_capture(capture) {}
    void Deliver(int /*slot*/, const LLogRecord& record) override
    {
        LLoggerNotifyScope scope;
        m_capture->OnLog(&record);
    }

private:
    LLoggerNotifyEvent* m_capture;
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
        LFileLogger::GetInstance()->SetSink(new LogCaptureSink(&m_capture));
    }
    ~ScopedLogCapture()
    {
        LFileLogger::GetInstance()->SetSink(nullptr);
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
