// The folder picker on the screen: SelectDirectory runs the dialog modally,
// and real key presses (XTest) choose or cancel. A timer of the test thread
// watches the dialog from inside its modal loop; timers fire only when
// nothing else is waiting, so the keys and paints before them are done.
//
// With LHOST_PICKER_SCREENSHOT set to a file name ending in .png, the dialog
// is saved there (through ImageMagick's import) for a person to look at.
// Needs the display's input: it holds the input lock.
#include "frameobject_test_support.h"
#include "shell_fixture.h"

#include "lib/window/SelectDirectory.h"
#include "lib/window/SelectDirectoryDlg.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using shelltest::ShellFixtureTree;
using shelltest::Utf16;

const char kChinese[] = "\xE6\x96\x87\xE6\xA1\xA3\xE8\xB5\x84\xE6\x96\x99";   // 文档资料

struct Script {
    xtest::Injector* injector = nullptr;
    std::vector<KeySym> keys;        // pressed once the tree has the focus
    std::u16string selectBefore;     // then waited for as the selected text
    KeySym finalKey = 0;             // then pressed
    std::string screenshot;          // saved just before finalKey
    int step = 0;
    int ticks = 0;
    bool gaveUp = false;
    bool screenshotSaved = false;
};
Script* g_script = nullptr;

bool SaveScreenshot(HWND dialog, const std::string& file)
{
    const std::string id = std::to_string(dialog);
    const char* argv[] = {"import", "-window", id.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    Script& s = *g_script;
    const HWND focus = GetFocus();
    auto* tree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(focus));
    // 10 s at 50 ms: the dialog is ended so that the test fails, not hangs.
    if (++s.ticks > 200) {
        s.gaveUp = true;
        if (focus != 0) PostMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return;
    }
    if (tree == nullptr) return;
    if (s.step == 0) {
        for (KeySym key : s.keys) {
            s.injector->Key(key, true);
            s.injector->Key(key, false);
        }
        s.step = 1;
        return;
    }
    if (s.step == 1) {
        if (!s.selectBefore.empty() && tree->GetItemText(tree->GetSelectedItem()) != s.selectBefore) return;
        if (!s.screenshot.empty()) s.screenshotSaved = SaveScreenshot(GetParent(focus), s.screenshot);
        s.injector->Key(s.finalKey, true);
        s.injector->Key(s.finalKey, false);
        s.step = 2;
    }
}

class SelectDirectorySmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FRAMETEST_REQUIRE_DISPLAY();
        injector = std::make_unique<xtest::Injector>();
        if (!injector->Usable()) GTEST_SKIP() << "no XTest";
        afx::RegisterDialogLayout(CSelectDirectoryDlg::IDD, CSelectDirectoryDlg::DefaultLayout());
        // Start with the pointer away from the dialog.
        injector->MoveTo(1500, 1100);
    }

    // SelectDirectory with the script acting from a timer.
    bool Run(Script& script, LStringW* path)
    {
        script.injector = injector.get();
        g_script = &script;
        const UINT_PTR timer = SetTimer(0, 0, 50, &Tick);
        const bool chosen = SelectDirectory(LStringW(u"\u9009\u62e9\u6587\u4ef6\u5939"), path);
        KillTimer(0, timer);
        g_script = nullptr;
        return chosen;
    }

    std::unique_ptr<xtest::Injector> injector;
    ShellFixtureTree fixture{{"Alpha", kChinese}, {"readme.txt"}};
};

TEST_F(SelectDirectorySmokeTest, DownDownAndEnterChooseTheSelectedFolder)
{
    Script script;
    // Home is selected first; its children are Alpha and the Chinese name.
    script.keys = {XK_Down, XK_Down};
    script.selectBefore = Utf16(kChinese);
    script.finalKey = XK_Return;
    if (const char* file = std::getenv("LHOST_PICKER_SCREENSHOT")) script.screenshot = file;
    LStringW path(u"unchanged");
    EXPECT_TRUE(Run(script, &path));
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(static_cast<const std::u16string&>(path), Utf16(fixture.home + "/" + kChinese));
    if (!script.screenshot.empty()) {
        EXPECT_TRUE(script.screenshotSaved) << script.screenshot;
    }
}

TEST_F(SelectDirectorySmokeTest, EscapeCancelsAndLeavesThePath)
{
    Script script;
    script.keys = {XK_Down};
    script.selectBefore = u"Alpha";
    script.finalKey = XK_Escape;
    LStringW path(u"unchanged");
    EXPECT_FALSE(Run(script, &path));
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(static_cast<const std::u16string&>(path), u"unchanged");
}

}  // namespace
