// Limits how many log entries one source may write in a second.
//
// A source that logs faster than the limit (a page looping on alert(), a
// peer sending garbage) would otherwise fill the disk. Each source has a
// window of one second from its first entry; within it the first `limit`
// entries are written and the rest are counted. When the window has ended,
// the count is handed out once, for one entry that says how many were left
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

    // Entries left out of one source's ended window.
    struct LeftOut {
        std::u16string source;
        uint64_t count = 0;
        // The kind of the last entry left out.
        int kind = 0;
    };

    // At most `limit` entries a second from each source; 0 admits all.
    explicit LogRepeatLimiter(unsigned limit) : m_limit(limit) {}

    unsigned GetLimit() const { return m_limit; }
    // A new limit; the counts so far are kept.
    void SetLimit(unsigned limit) { m_limit = limit; }

    // Whether an entry of `kind` from `source` at `now` is written. Before
    // that, when the source's last window has ended with entries left out,
    // *ended receives them (count 0 otherwise).
    bool Admit(const std::u16string& source, int kind, Clock::time_point now, LeftOut* ended);

    // The sources whose windows have ended by `now` with entries left out;
    // every ended window is forgotten. Looks at the sources at most once a
    // second unless `all`, which also takes the windows still open (for the
    // last flush).
    std::vector<LeftOut> TakeEnded(Clock::time_point now, bool all = false);

private:
    struct Window {
        Clock::time_point start;
        unsigned written = 0;
        uint64_t leftOut = 0;
        int kind = 0;
    };

    unsigned m_limit;
    std::unordered_map<std::u16string, Window> m_windows;
    Clock::time_point m_lastSweep{};
};
