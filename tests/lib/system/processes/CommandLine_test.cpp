// Running command lines: failed starts, waiting or not, reaping, and what
// reaches the child (its arguments, no descriptors above 2). The child that
// reports is this test binary started again: a variable in its environment
// makes it write its arguments and descriptors to a file and leave before any
// test runs.
#include "lib/system/processes/CommandLine.h"

#include "lib/system/processes/Processes.h"
#include "tests/lib/system/system_test_support.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using systemtest::Wide;

constexpr const char* kReportVariable = "LHOST_CMD_REPORT";

// In the reporting child: one line per argument after the program, then
// "fd N" for every open descriptor.
const bool g_reported = [] {
    const char* report = getenv(kReportVariable);
    if (report == nullptr)
        return false;
    // The descriptors first, while nothing else of this code is open.
    std::string descriptors;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
                descriptors += std::string("fd ") + entry->d_name + "\n";
        }
        closedir(dir);
    }
    std::string all;
    {
        std::ifstream arguments("/proc/self/cmdline", std::ios::binary);
        all.assign(std::istreambuf_iterator<char>(arguments), std::istreambuf_iterator<char>());
    }
    std::ofstream out(report);
    size_t start = all.find('\0');
    while (start != std::string::npos && start + 1 < all.size()) {
        const size_t end = all.find('\0', start + 1);
        out << "arg " << all.substr(start + 1, end - start - 1) << "\n";
        start = end;
    }
    out << descriptors;
    out.close();
    _exit(0);
}();

std::string SelfExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testsupport::Eventually;

using CmdExcuteTest = systemtest::UtilityTest;

TEST_F(CmdExcuteTest, AMissingProgramLogsTheLineAndTheError)
{
    const struct {
        std::u16string line;
        std::u16string text;
    } cases[] = {
        {u"lhost-no-such-program --flag", u"lhost-no-such-program --flag(2)No such file or directory"},
        {u"\"/no/such dir/prog\" a", u"\"/no/such dir/prog\" a(2)No such file or directory"},
        {u"C:\\x\\prog.exe", u"C:\\x\\prog.exe(3)Path not found"},
        {u"   ", u"   (2)No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CmdExcute(c.line, true));
        EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|CmdExcute|" + c.text}));
    }
}

TEST_F(CmdExcuteTest, WaitsForTheChildWhenAsked)
{
    const std::string marker = Path("marker");
    EXPECT_TRUE(CmdExcute(u"true", true));
    EXPECT_TRUE(CmdExcute(u"sh -c \"sleep 0.2; echo done > '" + Wide(marker) + u"'\"", true));
    // The child wrote its file before the call returned.
    EXPECT_EQ(Contents(marker), "done\n");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(CmdExcuteTest, ReturnsAtOnceWithoutWaitingAndTheChildIsReaped)
{
    // A copy of sleep under a name of this run, so that it can be found.
    const std::string program = Path("Sleeper" + std::to_string(getpid()));
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sleep"), program);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CmdExcute(Wide(program) + u" 5", false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    uint32_t pid = 0;
    ASSERT_TRUE(Eventually([&] { return (pid = GetProcessIdByPath(Wide(program))) != 0; }));
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // No zombie stays: the process entry goes once the child is reaped.
    struct stat status {};
    EXPECT_TRUE(Eventually([&] { return stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0; }));
}

TEST_F(CmdExcuteTest, TheChildGetsTheSplitArgumentsAndNoDescriptorAboveTwo)
{
    // A descriptor that would be inherited (no close-on-exec).
    const int open = dup(STDERR_FILENO);
    ASSERT_GT(open, 2);
    const std::string report = Path("report");
    setenv(kReportVariable, report.c_str(), 1);
    const bool started = CmdExcute(u"\"" + Wide(SelfExecutable()) + u"\" \"a b\" c\\\"d ;|$(x) \"\"", true);
    unsetenv(kReportVariable);
    close(open);
    ASSERT_TRUE(started);
    EXPECT_EQ(Contents(report), "arg a b\narg c\"d\narg ;|$(x)\narg \nfd 0\nfd 1\nfd 2\n");
}

}  // namespace
