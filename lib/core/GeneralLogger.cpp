#include "lib/core/GeneralLogger.h"

#include "lib/core/base/TextLines.h"
#include "lib/system/base/SystemPath.h"
#include "lib/system/base/Utils.h"
#include "platform/afx/AfxGeometry.h"
#include "platform/win32/Ids.h"
#include "platform/win32/LastError.h"
#include "platform/win32/WinUser.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Magic numbers of the optical-media file systems in statfs's f_type.
constexpr unsigned long kIso9660Magic = 0x9660;
constexpr unsigned long kUdfMagic = 0x15013346;

constexpr std::u16string_view kLineJoin = u" <CR> ";
constexpr std::u16string_view kLogsFolder = u"/Logs/";

// Depth of OnLog calls on this thread (see LLoggerWnd::InsideNotify).
thread_local int t_notifyDepth = 0;

// The text as its lines (the string lists' line rule, ForEachLine) joined
// with " <CR> ".
std::u16string JoinLines(const std::u16string& text)
{
    std::u16string joined;
    ForEachLine(text, [&joined](std::u16string_view piece) {
        if (!joined.empty())
            joined += kLineJoin;
        joined += piece;
    });
    return joined;
}

template <typename Number>
void AppendDecimal(std::u16string& out, Number value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// "kind,time,pid,tid,source,text".
std::u16string FormatLine(const LLogRecord& record)
{
    std::u16string line;
    line.reserve(48 + record.source.size() + record.text.size());
    AppendDecimal(line, record.kind);
    line += u',';
    line += record.time.ToString();
    line += u',';
    AppendDecimal(line, record.processId);
    line += u',';
    AppendDecimal(line, record.threadId);
    line += u',';
    line += record.source;
    line += u',';
    line += record.text;
    return line;
}

void AppendUtf16Le(std::string& bytes, std::u16string_view text)
{
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
}

// "%s%04d%02d%02d.log" of the prefix and today's date.
std::u16string TodaysFileName(const std::u16string& prefix)
{
    const LDateTime today = LDateTime::Today();
    char date[64];
    const int length = std::snprintf(date, sizeof date, "%04d%02d%02d.log", today.GetYear(), today.GetMonth(),
                                     today.GetDay());
    std::u16string name = prefix;
    name.append(date, date + length);
    return name;
}

// A logger cannot log its own failure: the entries are lost, and the first
// loss in the process is told on stderr.
void ReportLostEntries(const std::u16string& path, int error)
{
    static std::atomic<bool> told{false};
    if (told.exchange(true))
        return;
    LStringA where;
    where.FromWideUTF8(path.c_str(), static_cast<int>(path.size()));
    const LStringA reason = SysErrorMessageA(win32::Win32ErrorFromErrno(error));
    std::fprintf(stderr, "Log entries lost: cannot write \"%s\": %s\n", where.c_str(), reason.c_str());
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Appends the lines to the file under an exclusive lock. `bytes` starts with
// two spare bytes that become the mark FF FE when the file is empty, so that
// the mark stands only at position 0.
void AppendToFile(const std::u16string& path, std::string& bytes)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    if (!systemPath) {
        ReportLostEntries(path, errno);
        return;
    }
    const int fd = ::open(systemPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ReportLostEntries(path, errno);
        return;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat status {};
    bool written = false;
    if (rc == 0 && ::fstat(fd, &status) == 0) {
        size_t skip = 2;
        if (status.st_size == 0) {
            bytes[0] = static_cast<char>(0xFF);
            bytes[1] = static_cast<char>(0xFE);
            skip = 0;
        }
        written = WriteAll(fd, bytes.data() + skip, bytes.size() - skip);
    }
    const int error = errno;
    ::close(fd);  // also releases the lock
    if (!written)
        ReportLostEntries(path, error);
}

bool OnOpticalMedia(const LStringW& folder)
{
    const std::optional<std::string> systemPath = ToSystemPath(folder);
    struct statfs info {};
    if (!systemPath || systemPath->empty() || ::statfs(systemPath->c_str(), &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == kIso9660Magic || type == kUdfMagic;
}

bool HasSeparator(const std::u16string& path) { return path.find_first_of(u"/\\") != std::u16string::npos; }

// Counts one level of OnLog on this thread for as long as it lives.
class NotifyScope {
public:
    NotifyScope() { ++t_notifyDepth; }
    ~NotifyScope() { --t_notifyDepth; }
    NotifyScope(const NotifyScope&) = delete;
    NotifyScope& operator=(const NotifyScope&) = delete;
};

}  // namespace

// ---- LLoggerWnd -----------------------------------------------------------

BEGIN_MESSAGE_MAP(LLoggerWnd, CWnd)
    ON_WM_CREATE()
    ON_MESSAGE(LLoggerWnd::kLogMessage, &LLoggerWnd::OnLogMessage)
END_MESSAGE_MAP()

LLoggerWnd::LLoggerWnd(HWND parent, LLoggerNotifyEvent* notify) : m_notify(notify)
{
    // A window that cannot be made leaves the object without one: entries
    // then reach the notify object directly.
    if (parent != 0)
        Create(nullptr, kWindowName, kStyle, CRect(0, 0, 0, 0), CWnd::FromHandle(parent), kControlId);
}

LLoggerWnd::~LLoggerWnd() = default;

void LLoggerWnd::Deliver(int slot, const LLogRecord& record)
{
    Enqueue(record);
    if (m_hWnd != 0)
        PostMessageW(m_hWnd, kLogMessage, static_cast<WPARAM>(slot), 0);
    else
        OnLogMessage(static_cast<WPARAM>(slot), 0);
}

void LLoggerWnd::Enqueue(const LLogRecord& record)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.size() >= kQueueLimit)
        m_queue.pop_front();
    m_queue.push_back(record);
}

LRESULT LLoggerWnd::OnLogMessage(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    LLogRecord record;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_queue.empty())
            return 0;
        record = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (m_notify != nullptr) {
        NotifyScope scope;
        m_notify->OnLog(&record);
    }
    return 0;
}

bool LLoggerWnd::InsideNotify() { return t_notifyDepth > 0; }

// ---- LFileLogger ----------------------------------------------------------

LFileLogger* LFileLogger::GetInstance()
{
    static LFileLogger* const instance = [] {
        auto* logger = new LFileLogger();
        // What a flush uses (the time source above all) is made before the
        // exit handler is registered, so that it is destroyed only after the
        // handler has run.
        (void)TodaysFileName(LDateTime::Now().ToString());
        (void)ToSystemPath(u"/");
        std::atexit(&LFileLogger::FlushAtExit);
        return logger;
    }();
    return instance;
}

LFileLogger::LFileLogger()
{
    // Every member is set above; nothing below may reach GetInstance.
    try {
        const LStringW executable = GetApplicationFileName();
        const LStringW folder = ExtractFilePath(executable);
        if (!OnOpticalMedia(folder)) {
            const LStringW logFolder = folder + kLogsFolder.data();
            if (!DirectoryExists(logFolder)) {
                // A failure shows later as entries that cannot be written.
                if (const std::optional<std::string> systemPath = ToSystemPath(logFolder))
                    ::mkdir(systemPath->c_str(), 0755);
            }
            m_prefix = logFolder + ChangeFileExt(ExtractFileName(executable), u"");
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        LogException(e, __FILE__, __LINE__);
    } catch (...) {
        Log(2, u"LFileLogger::LFileLogger()", u"An unknown exception error!");
    }
}

LFileLogger::~LFileLogger()
{
    std::vector<LLoggerWnd*> windows;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        try {
            WritePending();
        } catch (const std::exception& e) {
            LogException(e, __FILE__, __LINE__);
        } catch (...) {
            Log(2, u"LFileLogger::~LFileLogger", u"An unknown exception error!");
        }
        windows.swap(m_retired);
        if (m_window != nullptr)
            windows.push_back(m_window);
        m_window = nullptr;
    }
    for (LLoggerWnd* window : windows)
        delete window;
}

void LFileLogger::Log(int kind, std::u16string source, std::u16string text)
{
    std::vector<LLoggerWnd*> retired;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        const bool nested = m_depth > 0;
        ++m_depth;
        try {
            const int slot = m_ringIndex;
            LLogRecord& record = m_ring[slot];
            record.kind = kind;
            record.time = LDateTime::Now();
            record.source = std::move(source);
            record.text = JoinLines(text);
            record.processId = GetCurrentProcessId();
            record.threadId = GetCurrentThreadId();
            // The index moves on before the window is told, so that entries
            // the notify object logs take the following slots.
            m_ringIndex = (slot + 1) % kRingSize;
            m_pending.push_back(record);
            if (!nested) {
                FlushIfDue();
                if (m_window != nullptr && !LLoggerWnd::InsideNotify()) {
                    m_window->Deliver(slot, m_ring[slot]);
                    // Entries logged by the notify object.
                    FlushIfDue();
                }
            }
        } catch (abi::__forced_unwind&) {
            --m_depth;
            throw;
        } catch (...) {
            // Logging never fails its caller.
        }
        --m_depth;
        if (!nested)
            retired.swap(m_retired);
    }
    for (LLoggerWnd* window : retired)
        delete window;
}

void LFileLogger::LogException(const std::exception& e, const char* file, int line)
{
    try {
        const LStringW what(e.what());
        if (file == nullptr || *file == '\0') {
            Log(2, u"Exception", what);
            return;
        }
        std::u16string text = ExtractFileName(LStringW(file));
        text += u':';
        AppendDecimal(text, line);
        text += u' ';
        text += what;
        Log(2, u"Exception", std::move(text));
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Logging never fails its caller.
    }
}

void LFileLogger::SetFlushEachLine(bool eachLine)
{
    m_flushThreshold.store(eachLine ? 0u : kBatchedFlushThreshold, std::memory_order_relaxed);
}

void LFileLogger::SetLogPath(const std::u16string& path)
{
    std::u16string prefix = HasSeparator(path) ? path : GetDefaultLogDirectory() + path;
    std::lock_guard<LCriticalSection> guard(m_lock);
    m_prefix.swap(prefix);
}

std::u16string LFileLogger::GetLogPath()
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    return m_prefix;
}

void LFileLogger::SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify)
{
    LLoggerWnd* window = notify != nullptr ? new LLoggerWnd(parent, notify) : nullptr;
    LLoggerWnd* old;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        old = m_window;
        m_window = window;
        if (m_depth > 0 && old != nullptr) {
            // Called from the old window's own notification: it is still
            // running, so the outer Log deletes it when it is done.
            m_retired.push_back(old);
            old = nullptr;
        }
    }
    delete old;
}

int LFileLogger::GetRingIndex()
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    return m_ringIndex;
}

LLogRecord LFileLogger::GetRingRecord(int slot)
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    return m_ring[((slot % kRingSize) + kRingSize) % kRingSize];
}

size_t LFileLogger::Flush()
{
    // Entries appended while this runs (nothing here logs) wait for the next.
    const size_t count = m_pending.size();
    std::string bytes(2, '\0');
    for (size_t i = 0; i < count; ++i) {
        AppendUtf16Le(bytes, FormatLine(m_pending[i]));
        AppendUtf16Le(bytes, u"\r\n");
    }
    try {
        AppendToFile(TodaysFileName(m_prefix), bytes);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The entries of this flush are lost; the logger carries on.
    }
    return count;
}

void LFileLogger::WritePending()
{
    if (!m_pending.empty())
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(Flush()));
}

void LFileLogger::FlushIfDue()
{
    if (m_pending.size() > m_flushThreshold.load(std::memory_order_relaxed))
        WritePending();
}

void LFileLogger::FlushAtExit()
{
    LFileLogger* logger = GetInstance();
    std::lock_guard<LCriticalSection> guard(logger->m_lock);
    try {
        logger->WritePending();
    } catch (...) {
        // Nothing can be reported at exit.
    }
}

// ---- Free functions ---------------------------------------------------------

void Log(int kind, const std::u16string& source, const std::u16string& text)
{
    LFileLogger::GetInstance()->Log(kind, source, text);
}

void LogAtLevel(int level, int kind, const std::u16string& source, const std::u16string& text)
{
    LFileLogger* logger = LFileLogger::GetInstance();
    if (level <= logger->GetLevel())
        logger->Log(kind, source, text);
}

void LogException(const std::exception& e, const char* file, int line)
{
    LFileLogger::GetInstance()->LogException(e, file, line);
}

bool IsLogLevelEnabled(int level) { return level <= LFileLogger::GetInstance()->GetLevel(); }

void SetLogLevel(int level) { LFileLogger::GetInstance()->SetLevel(level); }

void SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify)
{
    LFileLogger::GetInstance()->SetLoggerWindow(parent, notify);
}

void SetLogFlushEachLine(bool eachLine) { LFileLogger::GetInstance()->SetFlushEachLine(eachLine); }

void SetLogPath(const std::u16string& path) { LFileLogger::GetInstance()->SetLogPath(path); }

std::u16string GetLogPath() { return LFileLogger::GetInstance()->GetLogPath(); }

std::u16string GetDefaultLogDirectory()
{
    return ExtractFilePath(GetApplicationFileName()) + kLogsFolder.data();
}
