#include "lib/core/logging/GeneralLogger.h"

#include "lib/base/text/TextLines.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/types/LastError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <ctime>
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

// Depth of OnLog calls on this thread (see LLoggerNotifyScope).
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
    const int length =
        std::snprintf(date, sizeof date, "%04d%02d%02d.log", today.GetYear(), today.GetMonth(), today.GetDay());
    std::u16string name = prefix;
    name.append(date, date + length);
    return name;
}

// The narrow (UTF-8) form of a path, for notes on standard error.
std::string Printable(const std::u16string& path)
{
    LStringA narrow;
    narrow.FromWideUTF8(path.c_str(), static_cast<int>(path.size()));
    return narrow;
}

std::string ErrnoReason(int error) { return std::string(SysErrorMessageA(win32::Win32ErrorFromErrno(error))); }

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

// The lock on the file is tried this many times, 1 ms apart: a file that
// another process keeps locked costs a few ms, never a wait for that process.
constexpr int kLockAttempts = 5;

bool LockWithoutWaiting(int fd)
{
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (attempt == kLockAttempts) {
            errno = EWOULDBLOCK;
            return false;
        }
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// The folder of a log file, opened without following a symbolic link, and
// only when it belongs to this process's user: entries may hold whole
// commands, and a folder planted by another account must not receive them.
// A folder of ours that others may write in (left by a build that ran under
// umask 000) is made 0700 first. -1 with *why set otherwise.
int OpenOwnFolder(const std::string& folder, std::string* why)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *why = error == ELOOP || error == ENOTDIR ? "the folder is a symbolic link or no folder" : ErrnoReason(error);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
        ::close(fd);
        *why = "the folder belongs to another user";
        return -1;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd, 0700) != 0) {
        *why = "the folder is writable by others and cannot be made owner-only: " + ErrnoReason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Why the opened log file must not receive entries; empty when it may. A
// file that someone else made in the folder (while it was open to others)
// could be read by them.
std::string FileFault(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return ErrnoReason(errno);
    if (!S_ISREG(status.st_mode))
        return "the file is not a regular file";
    if (status.st_uid != ::geteuid())
        return "the file belongs to another user";
    // A file left by an older build may still be readable by others, and one
    // just made under a umask such as 0277 could not be opened for the next
    // entries: the file is exactly 0600.
    if ((status.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        return "the file cannot be made owner-only: " + ErrnoReason(errno);
    return {};
}

// Appends the lines to the file (made owner-only) under an exclusive lock.
// `bytes` starts with two spare bytes that become the mark FF FE when the
// file is empty, so that the mark stands only at position 0. False, with
// *why, when the entries could not be written.
bool AppendToFile(const std::u16string& path, std::string& bytes, std::string* why)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    if (!systemPath) {
        *why = ErrnoReason(errno);
        return false;
    }
    const size_t slash = systemPath->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : systemPath->substr(0, slash);
    const std::string name = slash == std::string::npos ? *systemPath : systemPath->substr(slash + 1);
    const int folderFd = OpenOwnFolder(folder, why);
    if (folderFd < 0)
        return false;
    // Non-blocking, so that a FIFO planted under the name cannot hold the
    // open; its type is refused below.
    const int fd =
        ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    const int openError = errno;
    ::close(folderFd);
    if (fd < 0) {
        *why = ErrnoReason(openError);
        return false;
    }
    if (std::string fault = FileFault(fd); !fault.empty()) {
        *why = std::move(fault);
        ::close(fd);
        return false;
    }
    if (!LockWithoutWaiting(fd)) {
        *why = errno == EWOULDBLOCK ? "the file is locked by another writer" : ErrnoReason(errno);
        ::close(fd);
        return false;
    }
    struct stat status {};
    bool written = false;
    if (::fstat(fd, &status) == 0) {
        size_t skip = 2;
        if (status.st_size == 0) {
            bytes[0] = static_cast<char>(0xFF);
            bytes[1] = static_cast<char>(0xFE);
            skip = 0;
        }
        written = WriteAll(fd, bytes.data() + skip, bytes.size() - skip);
    }
    if (!written)
        *why = ErrnoReason(errno);
    ::close(fd);  // also releases the lock
    return written;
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

// Makes the folder with mode 0700 whatever the umask; a failure shows later
// as entries that cannot be written.
void MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0700);
        ::close(fd);
    }
}

// About the bytes an entry takes in the file: its fields and separators as
// UTF-16 units. For the repeat limit, which sees the entry before its lines
// are joined.
size_t EntryBytes(const std::u16string& source, const std::u16string& text)
{
    constexpr size_t kFixedUnits = 48;  // kind, time, ids, commas, CR LF
    return 2 * (kFixedUnits + source.size() + text.size());
}

bool HasSeparator(const std::u16string& path) { return path.find_first_of(u"/\\") != std::u16string::npos; }

}  // namespace

// ---- LLoggerNotifyScope ---------------------------------------------------

LLoggerNotifyScope::LLoggerNotifyScope() { ++t_notifyDepth; }

LLoggerNotifyScope::~LLoggerNotifyScope() { --t_notifyDepth; }

bool LLoggerNotifyScope::Inside() { return t_notifyDepth > 0; }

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

LFileLogger::LFileLogger() : LFileLogger(GetApplicationFileName()) {}

LFileLogger::LFileLogger(const std::u16string& executablePath)
{
    // Every member is set above; nothing below may reach GetInstance.
    try {
        const LStringW executable(executablePath);
        const LStringW folder = ExtractFilePath(executable);
        if (!OnOpticalMedia(folder)) {
            const LStringW logFolder = folder + kLogsFolder.data();
            if (!DirectoryExists(logFolder)) {
                if (const std::optional<std::string> systemPath = ToSystemPath(logFolder))
                    MakePrivateFolder(*systemPath);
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
    std::vector<LLoggerSink*> sinks;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        try {
            StoreAllLeftOut();
            WritePending();
        } catch (const std::exception& e) {
            LogException(e, __FILE__, __LINE__);
        } catch (...) {
            Log(2, u"LFileLogger::~LFileLogger", u"An unknown exception error!");
        }
        sinks.swap(m_retired);
        if (m_sink != nullptr)
            sinks.push_back(m_sink);
        m_sink = nullptr;
    }
    for (LLoggerSink* sink : sinks)
        delete sink;
}

int LFileLogger::Store(int kind, std::u16string source, std::u16string text)
{
    const int slot = m_ringIndex;
    LLogRecord& record = m_ring[slot];
    record.kind = kind;
    record.time = LDateTime::Now();
    record.source = std::move(source);
    record.text = std::move(text);
    record.processId = GetCurrentProcessId();
    record.threadId = GetCurrentThreadId();
    // The index moves on before the window is told, so that entries the
    // notify object logs take the following slots.
    m_ringIndex = (slot + 1) % kRingSize;
    m_pending.push_back(record);
    return slot;
}

int LFileLogger::StoreLeftOut(const LogRepeatLimiter::LeftOut& leftOut)
{
    std::u16string text = u"Left out ";
    AppendDecimal(text, leftOut.count);
    text += u" entries of this source: more than ";
    AppendDecimal(text, m_repeats.GetLimit());
    text += u" entries or ";
    AppendDecimal(text, m_repeats.GetBytesPerSecond());
    text += u" bytes a second";
    return Store(leftOut.kind, leftOut.source, std::move(text));
}

void LFileLogger::StoreAllLeftOut()
{
    for (const LogRepeatLimiter::LeftOut& leftOut : m_repeats.TakeEnded(LogRepeatLimiter::Clock::now(), true))
        StoreLeftOut(leftOut);
}

void LFileLogger::Log(int kind, std::u16string source, std::u16string text)
{
    std::vector<LLoggerSink*> retired;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        const bool nested = m_depth > 0;
        ++m_depth;
        try {
            // The entries this call stores: notes on sources whose entries
            // were left out, then this entry unless its source is over the
            // limit.
            int slots[kMaxStoredPerLog];
            size_t stored = 0;
            const auto now = LogRepeatLimiter::Clock::now();
            for (const LogRepeatLimiter::LeftOut& leftOut : m_repeats.TakeEnded(now)) {
                const int slot = StoreLeftOut(leftOut);
                if (stored < kMaxStoredPerLog - 2)
                    slots[stored++] = slot;
            }
            LogRepeatLimiter::LeftOut ended;
            const bool admitted = m_repeats.Admit(source, kind, now, &ended, EntryBytes(source, text));
            if (ended.count > 0)
                slots[stored++] = StoreLeftOut(ended);
            if (admitted)
                slots[stored++] = Store(kind, std::move(source), JoinLines(text));
            if (!nested && stored > 0) {
                FlushIfDue();
                if (m_sink != nullptr && !LLoggerNotifyScope::Inside()) {
                    for (size_t i = 0; i < stored && m_sink != nullptr; ++i)
                        m_sink->Deliver(slots[i], m_ring[slots[i]]);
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
    for (LLoggerSink* sink : retired)
        delete sink;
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

void LFileLogger::SetRepeatLimit(unsigned entriesPerSecond)
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    m_repeats.SetLimit(entriesPerSecond);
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

void LFileLogger::SetSink(LLoggerSink* sink)
{
    LLoggerSink* old;
    {
        std::lock_guard<LCriticalSection> guard(m_lock);
        old = m_sink;
        m_sink = sink;
        if (m_depth > 0 && old != nullptr) {
            // Called from the old sink's own notification: it is still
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
    const std::u16string path = TodaysFileName(m_prefix);
    std::string why;
    bool written = false;
    try {
        written = AppendToFile(path, bytes, &why);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        why = "out of memory";
    }
    // The entries of this flush are lost and the logger carries on. It
    // cannot log its own failure: the first loss of a run of them is told
    // on standard error.
    if (!written && !m_losing)
        std::fprintf(stderr, "Log entries lost: cannot write \"%s\": %s\n", Printable(path).c_str(), why.c_str());
    m_losing = !written;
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
        logger->StoreAllLeftOut();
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

void SetLogFlushEachLine(bool eachLine) { LFileLogger::GetInstance()->SetFlushEachLine(eachLine); }

void SetLogPath(const std::u16string& path) { LFileLogger::GetInstance()->SetLogPath(path); }

std::u16string GetLogPath() { return LFileLogger::GetInstance()->GetLogPath(); }

std::u16string GetDefaultLogDirectory() { return ExtractFilePath(GetApplicationFileName()) + kLogsFolder.data(); }
