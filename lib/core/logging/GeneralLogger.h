// The logging functions and the process-wide file logger.
//
// Every part of the system reports through Log, LogAtLevel and LogException.
// Entries go to a daily UTF-16LE file "<prefix>YYYYMMDD.log", by default in a
// "Logs" folder beside the executable; kind 0 is information, 2 an error. Any
// thread may log, also while it holds locks of its own: the logger's lock is
// recursive and nothing else is locked under it but the logger window's own
// queue.
//
// A line is "kind,time,pid,tid,source,text" with nothing quoted (a comma in
// the source or text gives more fields), in UTF-16LE ended by CR LF; a file
// starts with the mark FF FE. The lines of a multi-line text are joined with
// " <CR> ".
//
// Entries may carry whole commands, so the files are the user's alone: the
// Logs folder is made 0700 and the files 0600, and the folder that holds
// them must be a real folder (no symbolic link) owned by the process's user,
// or the entries are lost; such a folder that others may write in is made
// 0700 first, and a file in it that is not a regular file of the user's
// (planted while the folder was open) is never written. A file that another
// process keeps locked is not waited for: the entries of that write are lost
// after a few ms. Each loss of a run of them is told once on standard error.
//
// One source writes at most kRepeatLimit entries and
// LogRepeatLimiter::kBytesPerSecond bytes a second, after a burst of ten
// seconds' worth; the rest are counted, and at most once a second one
// entry of that source says how many were left out.
#pragma once

#include "lib/core/threads/LCriticalSection.h"
#include "lib/core/logging/LogRepeatLimiter.h"
#include "lib/base/time/LDateTime.h"
#include "platform/win32/types/Types.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <string>
#include <vector>

// One logged entry.
struct LLogRecord {
    int kind = 0;
    // The local time of logging, whole seconds.
    LDateTime time;
    // The reporting function, or "Class::Method".
    std::u16string source;
    // The message, its lines joined with " <CR> ".
    std::u16string text;
    DWORD processId = 0;
    DWORD threadId = 0;
};

// Implemented by a program that wants to see each entry as it is logged.
class LLoggerNotifyEvent {
public:
    virtual ~LLoggerNotifyEvent() = default;
    // Called on the logger window's thread, or, for a window without a
    // system window, on the logging thread under the logger's lock. Entries
    // this call logs itself are written but not notified again.
    virtual void OnLog(const LLogRecord* record) = 0;
};

// Where the logger hands each entry over; the logger window
// (lib/window/logging/LoggerWnd.h) is one. The logger owns the sink it is
// given (LFileLogger::SetSink) and deletes it once it is replaced or removed,
// or with the logger.
class LLoggerSink {
public:
    virtual ~LLoggerSink() = default;
    // Called on the logging thread under the logger's lock with the entries
    // a Log call stores, in order (slot: the ring slot of the entry); not for
    // entries logged from within another Log, nor by a thread inside a
    // notify object's OnLog (LLoggerNotifyScope).
    virtual void Deliver(int slot, const LLogRecord& record) = 0;
};

// Marks the calling thread as inside a notify object's OnLog for as long as
// it lives: what that thread logs meanwhile is written but handed to no sink,
// so a notify object that logs is not shown its own entries.
class LLoggerNotifyScope {
public:
    LLoggerNotifyScope();
    ~LLoggerNotifyScope();
    LLoggerNotifyScope(const LLoggerNotifyScope&) = delete;
    LLoggerNotifyScope& operator=(const LLoggerNotifyScope&) = delete;

    // True while the calling thread is inside a notify object's OnLog.
    static bool Inside();
};

// The file logger behind the free functions below. The process has one
// (GetInstance), made on first use and never destroyed; further loggers may be
// made and deleted by owners of their own.
class LFileLogger {
public:
    // The ring keeps the last entries for the notify window.
    static constexpr int kRingSize = 500;
    // SetFlushEachLine(false): the file is written once more than this many
    // entries wait. It stays below kRingSize.
    static constexpr unsigned kBatchedFlushThreshold = 300;
    // Entries a second that one source may write (SetRepeatLimit).
    static constexpr unsigned kRepeatLimit = 20;

    // The process's logger, made thread-safely on the first call.
    static LFileLogger* GetInstance();

    // The prefix "<executable folder>/Logs/<executable name without its
    // extension>"; the Logs folder is made (0700) when missing. The prefix
    // stays empty when the executable lies on optical media (ISO 9660 or
    // UDF), so the files go to the current directory.
    LFileLogger();
    // The same for an executable at this path.
    explicit LFileLogger(const std::u16string& executablePath);

    LFileLogger(const LFileLogger&) = delete;
    LFileLogger& operator=(const LFileLogger&) = delete;

    // Stores the entry in the ring, queues it, writes the queue when it holds
    // more entries than the flush threshold, and shows it to the logger
    // window. Never throws: failures lose the entries concerned.
    virtual void Log(int kind, std::u16string source, std::u16string text);
    // Log(2, "Exception", "<file name>:<line> <what>"), or just what when file
    // is empty; file is cut after its last '/' or '\'.
    virtual void LogException(const std::exception& e, const char* file, int line);
    // Writes the entries still waiting.
    virtual ~LFileLogger();

    int GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    void SetLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    // At most this many entries a second from one source (kRepeatLimit at
    // first); 0 lets every entry through.
    void SetRepeatLimit(unsigned entriesPerSecond);
    // true: every entry is written at once (the initial mode); false: the
    // entries are written 301 at a time, and at process exit.
    void SetFlushEachLine(bool eachLine);

    // A path holding a separator ('/' or '\') becomes the prefix as it
    // stands; a bare stem is placed in GetDefaultLogDirectory(). The folder is
    // not made.
    void SetLogPath(const std::u16string& path);
    std::u16string GetLogPath();

    // With a notify object, a new logger window replaces the current one;
    // with none, the current one is removed. The old window is deleted.
    // It makes the window, so it lives with it in lib/window
    // (lib/window/logging/LoggerWnd.cpp): callers link the window library.
    void SetLoggerWindow(HWND parent, LLoggerNotifyEvent* notify);
    // The sink (which may be null) replaces the current one, which is
    // deleted; when this is called from within the current sink's own
    // notification, it is deleted once the outer Log is done with it.
    void SetSink(LLoggerSink* sink);

    // The slot the next entry goes to, and a copy of one slot (slot taken
    // modulo kRingSize); for inspection.
    int GetRingIndex();
    LLogRecord GetRingRecord(int slot);

private:
    // The most entries one Log call stores: notes on left-out entries and
    // the entry itself.
    static constexpr size_t kMaxStoredPerLog = 8;

    // Fills the next ring slot and queues the entry; returns the slot.
    int Store(int kind, std::u16string source, std::u16string text);
    // Stores the entry that tells how many entries of a source were left out.
    int StoreLeftOut(const LogRepeatLimiter::LeftOut& leftOut);
    // Stores those entries for every source, its second over or not.
    void StoreAllLeftOut();
    // Writes the pending entries to today's file; returns how many it took
    // from the front of the queue (its caller removes them). Throws only
    // while building the lines; a file that cannot be written loses them.
    size_t Flush();
    // Flush, then remove what it wrote from the queue.
    void WritePending();
    // WritePending when the queue holds more than the flush threshold.
    void FlushIfDue();
    static void FlushAtExit();

    LCriticalSection m_lock;
    LLoggerSink* m_sink = nullptr;
    std::atomic<int> m_level{0};
    std::u16string m_prefix;
    std::deque<LLogRecord> m_pending;
    std::atomic<unsigned> m_flushThreshold{0};
    LLogRecord m_ring[kRingSize];
    int m_ringIndex = 0;
    // How deep the lock's owner is inside Log: an entry logged from within
    // Log (by the notify object) is stored and queued only, and written when
    // the outer Log goes on. Guarded by m_lock, so it is per thread.
    int m_depth = 0;
    // Sinks replaced while their own notification ran; deleted when the
    // outer Log returns.
    std::vector<LLoggerSink*> m_retired;
    LogRepeatLimiter m_repeats{kRepeatLimit};
    // The last write lost its entries (so the next loss is not told again).
    bool m_losing = false;
};

// Writes one entry (kind, source, text); never fails.
void Log(int kind, const std::u16string& source, const std::u16string& text);

// Writes the entry only when level <= the logger's level threshold.
void LogAtLevel(int level, int kind, const std::u16string& source, const std::u16string& text);

// Logs a caught exception: "name:line what" under the source "Exception",
// where name is file's base name; just what when file is empty.
void LogException(const std::exception& e, const char* file, int line);

// True when level <= the level threshold (0 unless SetLogLevel raised it).
bool IsLogLevelEnabled(int level);
void SetLogLevel(int level);

// SetLoggerWindow, which makes a logger window for the process's logger, is
// declared with the window in lib/window/logging/LoggerWnd.h.

// true (the initial mode) writes each entry at once; false batches 301.
void SetLogFlushEachLine(bool eachLine);

// A text holding a path separator is the file prefix as it stands; a bare
// stem is placed in the default log directory.
void SetLogPath(const std::u16string& path);
std::u16string GetLogPath();

// The executable's folder + "/Logs/"; creates nothing.
std::u16string GetDefaultLogDirectory();

// Logs a caught std::exception with the catch site's file and line.
#define LOG_EXCEPTION(e) LogException((e), __FILE__, __LINE__)
