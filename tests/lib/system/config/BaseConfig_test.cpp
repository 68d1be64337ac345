/*
 * Tests GetSystemBaseConfig and GetMessageText, whose results are kept once per process, by
 * running each scenario in a fresh process. SetUp places this test binary as app in a temporary
 * folder with a Config subfolder. Run starts that binary with LHOST_BASECONFIG_PEER set. In the
 * child, the g_peer initializer runs the scenario before main, prints the values and the captured
 * log entries, and exits. The parent compares the printed text, and the expected missing-file path
 * shows that files are looked up under the temporary folder.
 */
#include "lib/system/config/BaseConfig.h"
#include "tests/support/wide_text.h"

#include "lib/system/config/IniFileConfig.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testsupport::Utf8;

// The entries logged, one "source|text" a line.
std::string EntryLines(testsupport::ScopedLogCapture& log)
{
    std::string lines;
    for (const LLogRecord& record : log.Take())
        lines += Utf8(record.source) + "|" + Utf8(record.text) + "\n";
    return lines;
}

// Both tables live once per process: a copy of this binary in a folder of
// its own runs each case, selected by this variable, prints what it saw and
// ends before any test runs.
const bool g_peer = [] {
    // The variable is unset in a normal run, so the initializer returns false and the tests run as
    // usual.
    const char* mode = std::getenv("LHOST_BASECONFIG_PEER");
    if (mode == nullptr)
        return false;
    std::string out;
    {
        testsupport::ScopedLogCapture log;
        const std::string which = mode;
        // The config mode calls GetSystemBaseConfig twice and prints whether the same object came
        // back and what each call logged. Any other mode looks up k and an absent key, then k
        // again.
        if (which == "config") {
            LIniFileConfig* first = GetSystemBaseConfig();
            out += first ? "config " + Utf8(first->ReadString(u"Server", u"Address", u"none")) + "\n" : "null\n";
            out += EntryLines(log);
            LIniFileConfig* second = GetSystemBaseConfig();
            out += second == first ? "same\n" : "different\n";
            out += EntryLines(log);
        } else {
            out += Utf8(GetMessageText(u"k")) + "," + Utf8(GetMessageText(u"missing")) + "\n";
            out += EntryLines(log);
            out += Utf8(GetMessageText(u"k")) + "\n";
            out += EntryLines(log);
        }
    }
    // stdout is flushed by hand because _Exit skips the normal exit path, including the stdio
    // flush and static destructors, and no test runs in the child.
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

class BaseConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_folder = m_temp.Path();
        std::filesystem::create_directories(m_folder + "/Config");
        // A hard link when the build lies on the same file system, else a copy.
        std::error_code error;
        // The /proc entry itself is linked first; when that fails, the resolved binary path is
        // linked, and only then is the file copied.
        std::filesystem::create_hard_link("/proc/self/exe", m_folder + "/app", error);
        if (error) {
            const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
            std::filesystem::create_hard_link(self, m_folder + "/app", error);
            if (error)
                std::filesystem::copy_file(self, m_folder + "/app");
        }
    }

    // The peer's output for a mode.
    std::string Run(const std::string& mode)
    {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const std::string exe = m_folder + "/app";
        // The peer variable is placed ahead of the inherited environment.
        std::string variable = "LHOST_BASECONFIG_PEER=" + mode;
        std::vector<char*> envp{variable.data()};
        for (char** entry = environ; *entry != nullptr; ++entry)
            envp.push_back(*entry);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the write end of the pipe.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent's write end is already closed, so read returns 0 once the child exits and the
        // loop ends. If spawning failed, nothing is read and the child is not waited for.
        std::string output;
        char buffer[256];
        for (ssize_t got; spawned == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(got));
        ::close(pipeFds[0]);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned == 0) {
            EXPECT_EQ(::waitpid(child, &status, 0), child);
            // A non-zero or abnormal exit means the peer crashed or never reached _Exit(0).
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return output;
    }

    testsupport::TempFolder m_temp{"lhost-baseconfig"};
    std::string m_folder;  // m_temp's path
};

TEST_F(BaseConfigTest, MissingConfigurationLogsOnce)
{
    const std::string path = m_folder + "/Config/QorvConfig.ini";
    // Without QorvConfig.ini the call gives null and logs the full path once. The second call
    // gives the same null and logs nothing more.
    EXPECT_EQ(Run("config"), "null\nGetSystemBaseConfig|Not find the specified file:" + path + "\nsame\n");
}

TEST_F(BaseConfigTest, Utf16ConfigurationLoads)
{
    const std::u16string text = u"[Server]\r\nAddress=192.168.0.7\r\n[其他]\r\n名称=值\r\n";
    // A UTF-16LE file with a byte order mark, each unit written low byte first, including a
    // non-ASCII section and key.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::ofstream(m_folder + "/Config/QorvConfig.ini", std::ios::binary) << bytes;
    EXPECT_EQ(Run("config"), "config 192.168.0.7\nsame\n");
}

TEST_F(BaseConfigTest, MessageTextsFromTheTable)
{
    std::ofstream(m_folder + "/Config/msgtable.txt", std::ios::binary) << "k|v\r\n";
    // A key found in the table gives its value; an absent key gives back the key text itself.
    EXPECT_EQ(Run("message"), "v,missing\nv\n");
}

TEST_F(BaseConfigTest, UnreadableMessageTableGivesTheKeyAndLogsOnce)
{
    // A folder in place of the file: reading fails even for root.
    std::filesystem::create_directories(m_folder + "/Config/msgtable.txt");
    const std::string output = Run("message");
    const std::string first = "k,missing\nGetMessageText|";
    ASSERT_EQ(output.substr(0, first.size()), first) << output;
    // One entry, then nothing on the next lookup.
    EXPECT_EQ(output.substr(output.size() - 2), "k\n") << output;
    // Three lines in all: the two lookup lines and exactly one log entry.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
}

}  // namespace
