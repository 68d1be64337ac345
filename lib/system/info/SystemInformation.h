// The machine and the current process: processor load, the operating-system
// version record, the working set, an internet connection check, and a log
// dump of one network adapter.
#pragma once

#include "lib/base/text/LString.h"
#include "platform/win32/system/AdapterInfo.h"
#include "platform/win32/system/SystemInfo.h"

// The load of all processors since the previous call in percent (0..100):
// 100 - idle time / total time x 100, rounded. The first call, a call within
// the same clock tick, and a failure to read the counters give 0; every
// successful read becomes the baseline of the next call.
int GetCpuUsage();

// The process-wide operating-system record (size field 276), filled on the
// first call; later calls return the same record.
const LOSVersionInfo* GetOSVersionInfo();

// The working set of the current process in bytes, saturated at 2^31 - 1; 0
// when it cannot be read.
int GetProcessMemoryUsage();

// Connects to the host and port of the URL (nothing is sent) and reports
// whether that worked and the system is not set to work offline. An empty
// URL gives false at once.
bool IsInternetConnected(const LStringW& url);

// Ten information entries describing the adapter: a line of 42 dashes, then
// "AdapterName:", "Description:", "Macaddress:" (the first six address bytes
// as "%02X-..."), "Type:", "IpAddress:" (every address joined with ";"),
// "Subnet:" (the first entry's mask), "Gateway:" (the first gateway),
// "PrimaryWinsServer:" and "DhcpServer:" ("N/A" without WINS or DHCP).
void LogAdapterInfo(const LAdapterInfo& adapter);
