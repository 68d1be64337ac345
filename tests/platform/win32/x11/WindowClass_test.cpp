/*
 * Tests window-class registration and removal in the X11-backed Win32 user layer: which
 * WNDCLASSEXW inputs RegisterClassExW accepts, how names collide whatever their letter case, and
 * when UnregisterClassW refuses. Every case that registers a class removes it again, so its name
 * stays free for later cases and tests. Only the last test needs a display, through the shared
 * window fixture, because it creates a window of the class.
 */
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

namespace {

// Hands every message to DefWindowProcW, so registration is tried with a valid procedure that does
// nothing of its own.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Starts from a zeroed WNDCLASSEXW and sets only the three fields the registration cases vary;
// every other field stays zero.
WNDCLASSEXW ClassEx(UINT cbSize, WNDPROC proc, LPCWSTR name)
{
    WNDCLASSEXW wc{};
    wc.cbSize = cbSize;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    return wc;
}

TEST(WindowClassTest, RegistrationChecksSizeProcedureAndName)
{
    struct Case {
        const char* what;
        UINT cbSize;
        WNDPROC proc;
        LPCWSTR name;
        DWORD error;  // 0: registered
    };
    // Two sizes are accepted, 48 and sizeof(WNDCLASSEXW). Any other size, a null procedure, a null
    // or empty name, or an integer atom given in place of a name fails with
    // ERROR_INVALID_PARAMETER.
    const Case cases[] = {
        {"the original 32-bit size", 48, PlainProc, u"LClassTest32", 0},
        {"this platform's size", sizeof(WNDCLASSEXW), PlainProc, u"LClassTestNative", 0},
        {"another size", 40, PlainProc, u"LClassTestBadSize", ERROR_INVALID_PARAMETER},
        {"no procedure", sizeof(WNDCLASSEXW), nullptr, u"LClassTestNoProc", ERROR_INVALID_PARAMETER},
        {"no name", sizeof(WNDCLASSEXW), PlainProc, nullptr, ERROR_INVALID_PARAMETER},
        {"an empty name", sizeof(WNDCLASSEXW), PlainProc, u"", ERROR_INVALID_PARAMETER},
        {"an atom for a name", sizeof(WNDCLASSEXW), PlainProc, MAKEINTATOM(0xC123), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WNDCLASSEXW wc = ClassEx(c.cbSize, c.proc, c.name);
        // Cleared first so that an error code left by an earlier case can't satisfy the check.
        SetLastError(0);
        ATOM atom = RegisterClassExW(&wc);
        if (c.error == 0) {
            EXPECT_GE(atom, 0xC000);
            // Removing the class by name at once keeps that name free for the other cases and
            // tests.
            EXPECT_TRUE(UnregisterClassW(c.name, nullptr));
        } else {
            EXPECT_EQ(atom, 0);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // A null class pointer fails for both the Ex and the plain form and yields atom 0.
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    EXPECT_EQ(RegisterClassW(nullptr), 0);
}

TEST(WindowClassTest, DuplicateNamesFailWithClassAlreadyExistsWhateverTheCase)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"LClassTestDuplicate";
    // ASSERT, because the duplicate checks below mean nothing if the first registration failed.
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The same name in three letter cases collides each time, so class names compare without
    // regard to case.
    for (LPCWSTR again : {u"LClassTestDuplicate", u"lclasstestduplicate", u"LCLASSTESTDUPLICATE"}) {
        SetLastError(0);
        WNDCLASSEXW ex = ClassEx(sizeof(WNDCLASSEXW), PlainProc, again);
        EXPECT_EQ(RegisterClassExW(&ex), 0);
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    }
    // Removing the class under yet another casing frees the name, so the original WNDCLASSW
    // registers again.
    EXPECT_TRUE(UnregisterClassW(u"lClassTestDuplicate", nullptr));
    EXPECT_NE(RegisterClassW(&wc), 0) << "the name is free again";
    EXPECT_TRUE(UnregisterClassW(u"LClassTestDuplicate", nullptr));
}

TEST(WindowClassTest, UnregisterOfAnUnknownClassFails)
{
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassW(u"LClassTestNeverRegistered", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_FALSE(UnregisterClassW(nullptr, nullptr));
}

class WindowClassDisplayTest : public wintest::WindowFixture {};

TEST_F(WindowClassDisplayTest, AClassWithWindowsStaysAndAtomsNameClasses)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"LClassTestWithWindows";
    ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    // MAKEINTATOM(atom) names the class by its atom, so creation by atom is covered as well as
    // creation by name.
    HWND hwnd = CreateWindowExW(0, MAKEINTATOM(atom), u"", 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, 0u);

    SetLastError(0);
    // A class can't be removed while one of its windows exists; once the window is destroyed,
    // removal by atom succeeds.
    EXPECT_FALSE(UnregisterClassW(u"LClassTestWithWindows", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassW(MAKEINTATOM(atom), nullptr));

    SetLastError(0);
    // After removal the atom names no class, so creation fails with ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(CreateWindowExW(0, MAKEINTATOM(atom), u"", 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

}  // namespace
