// Message table: the line rules, both file encodings, the missing file, and
// the process's table on its fixed path.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lib/system/config/MessageTable.h"

extern char** environ;

namespace {

LStringW DataPath(const char* name)
{
    const std::string path = std::string(LHOST_TEST_DATA_DIR) + "/" + name;
    return LStringW(path.c_str());
}

std::u16string Text(const LMessageTable& table, const char16_t* key) { return table.GetText(key); }

// A copy of this binary started with this variable looks up its own table
// beside itself and ends before any test runs.
const bool kFixedPathPeer = [] {
    if (std::getenv("LHOST_MSGTABLE_PEER") == nullptr)
        return false;
    int code = 1;
    try {
        const std::filesystem::path file(LStringA(LMessageTable::FilePath()).c_str());
        // A folder in place of the file: the read error passes out and no
        // table is kept.
        bool threw = false;
        try {
            LMessageTable::Instance();
        } catch (const std::exception&) {
            threw = true;
        }
        std::filesystem::remove(file);
        std::ofstream(file, std::ios::binary) << "k|v\r\n";
        // The next call tries again.
        const bool first = std::u16string(LMessageTable::Instance()->GetText(u"k")) == u"v";
        LMessageTable::FreeInstance();
        LMessageTable::FreeInstance();  // nothing left to free
        // The edited file is read by the next Instance.
        std::ofstream(file, std::ios::binary) << "k|edited\r\n";
        const bool edited = std::u16string(LMessageTable::Instance()->GetText(u"k")) == u"edited";
        code = threw ? (first ? (edited ? 0 : 4) : 3) : 2;
    } catch (...) {
        code = 5;
    }
    _exit(code);
}();

TEST(LMessageTableTest, LineRules)
{
    const auto table = LMessageTable::LoadFrom(DataPath("msgtable_lines.txt"));
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"k", u"v"},
        {u"K", u"v"},    // K|w later in the file is dropped
        {u"kv", u"v"},   // a final '|' adds no field
        {u"k1", u"k1"},  // one field: ignored
        {u"a", u"a"},    // three fields: ignored
        {u"", u"empty key"},
        {u"kk", u"kk"},  // an empty text gives the key back
        {u"k ", u" v"},  // blanks belong to key and text
        {u"no separator", u"no separator"},
        {u"mid", u"y  "},  // only the file's last line loses its blanks
        {u"x", u"y"},
        {u"missing", u"missing"},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(Text(*table, key), text) << LStringA(key);
}

TEST(LMessageTableTest, BothEncodingsAndAMissingFile)
{
    for (const char* name : {"msgtable_utf16.txt", "msgtable_gb18030.txt"}) {
        const auto table = LMessageTable::LoadFrom(DataPath(name));
        EXPECT_EQ(Text(*table, u"中文"), u"文本") << name;
        EXPECT_EQ(Text(*table, u"KEY"), u"值") << name;
    }
    const auto empty = LMessageTable::LoadFrom(u"/nonexistent/msgtable.txt");
    EXPECT_EQ(Text(*empty, u"Any Key"), u"Any Key");
}

TEST(LMessageTableTest, AReadErrorPassesOut)
{
    // A folder in place of the file: it exists, but cannot be read.
    char pattern[] = "/tmp/msgtable_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    EXPECT_ANY_THROW(LMessageTable::LoadFrom(LStringW(folder.c_str())));
    std::filesystem::remove_all(folder);
}

TEST(LMessageTableTest, TheProcessTableReadsBesideTheApplication)
{
    // A copy of this binary in a folder of its own, with Config/msgtable.txt
    // beside it, so that no other test sees that file.
    char pattern[] = "/tmp/msgtable_app_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path binary = folder / "app";
    std::filesystem::copy_file("/proc/self/exe", binary);
    std::filesystem::create_directories(folder / "Config" / "msgtable.txt");

    const std::string exe = binary.string();
    char variable[] = "LHOST_MSGTABLE_PEER=1";
    std::vector<char*> envp{variable};
    for (char** entry = environ; *entry != nullptr; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(folder);
    (void)kFixedPathPeer;
}

}  // namespace
