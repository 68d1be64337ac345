// Fixture and helpers for the logger tests: a pinned clock (2016-01-28
// 08:09:10 in UTC+8), a private temporary folder for the log files, and
// readers that take a log file back apart from its bytes.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "tests/lib/base/time/ldatetime_test_clock.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace logtest {

// The time field every entry gets under the pinned clock.
inline constexpr const char16_t* kPinnedTime = u"2016-01-28 08:09:10";

using testsupport::Utf8;
using testsupport::Wide;

// The UTF-16LE bytes of text.
inline std::string Utf16Le(const std::u16string& text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

inline const std::string kMark("\xFF\xFE", 2);

// The whole file, or "" when it cannot be read.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The lines of a log file: the bytes after the mark decoded as UTF-16LE and
// cut after each CR LF. A file without the mark, of odd length, or with a
// last line not ended by CR LF fails the test that reads it.
inline std::vector<std::u16string> ReadLines(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    std::vector<std::u16string> lines;
    EXPECT_EQ(bytes.substr(0, 2), kMark) << path;
    EXPECT_EQ(bytes.size() % 2, 0u) << path;
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    size_t start = 0;
    for (size_t end = text.find(u"\r\n"); end != std::u16string::npos; end = text.find(u"\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last line is not ended by CR LF";
    return lines;
}

// The comma-separated fields of a line.
inline std::vector<std::u16string> Fields(const std::u16string& line)
{
    std::vector<std::u16string> fields;
    size_t start = 0;
    for (size_t comma = line.find(u','); comma != std::u16string::npos; comma = line.find(u',', start)) {
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The line the logger writes for an entry of this process and thread under
// the pinned clock.
inline std::u16string ExpectedLine(int kind, const std::u16string& source, const std::u16string& text)
{
    return Wide(std::to_string(kind)) + u"," + kPinnedTime + u"," + Wide(std::to_string(::getpid())) + u"," +
           Wide(std::to_string(::gettid())) + u"," + source + u"," + text;
}

// Removes a folder and the files in it (one level).
inline void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

// A logger of its own, writing "<temporary folder>/test20160128.log".
class LoggerFileTest : public PinnedClockTest {
protected:
    void SetUp() override
    {
        PinnedClockTest::SetUp();
        SetChinaTime(2016, 1, 28, 8, 9, 10);
        char pattern[] = "/tmp/lhost-logger-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_logger = std::make_unique<LFileLogger>();
        m_logger->SetLogPath(Wide(m_folder + "/test"));
    }

    void TearDown() override
    {
        m_logger.reset();
        RemoveFolder(m_folder);
        // Made by the logger's constructor beside the test executable; left
        // when something else has put files there.
        ::rmdir(Utf8(GetDefaultLogDirectory()).c_str());
        PinnedClockTest::TearDown();
    }

    std::string FilePath() const { return m_folder + "/test20160128.log"; }
    std::vector<std::u16string> Lines() const { return ReadLines(FilePath()); }

    std::string m_folder;
    std::unique_ptr<LFileLogger> m_logger;
};

}  // namespace logtest
