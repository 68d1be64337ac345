// The folder picker's tree on a folder with many subfolders: the first
// selection of the folder (which lists, inserts and sorts its children),
// opening it and painting the tree, on an X display. Each round starts from
// a freshly filled tree.
//
//   picker_bench [--benchmark_repetitions=7]
//
// With LHOST_PICKER_SCREENSHOT set to a .png file, the picker is then shown
// on the same folder, opened, and the screen's area of the dialog saved
// there (through ImageMagick's import of the root window: what a user sees).
#include "lib/window/picker/SelectDirectory.h"
#include "lib/window/picker/ShellTree.h"
#include "platform/afx/AfxTreeView.h"
#include "platform/afx/AfxWnd.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/win32/x11/WinGdi.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Declared so posix_spawnp can pass this process's environment to import, which needs it (DISPLAY
// among it) to reach the same X display.
extern char** environ;

namespace {

// Also the lower bound for the tree's item count after the folder is opened, checked at the end of
// each round.
constexpr int kSubfolders = 20000;

// home/big with the subfolders, home/small beside it.
class BigFolderFixture {
public:
    BigFolderFixture()
    {
        // mkdtemp fills in the XXXXXX in place. On failure root stays empty: the benchmark then
        // skips with "no fixture", and the destructor removes nothing.
        char pattern[] = "/tmp/lhost-picker-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        root = pattern;
        const std::string big = root + "/home/big";
        std::filesystem::create_directories(big);
        std::filesystem::create_directories(root + "/home/small");
        // The names run from "folder 0" to "folder 19999"; the screenshot selects "folder 9" among
        // them.
        for (int i = 0; i < kSubfolders; ++i)
            std::filesystem::create_directory(big + "/folder " + std::to_string(i));
        // Home is root/home, so the desktop lists "big" and "small" as children of the tree's
        // root. The user-dirs file and mount table both name a path the fixture never creates.
        shell::NamespaceSettings s;
        s.home = root + "/home";
        s.userDirsFile = root + "/none";
        s.mountTable = root + "/none";
        s.fileSystemRoot = "/";
        shell::SetNamespaceSettings(s);
    }
    ~BigFolderFixture()
    {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    BigFolderFixture(const BigFolderFixture&) = delete;
    BigFolderFixture& operator=(const BigFolderFixture&) = delete;

    std::string root;
};

// The function-local static creates the folders and namespace settings on the first call only, and
// removes the folders when the program exits.
BigFolderFixture& Fixture()
{
    static BigFolderFixture fixture;
    return fixture;
}

// Scans the parent's children in order and returns the first whose text matches exactly. It
// returns nullptr when the parent has no children or none matches.
HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM parent, const std::u16string& text)
{
    for (HTREEITEM i = tree.GetChildItem(parent); i != nullptr; i = tree.GetNextSiblingItem(i)) {
        if (tree.GetItemText(i) == text)
            return i;
    }
    return nullptr;
}

// The picker's dialog in small: a shown parent, the tree control filled by
// CShellTree, the selection notifications handed to it.
class Host : public CWnd {
public:
    CShellTree tree;

protected:
    // Only the two notifications CShellTree needs are handed on. The path QuerySelectedFolder
    // writes is discarded here. Every other message takes CWnd's default path.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            LRESULT result = 0;
            if (header->code == TVN_ITEMEXPANDINGW)
                tree.ExpandItem(reinterpret_cast<NMTREEVIEWW*>(header), &result);
            if (header->code == TVN_SELCHANGEDW) {
                CString path;
                tree.QuerySelectedFolder(reinterpret_cast<NMTREEVIEWW*>(header), &result, &path);
            }
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

void BM_FirstSelectionOfABigFolder(benchmark::State& state)
{
    if (Fixture().root.empty()) {
        state.SkipWithError("no fixture");
        return;
    }
    Host host;
    if (!host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 20, 20, 330, 260, 0, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    HWND control = CreateWindowExW(0,
                                   afx::TreeViewClass(),
                                   u"",
                                   WS_CHILD | WS_VISIBLE,
                                   10,
                                   10,
                                   310,
                                   240,
                                   host.m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(1)),
                                   nullptr,
                                   nullptr);
    // Binds the CShellTree object to the created control, so its fill, select and expand calls act
    // on that handle.
    host.tree.SubclassWindow(control);
    host.tree.AttachSystemImageList();
    for (auto _ : state) {
        // Filling, the first paint and the lookup of "big" are left out of the timing. Only
        // selecting, expanding and painting "big" are measured.
        state.PauseTiming();
        host.tree.FillFromDesktop();
        UpdateWindow(control);
        const HTREEITEM big = ChildNamed(host.tree, host.tree.GetRootItem(), u"big");
        state.ResumeTiming();
        host.tree.SelectItem(big);
        host.tree.Expand(big, TVE_EXPAND);
        UpdateWindow(control);
        state.PauseTiming();
        // GetCount counts every item in the tree, roots included, so this is a lower bound. Fewer
        // than 20000 means the children were not all inserted. The check is kept out of the
        // timing.
        if (host.tree.GetCount() < static_cast<UINT>(kSubfolders))
            state.SkipWithError("children missing");
        state.ResumeTiming();
    }
    state.counters["subfolders"] = kSubfolders;
    host.DestroyWindow();
}
// Fixed at three iterations, so each repetition fills and opens the big folder three times.
BENCHMARK(BM_FirstSelectionOfABigFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- The screenshot -------------------------------------------------------------

std::string g_screenshot;
// Counts the ticks that found the tree focused. The first tick navigates; the second one captures.
int g_ticks = 0;
bool g_saved = false;

bool SaveScreenArea(const RECT& area, const std::string& file)
{
    // Builds ImageMagick's WxH+X+Y geometry. For example, left 20, top 20, right 350, bottom 280
    // gives "330x260+20+20".
    const std::string crop = std::to_string(area.right - area.left) + "x" + std::to_string(area.bottom - area.top) +
                             "+" + std::to_string(area.left) + "+" + std::to_string(area.top);
    const char* argv[] = {"import", "-window", "root", "-crop", crop.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    // True only when import ran, exited normally and returned status 0.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ScreenshotTick(HWND, UINT, UINT_PTR, DWORD)
{
    // Until the picker's tree has the focus and is a permanent CTreeCtrl, each tick does nothing
    // and the next one tries again.
    const HWND focus = GetFocus();
    auto* tree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandlePermanent(focus));
    if (tree == nullptr)
        return;
    const HWND dialog = GetParent(focus);
    ++g_ticks;
    // Returning here leaves 200 ms for the expanded tree to paint before the next tick captures
    // it.
    if (g_ticks == 1) {
        const HTREEITEM big = ChildNamed(*tree, tree->GetRootItem(), u"big");
        tree->SelectItem(big);
        tree->Expand(big, TVE_EXPAND);
        tree->SelectItem(ChildNamed(*tree, big, u"folder 9"));
        return;
    }
    RECT area{};
    GetWindowRect(dialog, &area);
    g_saved = SaveScreenArea(area, g_screenshot);
    // Command 2 is IDCANCEL in Win32's numbering; it is posted so that SelectDirectory can return
    // to main.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(2, 0), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (const char* file = std::getenv("LHOST_PICKER_SCREENSHOT")) {
        g_screenshot = file;
        // A windowless timer firing every 200 ms, dispatched by the message loop SelectDirectory
        // runs while the picker is shown.
        const UINT_PTR timer = SetTimer(0, 0, 200, &ScreenshotTick);
        LStringW path;
        SelectDirectory(LStringW(u"Pick a folder"), &path);
        KillTimer(0, timer);
        // g_saved stays false when no tick ever reached the capture.
        std::printf("screenshot %s: %s\n", file, g_saved ? "saved" : "not saved");
    }
    benchmark::Shutdown();
    return 0;
}
