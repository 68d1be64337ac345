// The folder picker on the screen: SelectDirectory runs the dialog modally,
// and real key presses (XTest) choose or cancel. A timer of the test thread
// watches the dialog from inside its modal loop; timers fire only when
// nothing else is waiting, so the keys and paints before them are done.
//
// A volume whose reads hang (a stand-in file-system source) shows that the
// dialog maps and takes keys while the volume is being read.
//
// With LHOST_PICKER_SCREENSHOT set to a file name ending in .png, the dialog
// is saved there (through ImageMagick's import) for a person to look at.
// Needs the display's input: it holds the input lock.
#include "tests/lib/window/frames/frameobject_test_support.h"
#include "shell_fixture.h"

#include "lib/window/picker/SelectDirectory.h"
#include "lib/window/picker/SelectDirectoryDlg.h"
#include "tests/support/x11_display.h"

#include <X11/Xatom.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using shelltest::ShellFixtureTree;
using testsupport::Wide;

const char kChinese[] = "\xE6\x96\x87\xE6\xA1\xA3\xE8\xB5\x84\xE6\x96\x99";              // 文档资料
const char kCaption[] = "\xE9\x80\x89\xE6\x8B\xA9\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9";  // 选择文件夹

struct Script {
    xtest::Injector* injector = nullptr;
    std::vector<KeySym> keys;     // pressed once the tree has the focus
    std::u16string selectBefore;  // then waited for as the selected text
    KeySym finalKey = 0;          // then pressed
    std::string screenshot;       // saved just before finalKey
    int step = 0;
    int ticks = 0;
    bool gaveUp = false;
    bool screenshotSaved = false;
    std::string title;  // the dialog's title on the screen
};
Script* g_script = nullptr;

// The window's _NET_WM_NAME (UTF-8) as another client reads it.
std::string ScreenTitle(HWND window)
{
    Display* d = xtest::OpenDisplay();
    if (d == nullptr)
        return "";
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d,
                           window,
                           XInternAtom(d, "_NET_WM_NAME", False),
                           0,
                           1024,
                           False,
                           AnyPropertyType,
                           &type,
                           &format,
                           &count,
                           &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    XCloseDisplay(d);
    return title;
}

bool SaveScreenshot(HWND dialog, const std::string& file)
{
    const std::string id = std::to_string(dialog);
    const char* argv[] = {"import", "-window", id.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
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
        if (focus != 0)
            PostMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return;
    }
    if (tree == nullptr)
        return;
    if (s.step == 0) {
        for (KeySym key : s.keys) {
            s.injector->Key(key, true);
            s.injector->Key(key, false);
        }
        s.step = 1;
        return;
    }
    if (s.step == 1) {
        if (!s.selectBefore.empty() && tree->GetItemText(tree->GetSelectedItem()) != s.selectBefore)
            return;
        s.title = ScreenTitle(GetParent(focus));
        if (!s.screenshot.empty())
            s.screenshotSaved = SaveScreenshot(GetParent(focus), s.screenshot);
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
        if (!injector->Usable())
            GTEST_SKIP() << "no XTest";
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
        const bool chosen = SelectDirectory(LStringW(Wide(kCaption)), path);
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
    script.selectBefore = Wide(kChinese);
    script.finalKey = XK_Return;
    if (const char* file = std::getenv("LHOST_PICKER_SCREENSHOT"))
        script.screenshot = file;
    LStringW path(u"unchanged");
    EXPECT_TRUE(Run(script, &path));
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(static_cast<const std::u16string&>(path), Wide(fixture.home + "/" + kChinese));
    // The caption given is the title the dialog shows.
    EXPECT_EQ(script.title, kCaption);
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

// The real file system, except that every read of the volume waits until
// the test lets it go (or 20 s pass, so that a fault fails the test instead
// of hanging it), then fails or goes on as told.
class HungVolume final : public shell::FileSystemSource {
public:
    explicit HungVolume(std::string mount) : m_mount(std::move(mount)) {}

    bool Exists(const std::string& path, bool* directory) override
    {
        if (OnVolume(path) && !Wait())
            return false;
        return shell::RealFileSystem()->Exists(path, directory);
    }
    std::optional<std::vector<Entry>> List(const std::string& path, size_t limit) override
    {
        if (OnVolume(path) && !Wait())
            return std::nullopt;
        return shell::RealFileSystem()->List(path, limit);
    }
    void Release(bool fail)
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_fail = fail;
        m_changed.notify_all();
    }

    std::atomic<bool> touched{false};
    std::atomic<bool> waiting{false};

private:
    bool OnVolume(const std::string& path) const { return path.compare(0, m_mount.size(), m_mount) == 0; }
    // False when the read is to fail.
    bool Wait()
    {
        touched = true;
        std::unique_lock lock(m_lock);
        waiting = true;
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
        waiting = false;
        return !m_fail;
    }

    std::string m_mount;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_fail = false;
};

struct HungScript {
    xtest::Injector* injector = nullptr;
    HungVolume* volume = nullptr;
    bool fail = false;
    int step = 0;
    int ticks = 0;
    bool mapped = false;
    bool touchedBeforeExpand = true;
    bool boxWhileReading = false;
    bool keysWhileReading = false;
    std::vector<std::u16string> children;
    int indicatorAfter = -1;
};
HungScript* g_hung = nullptr;

HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM parent, const std::u16string& text)
{
    for (HTREEITEM i = tree.GetChildItem(parent); i != nullptr; i = tree.GetNextSiblingItem(i)) {
        if (tree.GetItemText(i) == text)
            return i;
    }
    return nullptr;
}

bool IsMapped(HWND window)
{
    Display* d = xtest::OpenDisplay();
    if (d == nullptr)
        return false;
    XWindowAttributes attributes{};
    const bool mapped = XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable;
    XCloseDisplay(d);
    return mapped;
}

// The picker's tree while it has the focus, counting the tick; past
// maxTicks the dialog is cancelled (the test fails, never hangs) and the
// result is nullptr.
// A window of another process of the shared display (a test's browser, say)
// may take the keyboard focus meanwhile: the tree takes it back, and the
// cancel reaches the dialog of the tree last seen.
HWND g_lastTree = 0;

CTreeCtrl* FocusedTree(int* ticks, int maxTicks)
{
    HWND focus = GetFocus();
    if (focus == 0 && g_lastTree != 0 && IsWindow(g_lastTree)) {
        SetFocus(g_lastTree);
        focus = GetFocus();
    }
    auto* tree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(focus));
    if (tree != nullptr)
        g_lastTree = focus;
    if (++*ticks <= maxTicks)
        return tree;
    const HWND owner = focus != 0 ? focus : g_lastTree;
    if (owner != 0 && IsWindow(owner))
        PostMessageW(GetParent(owner), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return nullptr;
}

void HungTick(HWND, UINT, UINT_PTR, DWORD)
{
    HungScript& s = *g_hung;
    const HWND focus = GetFocus();
    CTreeCtrl* tree = FocusedTree(&s.ticks, 300);
    if (tree == nullptr)
        return;
    const HTREEITEM computer = ChildNamed(*tree, nullptr, u"Computer");
    const HTREEITEM volume = computer != nullptr ? ChildNamed(*tree, computer, u"USB Disk") : nullptr;
    switch (s.step) {
    case 0:
        // On the screen, Computer opened and the volume selected: nothing
        // of the volume read yet.
        s.mapped = IsMapped(GetParent(focus));
        if (computer == nullptr)
            return;
        tree->Expand(computer, TVE_EXPAND);
        if (ChildNamed(*tree, computer, u"USB Disk") == nullptr)
            return;
        tree->SelectItem(ChildNamed(*tree, computer, u"USB Disk"));
        s.touchedBeforeExpand = s.volume->touched;
        s.injector->Tap(XK_Right);
        s.step = 1;
        return;
    case 1: {
        if (!s.volume->waiting)
            return;
        // The read hangs: the item is open with its box and no children.
        TVITEMW item{};
        item.mask = TVIF_CHILDREN | TVIF_STATE;
        item.hItem = volume;
        item.stateMask = TVIS_EXPANDED;
        s.boxWhileReading = tree->GetItem(&item) && item.cChildren == 1 && (item.state & TVIS_EXPANDED) != 0 &&
                            tree->GetChildItem(volume) == nullptr;
        s.injector->Tap(XK_Up);
        s.step = 2;
        return;
    }
    case 2:
        if (tree->GetSelectedItem() != computer)
            return;
        s.keysWhileReading = s.volume->waiting;
        s.volume->Release(s.fail);
        s.step = 3;
        return;
    case 3: {
        TVITEMW item{};
        item.mask = TVIF_CHILDREN;
        item.hItem = volume;
        if (!tree->GetItem(&item))
            return;
        const bool arrived = tree->GetChildItem(volume) != nullptr;
        if (!arrived && item.cChildren != 0)
            return;
        for (HTREEITEM i = tree->GetChildItem(volume); i != nullptr; i = tree->GetNextSiblingItem(i))
            s.children.push_back(tree->GetItemText(i));
        s.indicatorAfter = item.cChildren;
        s.injector->Tap(XK_Escape);
        s.step = 4;
        return;
    }
    default:
        return;
    }
}

TEST_F(SelectDirectorySmokeTest, AHungVolumeStopsNeitherTheDialogNorItsKeys)
{
    const std::string mount = fixture.root + "/media/u/USB Disk";
    std::filesystem::create_directories(mount + "/Photos");
    std::filesystem::create_directories(mount + "/Music");
    const struct {
        const char* name;
        bool fail;
        std::vector<std::u16string> children;
        int indicator;
    } cases[] = {
        {"the read comes back", false, {u"Music", u"Photos"}, 1},
        {"the read fails: the box goes", true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto volume = std::make_shared<HungVolume>(mount);
        shell::SetFileSystemSource(volume);
        HungScript script;
        script.injector = injector.get();
        script.volume = volume.get();
        script.fail = c.fail;
        g_hung = &script;
        const UINT_PTR timer = SetTimer(0, 0, 50, &HungTick);
        LStringW path;
        EXPECT_FALSE(SelectDirectory(LStringW(u"Volumes"), &path));
        KillTimer(0, timer);
        g_hung = nullptr;
        shell::SetFileSystemSource(nullptr);
        volume->Release(true);
        EXPECT_EQ(script.step, 4);
        EXPECT_TRUE(script.mapped);
        EXPECT_FALSE(script.touchedBeforeExpand);
        EXPECT_TRUE(script.boxWhileReading);
        EXPECT_TRUE(script.keysWhileReading);
        EXPECT_EQ(script.children, c.children);
        EXPECT_EQ(script.indicatorAfter, c.indicator);
    }
}

struct BarScript {
    xtest::Injector* injector = nullptr;
    int step = 0;
    int ticks = 0;
    HTREEITEM selectedBefore = nullptr;
    HTREEITEM topBefore = nullptr;
    bool scrolled = false;
    bool selectionKept = false;
};
BarScript* g_bar = nullptr;

void BarTick(HWND, UINT, UINT_PTR, DWORD)
{
    BarScript& s = *g_bar;
    const HWND focus = GetFocus();
    CTreeCtrl* tree = FocusedTree(&s.ticks, 200);
    if (tree == nullptr)
        return;
    if (s.step == 0) {
        // A real click near the bottom of the bar, below its thumb.
        s.selectedBefore = tree->GetSelectedItem();
        s.topBefore = tree->GetFirstVisibleItem();
        RECT rect{};
        GetWindowRect(focus, &rect);
        s.injector->MoveTo(rect.right - 5, rect.bottom - 6);
        s.injector->Button(1, true);
        s.injector->Button(1, false);
        s.step = 1;
        return;
    }
    if (s.step == 1) {
        if (tree->GetFirstVisibleItem() == s.topBefore)
            return;
        s.scrolled = true;
        s.selectionKept = tree->GetSelectedItem() == s.selectedBefore;
        s.injector->MoveTo(1500, 1100);
        s.injector->Tap(XK_Escape);
        s.step = 2;
    }
}

TEST_F(SelectDirectorySmokeTest, AClickOnTheScrollBarScrollsAndLeavesTheSelection)
{
    for (int i = 0; i < 40; ++i)
        std::filesystem::create_directories(fixture.home + "/many " + std::to_string(i));
    BarScript script;
    script.injector = injector.get();
    g_bar = &script;
    const UINT_PTR timer = SetTimer(0, 0, 50, &BarTick);
    LStringW path;
    EXPECT_FALSE(SelectDirectory(LStringW(u"Bar"), &path));
    KillTimer(0, timer);
    g_bar = nullptr;
    EXPECT_EQ(script.step, 2);
    EXPECT_TRUE(script.scrolled);
    EXPECT_TRUE(script.selectionKept);
}

}  // namespace
