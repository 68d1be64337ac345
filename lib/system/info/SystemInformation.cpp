/*
 * Reads machine and process figures through win32 wrappers: processor load from idle and total
 * counters, a version record built on first use, the working-set size, a connectivity probe, and a
 * log dump of one adapter. GetCpuUsage keeps one process-wide baseline of the last counters read,
 * guarded by a mutex. Its result therefore depends on the interval since the previous call from
 * any thread. The version record is allocated once and kept for the life of the process.
 */
#include "lib/system/info/SystemInformation.h"

#include "lib/core/logging/GeneralLogger.h"
#include "platform/win32/system/Internet.h"

#include <climits>
#include <cstdio>
#include <mutex>

namespace {

// The last counters GetCpuUsage read; valid stays false until the first successful read.
struct CpuBaseline {
    std::mutex lock;
    win32::ProcessorTimes previous;
    bool valid = false;
};

CpuBaseline& Baseline()
{
    // A function-local static, so it is built on first use and its initialisation is thread-safe.
    static CpuBaseline baseline;
    return baseline;
}

}  // namespace

int GetCpuUsage()
{
    win32::ProcessorTimes now;
    if (!win32::QueryProcessorTimes(&now))
        return 0;
    CpuBaseline& baseline = Baseline();
    std::lock_guard<std::mutex> guard(baseline.lock);
    // The baseline is replaced under the lock before the checks below, so even a call that returns
    // 0 sets the next call's starting point.
    const win32::ProcessorTimes previous = baseline.previous;
    const bool first = !baseline.valid;
    baseline.previous = now;
    baseline.valid = true;
    // Counters that went backwards (a changed fixture, a wrapped counter)
    // count as no time passed.
    if (first || now.total <= previous.total || now.idle < previous.idle)
        return 0;
    const double idle = static_cast<double>(now.idle - previous.idle);
    const double total = static_cast<double>(now.total - previous.total);
    // Worked example: idle grew by 300 of 1000 total ticks, giving 100 - 30 + 0.5 = 70.5, which
    // truncates to 70. The +0.5 turns truncation into rounding to nearest.
    const double usage = 100.0 - idle / total * 100.0 + 0.5;
    if (usage <= 0.0)
        return 0;
    return usage >= 100.0 ? 100 : static_cast<int>(usage);
}

const LOSVersionInfo* GetOSVersionInfo()
{
    // The lambda runs once under static-initialisation rules; the heap record is never released.
    static const LOSVersionInfo* record = [] {
        auto* info = new LOSVersionInfo{};
        info->dwOSVersionInfoSize = sizeof(LOSVersionInfo);
        GetVersionExW(info);
        return info;
    }();
    return record;
}

int GetProcessMemoryUsage()
{
    uint64_t bytes = 0;
    if (!win32::QueryWorkingSetSize(&bytes))
        return 0;
    // Clamped because the return type is int, while the working set is read as 64 bits.
    return bytes > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
}

bool IsInternetConnected(const LStringW& url)
{
    if (url.empty())
        return false;
    // FLAG_ICC_FORCE_CONNECTION makes the check attempt a real connection rather than rely on
    // cached state.
    if (!InternetCheckConnectionW(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0))
        return false;
    DWORD state = 0;
    DWORD length = sizeof state;
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &length))
        return false;
    // Connected only when the state flags lack INTERNET_STATE_DISCONNECTED.
    return (state & INTERNET_STATE_DISCONNECTED) == 0;
}

void LogAdapterInfo(const LAdapterInfo& adapter)
{
    // Each entry is logged at level 0 with an empty source, the label and value joined without a
    // space.
    auto info = [](const char16_t* label, const std::string& value) { Log(0, u"", LStringW(label) + LStringW(value)); };
    Log(0, u"", u"------------------------------------------");
    info(u"AdapterName:", adapter.AdapterName);
    info(u"Description:", adapter.Description);
    char mac[32];
    std::snprintf(mac,
                  sizeof mac,
                  "%02X-%02X-%02X-%02X-%02X-%02X",
                  adapter.Address[0],
                  adapter.Address[1],
                  adapter.Address[2],
                  adapter.Address[3],
                  adapter.Address[4],
                  adapter.Address[5]);
    info(u"Macaddress:", mac);
    info(u"Type:", std::to_string(static_cast<int>(adapter.Type)));
    std::string addresses;
    // Addresses are joined with ';' between them and no trailing separator; an empty list gives an
    // empty value.
    for (const LIpAddressEntry& entry : adapter.IpAddressList) {
        if (!addresses.empty())
            addresses += ';';
        addresses += entry.IpAddress;
    }
    info(u"IpAddress:", addresses);
    // Only the first address entry's mask is shown; an empty list gives an empty Subnet value.
    info(u"Subnet:", adapter.IpAddressList.empty() ? std::string() : adapter.IpAddressList.front().IpMask);
    info(u"Gateway:", adapter.GatewayList.empty() ? std::string() : adapter.GatewayList.front().IpAddress);
    info(u"PrimaryWinsServer:", adapter.HaveWins ? adapter.PrimaryWinsServer.IpAddress : std::string("N/A"));
    info(u"DhcpServer:", adapter.DhcpEnabled ? adapter.DhcpServer.IpAddress : std::string("N/A"));
}
