// The folder picker's logic: the dialog runs modally on a hidden layout over
// a fixture namespace; each test acts inside OnInitDialog, through the tree
// control's messages, which raise the notifications the dialog handles.
#include "tests/lib/window/frames/frameobject_test_support.h"
#include "shell_fixture.h"

#include "lib/window/picker/SelectDirectoryDlg.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using shelltest::ShellFixtureTree;
using testsupport::Wide;

const char kChinese[] = "\xE7\xA9\xBA";  // 空

// Ends the dialog with IDCANCEL right after the base setup and the scenario have run, so DoModal
// returns without any user input.
class ProbeDialog : public CSelectDirectoryDlg {
public:
    // When this is empty the dialog only opens and cancels.
    std::function<void(ProbeDialog&)> scenario;

    // Dereferences m_tree, which is only usable once the base OnInitDialog has built the controls,
    // that is, inside a scenario.
    CShellTree& Tree() { return *m_tree; }
    std::u16string Label() const { return m_pathLabel.GetWindowText(); }
    bool OkEnabled() const { return m_okButton.IsWindowEnabled() != 0; }

    // The texts of the item's children (the root's for nullptr), in order.
    std::vector<std::u16string> Children(HTREEITEM parent)
    {
        std::vector<std::u16string> texts;
        // A null parent walks the top-level items from the root item onwards; otherwise the walk
        // starts at the parent's first child. An item whose children were never added gives an
        // empty list.
        HTREEITEM child = parent == nullptr ? Tree().GetRootItem() : Tree().GetChildItem(parent);
        for (; child != nullptr; child = Tree().GetNextSiblingItem(child))
            texts.push_back(Tree().GetItemText(child));
        return texts;
    }
    // Uses the same walk as Children and returns the first child whose text matches exactly, or
    // nullptr if none does. With duplicate names, the first one wins.
    HTREEITEM Find(HTREEITEM parent, const std::u16string& text)
    {
        HTREEITEM child = parent == nullptr ? Tree().GetRootItem() : Tree().GetChildItem(parent);
        for (; child != nullptr; child = Tree().GetNextSiblingItem(child)) {
            if (Tree().GetItemText(child) == text)
                return child;
        }
        return nullptr;
    }

protected:
    BOOL OnInitDialog() override
    {
        // The base must run first, so that the tree, label and button exist before the scenario
        // touches them.
        const BOOL result = CSelectDirectoryDlg::OnInitDialog();
        if (scenario)
            scenario(*this);
        // Called during init, this ends the modal loop as soon as init returns, so every Run gives
        // IDCANCEL.
        EndDialog(IDCANCEL);
        return result;
    }
};

class SelectDirectoryDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display is available.
        FRAMETEST_REQUIRE_DISPLAY();
        // The same controls as the library's layout, never shown.
        afx::DialogLayout layout = CSelectDirectoryDlg::DefaultLayout();
        // Clearing WS_VISIBLE keeps the dialog hidden while it still gets the real controls.
        layout.style &= ~WS_VISIBLE;
        // DoModal builds the dialog for IDD from the layout registered here.
        afx::RegisterDialogLayout(CSelectDirectoryDlg::IDD, layout);
    }
    void TearDown() override
    {
        // Puts the library's layout back, so later tests in this binary see it unchanged.
        afx::RegisterDialogLayout(CSelectDirectoryDlg::IDD, CSelectDirectoryDlg::DefaultLayout());
    }

    // Runs the dialog with the scenario; the dialog's result.
    INT_PTR Run(const std::function<void(ProbeDialog&)>& scenario)
    {
        ProbeDialog dialog;
        dialog.scenario = scenario;
        // The scenario runs synchronously inside this call, through OnInitDialog.
        return dialog.DoModal();
    }

    // The folders include "b9" and "b10" to check the order, plus a hidden folder; the two files
    // must never show in the tree.
    ShellFixtureTree fixture{{"b10", "b9", "A/inner", "Documents", kChinese, ".hidden"}, {"file.txt", "zz.bin"}};
};

TEST_F(SelectDirectoryDlgTest, StartsWithTheDesktopAndTheFirstItemOpenAndSelected)
{
    bool ran = false;
    // The flag proves the scenario actually ran; without it, the checks inside could silently
    // never execute.
    EXPECT_EQ(Run([&](ProbeDialog& d) {
                  ran = true;
                  EXPECT_EQ(d.Children(nullptr),
                            (std::vector<std::u16string>{u"Home", u"Documents", u"Computer", u"File System"}));
                  const HTREEITEM home = d.Tree().GetRootItem();
                  EXPECT_EQ(d.Tree().GetSelectedItem(), home);
                  EXPECT_NE(d.Tree().GetItemState(home, TVIS_EXPANDED), 0u);
                  // Sorted by the shell's order; files and hidden folders never appear.
                  EXPECT_EQ(d.Children(home),
                            (std::vector<std::u16string>{u"A", u"b9", u"b10", u"Documents", Wide(kChinese)}));
                  // Home starts selected, so both the label and m_path hold the fixture's home
                  // path.
                  EXPECT_EQ(d.Label(), Wide(fixture.home));
                  EXPECT_EQ(static_cast<const std::u16string&>(d.m_path), Wide(fixture.home));
                  EXPECT_TRUE(d.OkEnabled());
                  EXPECT_NE(d.Tree().GetImageList(TVSIL_NORMAL), nullptr);
              }),
              IDCANCEL);
    EXPECT_TRUE(ran);
}

TEST_F(SelectDirectoryDlgTest, FileSystemFoldersShowTheirPathVirtualFoldersDisableOk)
{
    Run([&](ProbeDialog& d) {
        // Each route is followed from the top level down. An empty path marks a virtual folder,
        // which must also disable OK.
        const struct {
            std::vector<std::u16string> route;
            std::u16string path;
        } cases[] = {
            {{u"Home", Wide(kChinese)}, Wide(fixture.home + "/" + kChinese)},
            {{u"Computer"}, u""},
            {{u"Documents"}, Wide(fixture.home + "/Documents")},
            {{u"Computer", u"USB Disk"}, Wide(fixture.root + "/media/u/USB Disk")},
            {{u"File System"}, u"/"},
        };
        for (const auto& c : cases) {
            // Names the case by its expected path in failure output; for Computer that path is
            // empty.
            SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
            HTREEITEM item = nullptr;
            // Each step searches the children of the item found by the step before; the first step
            // starts from nullptr, meaning the top level.
            for (const std::u16string& step : c.route) {
                item = d.Find(item, step);
                // A failing ASSERT returns from the lambda, which ends the whole scenario rather
                // than only this case.
                ASSERT_NE(item, nullptr);
            }
            ASSERT_TRUE(d.Tree().SelectItem(item));
            EXPECT_EQ(d.Label(), c.path);
            EXPECT_EQ(static_cast<const std::u16string&>(d.m_path), c.path);
            EXPECT_EQ(d.OkEnabled(), !c.path.empty());
        }
    });
}

TEST_F(SelectDirectoryDlgTest, ChildrenAreAddedOnceOnFirstExpansionOrSelection)
{
    Run([&](ProbeDialog& d) {
        const HTREEITEM home = d.Tree().GetRootItem();
        const HTREEITEM a = d.Find(home, u"A");
        ASSERT_NE(a, nullptr);
        // The expand box shows before the children are known.
        TVITEMW item{};
        // With only TVIF_CHILDREN in the mask, GetItem fills just cChildren.
        item.mask = TVIF_CHILDREN;
        item.hItem = a;
        ASSERT_TRUE(d.Tree().GetItem(&item));
        // The box shows (cChildren is 1) even though no child item has been inserted yet.
        EXPECT_EQ(item.cChildren, 1);
        EXPECT_EQ(d.Tree().GetChildItem(a), nullptr);

        // Selecting it fills its children and marks it expanded once, closed.
        ASSERT_TRUE(d.Tree().SelectItem(a));
        EXPECT_EQ(d.Children(a), std::vector<std::u16string>{u"inner"});
        // EXPANDEDONCE is set without EXPANDED, so selecting the item filled it without opening
        // it.
        EXPECT_EQ(d.Tree().GetItemState(a, TVIS_EXPANDEDONCE | TVIS_EXPANDED), TVIS_EXPANDEDONCE);

        // Opening, closing and opening again adds nothing.
        EXPECT_TRUE(d.Tree().Expand(a, TVE_EXPAND));
        EXPECT_TRUE(d.Tree().Expand(a, TVE_COLLAPSE));
        EXPECT_TRUE(d.Tree().Expand(a, TVE_EXPAND));
        // After expand, collapse and expand again there is still exactly one child, so no
        // duplicates were added.
        EXPECT_EQ(d.Children(a), std::vector<std::u16string>{u"inner"});

        // A folder without subfolders shows no box and gets no children.
        const HTREEITEM b9 = d.Find(home, u"b9");
        item.hItem = b9;
        // Presetting -1 means a GetItem call that leaves the field untouched could not pass the
        // check for 0.
        item.cChildren = -1;
        ASSERT_TRUE(d.Tree().GetItem(&item));
        EXPECT_EQ(item.cChildren, 0);
        ASSERT_TRUE(d.Tree().SelectItem(b9));
        EXPECT_EQ(d.Tree().GetChildItem(b9), nullptr);
        EXPECT_EQ(d.Label(), Wide(fixture.home + "/b9"));
    });
}

TEST_F(SelectDirectoryDlgTest, CollapsingAboveTheSelectionMovesTheLabelAndPathToo)
{
    Run([&](ProbeDialog& d) {
        const HTREEITEM home = d.Tree().GetRootItem();
        const HTREEITEM a = d.Find(home, u"A");
        ASSERT_NE(a, nullptr);
        // Expanding A fills in its children, so "inner" can be found.
        ASSERT_TRUE(d.Tree().Expand(a, TVE_EXPAND));
        const HTREEITEM inner = d.Find(a, u"inner");
        ASSERT_NE(inner, nullptr);
        ASSERT_TRUE(d.Tree().SelectItem(inner));
        ASSERT_EQ(d.Label(), Wide(fixture.home + "/A/inner"));
        // Closed with the box, as a user does.
        ASSERT_TRUE(d.Tree().Expand(home, TVE_COLLAPSE));
        EXPECT_EQ(d.Tree().GetSelectedItem(), home);
        EXPECT_EQ(d.Label(), Wide(fixture.home));
        EXPECT_EQ(static_cast<const std::u16string&>(d.m_path), Wide(fixture.home));
        // Deleting the selected branch moves them along as well.
        ASSERT_TRUE(d.Tree().SelectItem(inner));
        // Removing A takes the selected "inner" with it; the selection moves to the next sibling,
        // b9.
        ASSERT_TRUE(d.Tree().DeleteItem(a));
        EXPECT_EQ(d.Label(), Wide(fixture.home + "/b9"));
        EXPECT_EQ(static_cast<const std::u16string&>(d.m_path), Wide(fixture.home + "/b9"));
    });
}

TEST_F(SelectDirectoryDlgTest, ARightClickChangesNothing)
{
    Run([&](ProbeDialog& d) {
        const UINT count = d.Tree().GetCount();
        const HTREEITEM selected = d.Tree().GetSelectedItem();
        const std::u16string label = d.Label();
        // Sends a right-button press at client point (20, 5), then the dialog receives a
        // hand-built NM_RCLICK. The item count, selection and label must all stay the same.
        d.Tree().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 5));
        // The fields are the sending window, the control id and the notification code.
        NMHDR header{d.Tree().m_hWnd, CSelectDirectoryDlg::kTreeId, NM_RCLICK};
        EXPECT_EQ(d.SendMessage(WM_NOTIFY, CSelectDirectoryDlg::kTreeId, reinterpret_cast<LPARAM>(&header)), 0);
        EXPECT_EQ(d.Tree().GetCount(), count);
        EXPECT_EQ(d.Tree().GetSelectedItem(), selected);
        EXPECT_EQ(d.Label(), label);
        EXPECT_TRUE(d.OkEnabled());
    });
}

TEST_F(SelectDirectoryDlgTest, RepeatedRunsStartAfreshAndFreeTheirItems)
{
    // The leak check at exit covers the records and id lists of every run.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // A fresh dialog on every run; a root count of 4 each time shows that no items carry over
        // from an earlier run.
        ProbeDialog dialog;
        dialog.scenario = [](ProbeDialog& d) {
            EXPECT_EQ(d.Children(nullptr).size(), 4u);
            // Computer is a virtual folder, so m_path is left empty, and that is checked once
            // DoModal returns.
            d.Tree().SelectItem(d.Find(nullptr, u"Computer"));
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.m_path, u"");
    }
}

// Answers CompareIDs with a set result; nothing else is used.
class OrderFolder final : public IShellFolder {
public:
    HRESULT answer = S_OK;
    // The fixed counts keep this stack object from being freed through Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Every method except CompareIDs fails with E_FAIL.
    HRESULT ParseDisplayName(HWND, void*, LPCWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override { return E_FAIL; }
    HRESULT EnumObjects(HWND, DWORD, IEnumIDList**) override { return E_FAIL; }
    HRESULT BindToObject(LPCITEMIDLIST, void*, REFIID, void**) override { return E_FAIL; }
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST, LPCITEMIDLIST) override { return answer; }
    HRESULT GetAttributesOf(UINT, LPCITEMIDLIST*, ULONG*) override { return E_FAIL; }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST, DWORD, STRRET*) override { return E_FAIL; }
};

TEST(CShellTreeCompareTest, TheLow16BitsOfTheResultSignedOrZeroOnFailure)
{
    OrderFolder folder;
    ShellItemData a{&folder, nullptr, nullptr};
    ShellItemData b{&folder, nullptr, nullptr};
    // A worked case: for 0x0000FFFE the low 16 bits, read as signed, give -2, while 0x00007FFF
    // gives 32767. A failing HRESULT such as E_FAIL gives 0.
    const struct {
        HRESULT answer;
        int order;
    } cases[] = {
        {MAKE_HRESULT_SUCCESS(-1), -1},
        {MAKE_HRESULT_SUCCESS(1), 1},
        {0, 0},
        {0x00007FFF, 32767},
        {0x0000FFFE, -2},
        {E_FAIL, 0},
    };
    for (const auto& c : cases) {
        folder.answer = c.answer;
        // Passes the two item records as LPARAMs, the way the tree's sort callback receives them,
        // with 0 as the third argument.
        EXPECT_EQ(CShellTree::CompareItems(reinterpret_cast<LPARAM>(&a), reinterpret_cast<LPARAM>(&b), 0), c.order)
            << std::hex << c.answer;
    }
}

}  // namespace
