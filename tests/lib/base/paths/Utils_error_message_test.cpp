// Error texts: "(code)" and the text of the Win32 codes the platform layer
// stores.
#include "lib/base/paths/Utils.h"
#include "tests/support/wide_text.h"

#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Texts as UTF-8, for comparing with narrow literals and for messages.
using testsupport::Utf8;

TEST(ErrorMessageTest, Forms)
{
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {ERROR_FILE_NOT_FOUND, "(2)No such file or directory"},
        {ERROR_PATH_NOT_FOUND, "(3)Path not found"},
        {ERROR_ACCESS_DENIED, "(5)Access denied"},
        {ERROR_NOT_ENOUGH_MEMORY, "(8)Not enough memory"},
        {ERROR_INVALID_PARAMETER, "(87)Invalid parameter"},
        {ERROR_DISK_FULL, "(112)Not enough space on the disk"},
        {ERROR_INSUFFICIENT_BUFFER, "(122)The data area passed is too small"},
        {ERROR_ALREADY_EXISTS, "(183)Already exists"},
        {ERROR_INVALID_WINDOW_HANDLE, "(1400)Invalid window handle"},
        {ERROR_TLW_WITH_WSCHILD, "(1406)Cannot create a top-level child window"},
        {ERROR_CLASS_ALREADY_EXISTS, "(1410)Class already exists"},
        {ERROR_TIMEOUT, "(1460)The operation timed out"},
        // No text: the number alone, signed.
        {9999, "(9999)"},
        {0x80000005u, "(-2147483643)"},
        {0xFFFFFFFFu, "(-1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(SysErrorMessage(c.code)), c.text) << c.code;
        EXPECT_EQ(std::string(SysErrorMessageA(c.code)), c.text) << c.code;
    }
}

// Every code the layer can store has a text of its own: the codes errno
// values map to, and the codes the layer sets directly.
TEST(ErrorMessageTest, EveryLayerCodeHasAText)
{
    const auto expectText = [](DWORD code, const std::string& origin) {
        const std::string prefix = "(" + std::to_string(code) + ")";
        const std::string text = SysErrorMessageA(code);
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << origin;
        EXPECT_GT(text.size(), prefix.size()) << origin << " has no text";
        EXPECT_EQ(Utf8(SysErrorMessage(code)), text) << origin;
    };
    for (int err = 1; err < 134; ++err)
        expectText(win32::Win32ErrorFromErrno(err), "errno " + std::to_string(err));
    for (DWORD code : {ERROR_INVALID_FUNCTION,
                       ERROR_FILE_NOT_FOUND,
                       ERROR_PATH_NOT_FOUND,
                       ERROR_TOO_MANY_OPEN_FILES,
                       ERROR_ACCESS_DENIED,
                       ERROR_INVALID_HANDLE,
                       ERROR_NOT_ENOUGH_MEMORY,
                       ERROR_OUTOFMEMORY,
                       ERROR_NO_MORE_FILES,
                       ERROR_WRITE_FAULT,
                       ERROR_READ_FAULT,
                       ERROR_SHARING_VIOLATION,
                       ERROR_LOCK_VIOLATION,
                       ERROR_HANDLE_EOF,
                       ERROR_NOT_SUPPORTED,
                       ERROR_FILE_EXISTS,
                       ERROR_INVALID_PARAMETER,
                       ERROR_BROKEN_PIPE,
                       ERROR_DISK_FULL,
                       ERROR_INSUFFICIENT_BUFFER,
                       ERROR_INVALID_NAME,
                       ERROR_DIR_NOT_EMPTY,
                       ERROR_BUSY,
                       ERROR_ALREADY_EXISTS,
                       ERROR_FILENAME_EXCED_RANGE,
                       ERROR_NO_UNICODE_TRANSLATION,
                       ERROR_INVALID_WINDOW_HANDLE,
                       ERROR_TLW_WITH_WSCHILD,
                       ERROR_CLASS_ALREADY_EXISTS,
                       ERROR_CLASS_DOES_NOT_EXIST,
                       ERROR_CANNOT_FIND_WND_CLASS,
                       ERROR_CLASS_HAS_WINDOWS,
                       ERROR_INVALID_INDEX,
                       ERROR_INVALID_THREAD_ID,
                       ERROR_TIMEOUT,
                       ERROR_RESOURCE_NAME_NOT_FOUND})
        expectText(code, "code " + std::to_string(code));
}

// The numbers are Win32 codes only: an errno value that is no code of the
// table gets no text of its own (13 is not "Permission denied"), and one
// that is (EINTR is 4) reads as that Win32 code.
TEST(ErrorMessageTest, NumbersAreWin32CodesNeverErrnoValues)
{
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {EACCES, "(13)"},
        {ETIMEDOUT, "(110)"},
        {EAGAIN, "(11)"},
        {EINVAL, "(22)"},
        {EINTR, "(4)Too many open files"},
        {ENOENT, "(2)No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(SysErrorMessageA(c.code)), c.text) << c.code;
        EXPECT_EQ(Utf8(SysErrorMessage(c.code)), c.text) << c.code;
    }
}

// A failed call at the boundary stores the Win32 code its errno maps to,
// and the text names that code with its own words.
TEST(ErrorMessageTest, FailedCallsStoreTheWin32CodeThatTheTextNames)
{
    struct Case {
        std::u16string path;
        const char* text;
    };
    const Case cases[] = {
        {u"/nonexistent-lhost-folder/file", "(2)No such file or directory"},    // ENOENT
        {u"/proc/self/exe/below", "(3)Path not found"},                         // ENOTDIR
        {u"/" + std::u16string(5000, u'n'), "(206)The file name is too long"},  // ENAMETOOLONG
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(FileExists(LStringW(c.path)));
        EXPECT_EQ(std::string(SysErrorMessageA(GetLastError())), c.text);
    }
}

}  // namespace
