#include "lib/system/info/SystemInformation.h"

#include "platform/win32/system/Internet.h"
#include "platform/win32/system/SystemRoot.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <numeric>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The processor ticks of the "cpu" line of /proc/stat, read here apart from
// the code under test: idle (idle + iowait) and total (user up to steal; the
// guest ticks are counted in user already).
struct Ticks {
    uint64_t idle = 0;
    uint64_t total = 0;
};

bool ReadTicks(Ticks* ticks)
{
    std::ifstream stat("/proc/stat");
    std::string label;
    uint64_t field[8] = {};
    stat >> label;
    for (uint64_t& value : field)
        stat >> value;
    if (!stat || label != "cpu")
        return false;
    ticks->idle = field[3] + field[4];
    ticks->total = std::accumulate(std::begin(field), std::end(field), uint64_t{0});
    return true;
}

class SystemInformationTest : public systemtest::UtilityTest {
protected:
    void TearDown() override
    {
        win32::SetSystemRootForTesting("");
        UtilityTest::TearDown();
    }

    // A fixture root whose proc/stat holds the given first line.
    void WriteStat(const std::string& cpuLine)
    {
        std::filesystem::create_directories(Path("root/proc"));
        std::ofstream(Path("root/proc/stat")) << cpuLine << "\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 0\n";
        win32::SetSystemRootForTesting(Path("root"));
    }
};

// The baseline is process-wide, so the whole sequence runs in one test.
TEST_F(SystemInformationTest, CpuUsageOverStatPairs)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    WriteStat("cpu  1000 0 0 5000 0 0 0 0 0 0");
    EXPECT_EQ(GetCpuUsage(), 0);  // the first call

    // Idle 300 (idle 200 + iowait 100) of 400 ticks: 25 percent busy.
    WriteStat("cpu  1050 10 30 5200 100 5 5 0 77 0");
    EXPECT_EQ(GetCpuUsage(), 25);

    // The same counters again: no time passed, 0 and no division by zero.
    EXPECT_EQ(GetCpuUsage(), 0);

    // Fully busy, then fully idle.
    WriteStat("cpu  1450 10 30 5200 100 5 5 0 77 0");
    EXPECT_EQ(GetCpuUsage(), 100);
    WriteStat("cpu  1450 10 30 5600 100 5 5 0 77 0");
    EXPECT_EQ(GetCpuUsage(), 0);

    // An unreadable file gives 0.
    WriteStat("intr 5");
    EXPECT_EQ(GetCpuUsage(), 0);

    // The live counters: each call is bracketed by readings of its own, so
    // that the ticks the call saw lie between them, and so its percentage
    // between the least and the most the brackets allow. A round whose
    // brackets are wide (the thread stopped while reading) checks less: the
    // rounds go on until one is narrow.
    win32::SetSystemRootForTesting("");
    const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    bool narrow = false;
    for (int round = 0; round < 10 && !narrow; ++round) {
        SCOPED_TRACE(round);
        Ticks before[2], after[2];
        ASSERT_TRUE(ReadTicks(&before[0]));
        GetCpuUsage();
        ASSERT_TRUE(ReadTicks(&before[1]));
        // About half a second of every processor's time.
        ASSERT_TRUE(testsupport::Eventually([&] {
            Ticks now;
            return ReadTicks(&now) && now.total >= before[1].total + 50 * static_cast<uint64_t>(processors);
        }));
        ASSERT_TRUE(ReadTicks(&after[0]));
        const int usage = GetCpuUsage();
        ASSERT_TRUE(ReadTicks(&after[1]));
        const auto span = [](uint64_t from, uint64_t to) {
            return static_cast<double>(to) - static_cast<double>(from);
        };
        const double leastIdle = span(before[1].idle, after[0].idle);
        const double mostIdle = span(before[0].idle, after[1].idle);
        const double leastTotal = span(before[1].total, after[0].total);
        const double mostTotal = span(before[0].total, after[1].total);
        ASSERT_GT(leastTotal, 0.0);
        const double low = std::max(0.0, 100.0 - mostIdle / leastTotal * 100.0);
        const double high = std::min(100.0, 100.0 - leastIdle / mostTotal * 100.0);
        EXPECT_GE(usage, std::floor(low) - 1) << "between " << low << " and " << high;
        EXPECT_LE(usage, std::ceil(high) + 1) << "between " << low << " and " << high;
        narrow = high - low <= 10.0;
    }
    EXPECT_TRUE(narrow) << "no round read the counters closely enough to check";
}

TEST_F(SystemInformationTest, MemoryAndVersionRecord)
{
    const int memory = GetProcessMemoryUsage();
    EXPECT_GT(memory, 1 << 20);  // a test binary holds more than a megabyte

    const LOSVersionInfo* info = GetOSVersionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dwOSVersionInfoSize, 276u);
    EXPECT_GE(info->dwMajorVersion, 3u);
    EXPECT_EQ(info->dwPlatformId, VER_PLATFORM_LINUX);
    EXPECT_NE(info->szCSDVersion[0], u'\0');
    EXPECT_EQ(GetOSVersionInfo(), info);
}

TEST_F(SystemInformationTest, VersionRecordFromFixture)
{
    std::filesystem::create_directories(Path("root/etc"));
    std::ofstream(Path("root/etc/os-release")) << "NAME=\"Test\"\nPRETTY_NAME=\"Test Linux 12 (fixture)\"\nID=test\n";
    win32::SetSystemRootForTesting(Path("root"));
    LOSVersionInfo info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(std::u16string(info.szCSDVersion), u"Test Linux 12 (fixture)");

    LOSVersionInfo wrongSize{};
    wrongSize.dwOSVersionInfoSize = 148;
    EXPECT_FALSE(GetVersionExW(&wrongSize));
}

// A listening socket on a free loopback port.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST_F(SystemInformationTest, InternetCheckOnLoopback)
{
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::u16string url = systemtest::Wide("http://127.0.0.1:" + std::to_string(listener.Port()) + "/index.html");
    EXPECT_TRUE(IsInternetConnected(url));

    // Closed again: refused, well within the deadline.
    listener.Close();
    win32::SetInternetCheckTimeoutForTesting(10000);
    EXPECT_FALSE(IsInternetConnected(url));

    // An empty URL never reaches the network; malformed ones are refused.
    const unsigned attempts = win32::InternetConnectAttempts();
    EXPECT_FALSE(IsInternetConnected(u""));
    EXPECT_FALSE(IsInternetConnected(u"no scheme"));
    EXPECT_FALSE(IsInternetConnected(u"http://"));
    EXPECT_FALSE(IsInternetConnected(u"http://127.0.0.1:99999/"));
    EXPECT_FALSE(IsInternetConnected(u"http://[::1/"));
    EXPECT_EQ(win32::InternetConnectAttempts(), attempts);
}

TEST_F(SystemInformationTest, AdapterEntries)
{
    LAdapterInfo adapter;
    adapter.AdapterName = "eth0";
    adapter.Description = "Test adapter";
    adapter.AddressLength = 6;
    const BYTE mac[6] = {0x00, 0x1a, 0x2B, 0xc4, 0x05, 0xff};
    std::copy(mac, mac + 6, adapter.Address);
    adapter.Type = 6;
    adapter.IpAddressList = {{"192.168.1.10", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}};
    adapter.GatewayList = {{"192.168.1.1", ""}};

    LogAdapterInfo(adapter);
    const std::vector<std::u16string> expected = {
        u"0||------------------------------------------",
        u"0||AdapterName:eth0",
        u"0||Description:Test adapter",
        u"0||Macaddress:00-1A-2B-C4-05-FF",
        u"0||Type:6",
        u"0||IpAddress:192.168.1.10;10.0.0.2",
        u"0||Subnet:255.255.255.0",
        u"0||Gateway:192.168.1.1",
        u"0||PrimaryWinsServer:N/A",
        u"0||DhcpServer:N/A",
    };
    EXPECT_EQ(Entries(), expected);

    adapter.HaveWins = true;
    adapter.PrimaryWinsServer.IpAddress = "192.168.1.2";
    adapter.DhcpEnabled = true;
    adapter.DhcpServer.IpAddress = "192.168.1.3";
    LogAdapterInfo(adapter);
    const std::vector<std::u16string> entries = Entries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[8], u"0||PrimaryWinsServer:192.168.1.2");
    EXPECT_EQ(entries[9], u"0||DhcpServer:192.168.1.3");
}

}  // namespace
