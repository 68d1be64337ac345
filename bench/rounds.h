// Interleaved rounds for benchmarks that set the library beside a peer: every
// benchmark of a round runs before the next round starts, so that a change
// in the machine's load falls on both sides of a pair alike. The report adds,
// for each pair, the median of the per-round time ratios and their range.
//
// Times are CPU times of the benchmark's thread (page faults included), which
// other programs on a shared machine disturb less than the wall clock.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchrounds {

constexpr int kRounds = 5;

// Registers each benchmark once a round, under "name/round:k"; the caller's
// names say what runs (e.g. "BM_Parse_LJSON/document").
inline void RegisterRounds(const std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>>& benches,
                           benchmark::TimeUnit unit)
{
    for (int round = 1; round <= kRounds; ++round) {
        for (const auto& entry : benches) {
            benchmark::RegisterBenchmark((entry.first + "/round:" + std::to_string(round)).c_str(),
                                         [bench = entry.second](benchmark::State& state) { bench(state); })
                ->Unit(unit);
        }
    }
}

// The console report, keeping every round's CPU time for the ratios.
class RoundReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const size_t cut = name.rfind("/round:");
            m_times[name.substr(0, cut)].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "label  1.05x [0.98-1.12] over 5 rounds" for ours/peer; nothing when
    // either side did not run (filtered out) or the rounds do not pair up.
    void PrintRatio(const std::string& label, const std::string& ours, const std::string& peer) const
    {
        const auto a = m_times.find(ours);
        const auto b = m_times.find(peer);
        if (a == m_times.end() || b == m_times.end() || a->second.size() != b->second.size() || a->second.empty())
            return;
        std::vector<double> ratios;
        for (size_t k = 0; k < a->second.size(); ++k)
            ratios.push_back(a->second[k] / b->second[k]);
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        const double median = n % 2 != 0 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf(
            "  %-40s %.2fx [%.2f-%.2f] over %zu rounds\n", label.c_str(), median, ratios.front(), ratios.back(), n);
    }

    // The largest over the smallest time of one benchmark across its rounds.
    void PrintSpread(const std::string& label, const std::string& name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty())
            return;
        const auto [low, high] = std::minmax_element(it->second.begin(), it->second.end());
        std::printf("  %-40s %.2fx across %zu rounds\n", label.c_str(), *high / *low, it->second.size());
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

}  // namespace benchrounds
