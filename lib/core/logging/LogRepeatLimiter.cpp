/*
 * Meters each source with two refilling budgets, one of entries and one of bytes. Refill tops them
 * up by elapsed time and rate, up to ten seconds' worth; Admit spends from them or counts the
 * entry as left out, and TakeEnded hands out those counts and forgets idle sources.
 */
#include "lib/core/logging/LogRepeatLimiter.h"

#include <algorithm>

namespace {

constexpr auto kSecond = std::chrono::seconds(1);

}  // namespace

void LogRepeatLimiter::Refill(Budget& budget, Clock::time_point now) const
{
    // Example: limit 20 and 8192 bytes a second give bursts of 200 entries and 81920 bytes; 0.25 s
    // later a budget gains 5 entries and 2048 bytes.
    if (now > budget.refilled) {
        const double seconds = std::chrono::duration<double>(now - budget.refilled).count();
        budget.entries = std::min(Burst(), budget.entries + seconds * m_limit);
        budget.bytes = std::min(ByteBurst(), budget.bytes + seconds * m_bytesPerSecond);
        budget.refilled = now;
    }
    // Clamping even when no time passed cuts a budget down to a lowered limit's burst.
    budget.entries = std::min(Burst(), budget.entries);
    budget.bytes = std::min(ByteBurst(), budget.bytes);
}

bool LogRepeatLimiter::Admit(const std::u16string& source, int kind, Clock::time_point now, LeftOut* ended,
                             size_t bytes)
{
    ended->count = 0;
    if (m_limit == 0)
        return true;
    auto [it, added] = m_budgets.try_emplace(source);
    Budget& budget = it->second;
    if (added) {
        budget.entries = Burst();
        budget.bytes = ByteBurst();
        budget.refilled = now;
    }
    Refill(budget, now);
    if (budget.leftOut > 0 && now - budget.firstLeftOut >= kSecond) {
        *ended = LeftOut{source, budget.leftOut, budget.kind};
        budget.leftOut = 0;
    }
    // Only a positive byte balance is needed, so one long entry may overdraw.
    if (budget.entries >= 1.0 && (m_bytesPerSecond == 0 || budget.bytes > 0)) {
        budget.entries -= 1.0;
        if (m_bytesPerSecond != 0)
            budget.bytes -= static_cast<double>(bytes);
        return true;
    }
    if (budget.leftOut == 0)
        budget.firstLeftOut = now;
    ++budget.leftOut;
    budget.kind = kind;
    return false;
}

std::vector<LogRepeatLimiter::LeftOut> LogRepeatLimiter::TakeEnded(Clock::time_point now, bool all)
{
    std::vector<LeftOut> ended;
    if (!all && now - m_lastSweep < kSecond)
        return ended;
    m_lastSweep = now;
    for (auto it = m_budgets.begin(); it != m_budgets.end();) {
        Budget& budget = it->second;
        Refill(budget, now);
        if (budget.leftOut > 0 && (all || now - budget.firstLeftOut >= kSecond)) {
            ended.push_back(LeftOut{it->first, budget.leftOut, budget.kind});
            budget.leftOut = 0;
        }
        // A full budget with nothing left out equals a new one, so erasing it loses nothing.
        if (budget.leftOut == 0 && IsFull(budget))
            it = m_budgets.erase(it);
        else
            ++it;
    }
    return ended;
}
