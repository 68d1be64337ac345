// Clipboard text of the text classes over the X11 CLIPBOARD selection, with
// Debian's xclip as the independent peer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "lib/base/text/LString.h"
#include "platform/win32/x11/Clipboard.h"
#include "tests/platform/win32/x11/clipboard/no_text.h"
#include "tests/platform/win32/x11/clipboard/xclip_out.h"
#include "tests/support/eventually.h"
#include "tests/support/hex_text.h"
#include "tests/support/self_spawn.h"
#include "tests/support/x11_display.h"

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

// "中文" in UTF-8, GB18030 and UTF-16.
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"s;
const std::string kGb = "\xD6\xD0\xCE\xC4"s;
const std::u16string kWide = u"中文";

// A child started with this variable checks the calls without a display and
// ends before any test runs.
const bool kNoDisplayPeer = [] {
    // Runs during static initialisation, before any test. Without the variable it yields false and
    // the process goes on to run the tests as usual.
    if (std::getenv("LHOST_CLIPBOARD_NO_DISPLAY_PEER") == nullptr)
        return false;
    LStringA narrow("keep");
    LStringW wide(u"keep");
    // `failed` is true only when all four calls return false and both strings still hold "keep".
    // The child exits 0 in exactly that case, and 1 if any call succeeded or changed its string.
    const bool failed = !narrow.CopyToClipboard() && !wide.CopyToClipboard() && !narrow.GetFromClipboard() &&
                        !wide.GetFromClipboard() && std::string(narrow) == "keep" && std::u16string(wide) == u"keep";
    // _exit ends the child at once, skipping atexit handlers, static destructors and the test
    // runner.
    _exit(failed ? 0 : 1);
}();

using testsupport::LowerHex;

using cliptest::XclipOut;

class ClipboardThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both checks skip the test rather than fail it, so machines without a display or without
        // xclip still pass.
        if (!xtest::HasDisplay())
            GTEST_SKIP() << "no X display";
        // `command -v` exits nonzero when xclip is not found on PATH.
        if (system("command -v xclip > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "xclip is not installed";
        m_display = xtest::OpenDisplay();
        ASSERT_NE(m_display, nullptr);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    }

    void TearDown() override
    {
        StopXclip();
        if (m_display)
            XCloseDisplay(m_display);
    }

    Window Owner() { return XGetSelectionOwner(m_display, m_clipboard); }

    // Starts xclip serving the bytes as UTF-8 text and waits until it owns
    // the selection.
    void ServeWithXclip(const std::string& bytes)
    {
        // mkstemp fills in the XXXXXX and creates the file. The descriptor is closed because the
        // bytes are written through an ofstream on the path instead.
        char path[] = "/tmp/clipboard_test_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        m_inputPath = path;
        std::ofstream(m_inputPath, std::ios::binary) << bytes;
        // The previous owner is recorded so the wait below only succeeds once the selection has
        // passed to a new owner. Otherwise an owner left over from this process could be taken for
        // xclip.
        const Window before = Owner();
        char program[] = "xclip";
        char quiet[] = "-quiet", in[] = "-i", selection[] = "-selection", clipboard[] = "clipboard";
        char target[] = "-t", utf8[] = "UTF8_STRING";
        char* argv[] = {program, quiet, in, selection, clipboard, target, utf8, m_inputPath.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // xclip's standard output and standard error go to /dev/null so its messages do not mix
        // with the test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawnp(&m_xclip, "xclip", &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Both conditions are needed: the owner must have changed, and the selection must not have
        // merely been dropped to None.
        ASSERT_TRUE(testsupport::Eventually([&] { return Owner() != before && Owner() != None; }))
            << "xclip did not take the selection";
    }

    void StopXclip()
    {
        // m_xclip is -1 when no xclip runs. waitpid reaps the killed child before the pid is
        // forgotten.
        if (m_xclip > 0) {
            kill(m_xclip, SIGTERM);
            waitpid(m_xclip, nullptr, 0);
            m_xclip = -1;
        }
        // The input file is removed whether or not xclip was started.
        if (!m_inputPath.empty())
            unlink(m_inputPath.c_str());
        m_inputPath.clear();
    }

    Display* m_display = nullptr;
    Atom m_clipboard = None;
    pid_t m_xclip = -1;
    std::string m_inputPath;
};

TEST_F(ClipboardThreadTest, NarrowTextReachesAnotherClientAsUtf8)
{
    // Narrow text is converted from this encoding to UTF-8 when published, so xclip reads the
    // UTF-8 bytes.
    ASSERT_TRUE(LStringA(kGb.c_str()).CopyToClipboard());
    EXPECT_EQ(LowerHex(XclipOut()), LowerHex(kUtf8));
    // Cut at the first NUL.
    LStringA withNul;
    // The std::string holds five bytes including the NUL, but only "ab" is published.
    withNul.assign("ab\0cd"s);
    ASSERT_TRUE(withNul.CopyToClipboard());
    EXPECT_EQ(LowerHex(XclipOut()), LowerHex("ab"));
    // Wide text travels as UTF-8 too.
    ASSERT_TRUE(LStringW(kWide).CopyToClipboard());
    EXPECT_EQ(LowerHex(XclipOut()), LowerHex(kUtf8));
    // Our own copy comes back in either width.
    LStringA narrow;
    // The last copy was wide, yet the narrow read still yields the GB18030 bytes, and the wide
    // read below yields the UTF-16 units.
    ASSERT_TRUE(narrow.GetFromClipboard());
    EXPECT_EQ(LowerHex(narrow), LowerHex(kGb));
    LStringW wide;
    ASSERT_TRUE(wide.GetFromClipboard());
    EXPECT_EQ(std::u16string(wide), kWide);
}

TEST_F(ClipboardThreadTest, TextOfAnotherClientIsReadInEitherWidth)
{
    // Both readers start with "old", showing that a successful read replaces the previous
    // contents.
    ServeWithXclip("x=" + kUtf8 + "\n");
    LStringA narrow("old");
    ASSERT_TRUE(narrow.GetFromClipboard());
    EXPECT_EQ(LowerHex(narrow), LowerHex("x=" + kGb + "\n"));
    LStringW wide(u"old");
    ASSERT_TRUE(wide.GetFromClipboard());
    EXPECT_EQ(std::u16string(wide), u"x=中文\n");
    StopXclip();

    // The text ends at its first NUL.
    ServeWithXclip("ab\0cd"s);
    ASSERT_TRUE(narrow.GetFromClipboard());
    EXPECT_EQ(LowerHex(narrow), LowerHex("ab"));
}

TEST_F(ClipboardThreadTest, LargeTextsTravelInChunksBothWays)
{
    // Above our chunk size and above xclip's (which follows the server's
    // largest request).
    std::string large;
    // The loop stops at the first size of at least 9 << 20 = 9437184 bytes. Every line carries the
    // two-character text, so conversion is exercised throughout.
    for (int i = 0; large.size() < (size_t{9} << 20); ++i)
        large += "line " + std::to_string(i) + " " + kUtf8 + "\n";
    LStringW wide;
    wide.FromUTF8(large.data(), static_cast<int>(large.size()));
    ASSERT_TRUE(wide.CopyToClipboard());
    const std::string out = XclipOut();
    EXPECT_EQ(out.size(), large.size());
    // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure prints only the first 32 bytes in
    // hex, not megabytes.
    EXPECT_TRUE(out == large) << "first bytes " << LowerHex(out.substr(0, 32));

    ServeWithXclip(large);
    LStringW back;
    ASSERT_TRUE(back.GetFromClipboard());
    EXPECT_TRUE(std::u16string(back) == std::u16string(wide)) << back.size() << " units";
}

TEST_F(ClipboardThreadTest, TextAboveTheBoundIsRefused)
{
    // One byte past the bound. It is refused both when publishing and when read from another
    // client.
    const std::string huge(win32::clipboard::kMaxTextBytes + 1, 'x');
    LStringA narrow;
    narrow.assign(huge);
    EXPECT_FALSE(narrow.CopyToClipboard());

    ServeWithXclip(huge);
    LStringA kept("kept");
    // On refusal the string keeps its previous contents.
    EXPECT_FALSE(kept.GetFromClipboard());
    EXPECT_EQ(std::string(kept), "kept");
}

TEST_F(ClipboardThreadTest, NoOwnerGivesFalseAndKeepsTheText)
{
    ASSERT_TRUE(LStringA("mine").CopyToClipboard());
    // Clearing the owner from this test's own connection leaves the selection unowned. XSync makes
    // sure the server has applied this before Owner() is asked.
    XSetSelectionOwner(m_display, m_clipboard, None, CurrentTime);
    XSync(m_display, False);
    ASSERT_EQ(Owner(), static_cast<Window>(None));
    cliptest::ExpectNoTextInEitherWidth();
    // Publishing again takes the selection back.
    ASSERT_TRUE(LStringA("again").CopyToClipboard());
    EXPECT_EQ(XclipOut(), "again");
}

TEST_F(ClipboardThreadTest, AnOwnerThatNeverAnswersTimesOut)
{
    // A window of this test's connection takes the selection; nothing here
    // ever reads its requests.
    const Window silent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_display, m_clipboard, silent, CurrentTime);
    XSync(m_display, False);
    ASSERT_EQ(Owner(), silent);
    const auto start = Clock::now();
    LStringA narrow("kept");
    EXPECT_FALSE(narrow.GetFromClipboard());
    const auto waited = Clock::now() - start;
    EXPECT_EQ(std::string(narrow), "kept");
    // The read must wait at least the full timeout. The bound below shows it waits only once
    // rather than once per target tried.
    EXPECT_GE(waited, std::chrono::milliseconds(win32::clipboard::kTimeoutMilliseconds));
    // One timeout, not one per target; generous for a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(5 * win32::clipboard::kTimeoutMilliseconds));
    // The window is destroyed and synced so the next test does not see it as the selection owner.
    XDestroyWindow(m_display, silent);
    XSync(m_display, False);
}

TEST(ClipboardNoDisplayTest, EveryCallFailsWithoutADisplay)
{
    pid_t child = -1;
    // The child gets the peer variable and an empty DISPLAY, so kNoDisplayPeer's check runs there
    // and the child exits before any test.
    ASSERT_EQ(testsupport::SpawnSelf(&child, {"LHOST_CLIPBOARD_NO_DISPLAY_PEER=1", "DISPLAY="}, {}, true), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means every call in the child failed and left its string untouched.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    (void)kNoDisplayPeer;
}

}  // namespace
