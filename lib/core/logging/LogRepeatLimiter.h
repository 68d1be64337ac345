// Limits how many log entries, and how many bytes of them, one source may
// write.
//
// A source that logs without pause (a page looping on alert(), a peer
// sending garbage) would otherwise fill the disk. Each source has a budget
// of kBurstSeconds seconds' worth of entries that refills at `limit` entries
// a second, and one of bytes that refills at `bytesPerSecond`; an entry
// finding either budget empty is left out and counted. The byte budget may
// go below zero by the last entry admitted, so that an entry longer than the
// whole burst still passes once the budget is full, and the source then
// waits out what it overdrew. At
// most once a second, with the source's next entry or with the logger's
// sweep, the count is handed out for one entry that says how many were left
// out. Not locked: the logger calls it under its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class LogRepeatLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // A burst of this many seconds' worth of entries passes at once.
    static constexpr unsigned kBurstSeconds = 10;

    // Entries left out of one source.
    struct LeftOut {
        std::u16string source;
        uint64_t count = 0;
        // The kind of the last entry left out.
        int kind = 0;
    };

    // The bytes a second that one source may write, by default.
    static constexpr unsigned kBytesPerSecond = 8192;

    // `limit` entries and `bytesPerSecond` bytes a second from each source;
    // a limit of 0 admits all.
    explicit LogRepeatLimiter(unsigned limit, unsigned bytesPerSecond = kBytesPerSecond)
        : m_limit(limit), m_bytesPerSecond(bytesPerSecond)
    {}

    unsigned GetBytesPerSecond() const { return m_bytesPerSecond; }

    unsigned GetLimit() const { return m_limit; }
    // A new limit; the budgets so far are kept, within the new burst.
    void SetLimit(unsigned limit) { m_limit = limit; }

    // Whether an entry of `kind` from `source`, `bytes` long, at `now` is
    // written. When the first of the source's entries left out so far is a
    // second old or more, *ended receives them (count 0 otherwise).
    bool Admit(const std::u16string& source, int kind, Clock::time_point now, LeftOut* ended, size_t bytes = 0);

    // The sources whose entries left out are a second old by `now` (all of
    // them with `all`, for the last flush), each once; sources with a full
    // budget are forgotten. Looks at the sources at most once a second
    // unless `all`.
    std::vector<LeftOut> TakeEnded(Clock::time_point now, bool all = false);

private:
    struct Budget {
        double entries = 0;
        double bytes = 0;
        Clock::time_point refilled;
        uint64_t leftOut = 0;
        Clock::time_point firstLeftOut;
        int kind = 0;
    };

    double Burst() const { return static_cast<double>(m_limit) * kBurstSeconds; }
    double ByteBurst() const { return static_cast<double>(m_bytesPerSecond) * kBurstSeconds; }
    bool IsFull(const Budget& budget) const { return budget.entries >= Burst() && budget.bytes >= ByteBurst(); }
    void Refill(Budget& budget, Clock::time_point now) const;

    unsigned m_limit;
    unsigned m_bytesPerSecond;
    std::unordered_map<std::u16string, Budget> m_budgets;
    Clock::time_point m_lastSweep{};
};
