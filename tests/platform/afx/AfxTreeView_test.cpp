// The tree-view control: its item operations, the notifications it sends to
// its parent, and keyboard moves through the shown rows.
#include "afx_test_support.h"

#include "platform/afx/AfxTreeView.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Given to the tree as its HMENU at creation; the message map matches notifications by this id.
constexpr int kTreeId = 77;

// One notification as the tree filled it in: code, action, the old and new items, and the new
// item's cChildren.
struct Seen {
    UINT code;
    UINT action;
    HTREEITEM oldItem;
    HTREEITEM newItem;
    int newChildren;
};

// The tree's parent: records the notifications of control kTreeId.
class Parent : public CWnd {
public:
    std::vector<Seen> seen;
    // Written back for TVN_ITEMEXPANDINGW; the expansion test shows that 1 refuses the expansion
    // and 0 lets it go ahead.
    LRESULT expandAnswer = 0;

protected:
    void OnExpanding(NMHDR* header, LRESULT* result) { Note(header, result, expandAnswer); }
    void OnSelChanged(NMHDR* header, LRESULT* result) { Note(header, result, 0); }
    // Both mapped codes carry an NMTREEVIEWW, so the header is read as one. *result is the answer
    // the tree reads back.
    void Note(NMHDR* header, LRESULT* result, LRESULT answer)
    {
        const auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
        seen.push_back({header->code, info->action, info->itemOld.hItem, info->itemNew.hItem, info->itemNew.cChildren});
        *result = answer;
    }
    DECLARE_MESSAGE_MAP()
};

// Only these two codes from kTreeId are handled; anything else passes the map (see the last test).
BEGIN_MESSAGE_MAP(Parent, CWnd)
    ON_NOTIFY(TVN_ITEMEXPANDINGW, kTreeId, &Parent::OnExpanding)
    ON_NOTIFY(TVN_SELCHANGEDW, kTreeId, &Parent::OnSelChanged)
END_MESSAGE_MAP()

class TreeViewTest : public afxtest::DisplayTest {
protected:
    // The tree fills the 300 × 200 parent, which the scrolling tests depend on. Nothing is created
    // when the display test is skipped.
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(parent.CreateEx(0, afx::DefaultWindowClass(), u"", 0, 0, 0, 300, 200, 0, nullptr));
        ASSERT_TRUE(tree.CreateEx(0,
                                  afx::TreeViewClass(),
                                  u"",
                                  WS_CHILD | WS_VISIBLE,
                                  0,
                                  0,
                                  300,
                                  200,
                                  parent.m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(kTreeId))));
    }
    void TearDown() override
    {
        // Destroying the parent takes the child tree with it.
        parent.DestroyWindow();
        DisplayTest::TearDown();
    }

    // The text is copied because pszText is a non-const pointer; the copy lives until InsertItem
    // returns. TVIF_CHILDREN lets children = 1 give an item the box without any actual children.
    HTREEITEM Add(HTREEITEM under, HTREEITEM after, const std::u16string& text, LPARAM param = 0, int children = 0)
    {
        std::u16string copy = text;
        TVINSERTSTRUCTW insert{};
        insert.hParent = under;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
        insert.item.pszText = copy.data();
        insert.item.lParam = param;
        insert.item.cChildren = children;
        return tree.InsertItem(&insert);
    }
    // Walks the first child and then its siblings, so the texts come in their order in the tree.
    std::vector<std::u16string> Children(HTREEITEM under)
    {
        std::vector<std::u16string> texts;
        for (HTREEITEM i = tree.GetChildItem(under); i != nullptr; i = tree.GetNextSiblingItem(i))
            texts.push_back(tree.GetItemText(i));
        return texts;
    }

    Parent parent;
    CTreeCtrl tree;
};

// Orders the items by lParam difference times sign. With a = 1, b = 3: sign 1 gives -2 (1 comes
// first), sign -1 gives 2 (3 comes first).
int ByParam(LPARAM a, LPARAM b, LPARAM sign) { return static_cast<int>((a - b) * sign); }

TEST_F(TreeViewTest, InsertsWhereAskedAndSortsWithTheCallback)
{
    // c goes last, a right after c, and b first, giving b, c, a. The params 2, 3, 1 then sort up
    // to a, b, c and down to c, b, a.
    const HTREEITEM c = Add(TVI_ROOT, TVI_LAST, u"c", 3);
    Add(TVI_ROOT, c, u"a", 1);
    Add(TVI_ROOT, TVI_FIRST, u"b", 2);
    EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::u16string>{u"b", u"c", u"a"}));

    TVSORTCB sort{TVI_ROOT, &ByParam, 1};
    EXPECT_TRUE(tree.SortChildrenCB(&sort));
    EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    sort.lParam = -1;
    EXPECT_TRUE(tree.SortChildrenCB(&sort));
    EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::u16string>{u"c", u"b", u"a"}));

    // Texts come back whole, however long.
    const std::u16string longText(300, u'\u6587');
    const HTREEITEM item = Add(c, TVI_LAST, longText);
    EXPECT_EQ(tree.GetItemText(item), longText);
    EXPECT_EQ(tree.GetParentItem(item), c);
    // Four items: the three roots plus the nested long-text item.
    EXPECT_EQ(tree.GetCount(), 4u);
}

TEST_F(TreeViewTest, ExpandingAsksTheParentFirstAndMayBeRefused)
{
    // shown has the box (cChildren 1) but no children; plain has neither.
    const HTREEITEM shown = Add(TVI_ROOT, TVI_LAST, u"with box", 0, 1);
    const HTREEITEM plain = Add(TVI_ROOT, TVI_LAST, u"no box");

    parent.expandAnswer = 1;
    // A nonzero answer refuses the expansion: Expand fails and neither expanded bit is set, yet
    // the parent was asked once, with the action and the item's cChildren.
    EXPECT_FALSE(tree.Expand(shown, TVE_EXPAND));
    EXPECT_EQ(tree.GetItemState(shown, TVIS_EXPANDED | TVIS_EXPANDEDONCE), 0u);
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].code, TVN_ITEMEXPANDINGW);
    EXPECT_EQ(parent.seen[0].action, TVE_EXPAND);
    EXPECT_EQ(parent.seen[0].newItem, shown);
    EXPECT_EQ(parent.seen[0].newChildren, 1);

    parent.expandAnswer = 0;
    EXPECT_TRUE(tree.Expand(shown, TVE_EXPAND));
    EXPECT_EQ(tree.GetItemState(shown, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    // No children and no box: nothing to open, nobody asked.
    EXPECT_FALSE(tree.Expand(plain, TVE_EXPAND));
    EXPECT_EQ(parent.seen.size(), 2u);
}

TEST_F(TreeViewTest, SelectionChangesAreToldWithTheOldAndNewItem)
{
    const HTREEITEM first = Add(TVI_ROOT, TVI_LAST, u"first", 0, 1);
    const HTREEITEM second = Add(TVI_ROOT, TVI_LAST, u"second");
    EXPECT_TRUE(tree.SelectItem(first));
    EXPECT_TRUE(tree.SelectItem(second));
    // Selecting the item that is already selected sends nothing, hence two notifications in all;
    // the first has no old item.
    EXPECT_TRUE(tree.SelectItem(second));
    ASSERT_EQ(parent.seen.size(), 2u);
    EXPECT_EQ(parent.seen[0].code, TVN_SELCHANGEDW);
    EXPECT_EQ(parent.seen[0].oldItem, nullptr);
    EXPECT_EQ(parent.seen[0].newItem, first);
    EXPECT_EQ(parent.seen[0].newChildren, 1);
    EXPECT_EQ(parent.seen[1].oldItem, first);
    EXPECT_EQ(parent.seen[1].newItem, second);
    EXPECT_EQ(tree.GetSelectedItem(), second);
    EXPECT_EQ(tree.GetItemState(second, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(tree.GetItemState(first, TVIS_SELECTED), 0u);
}

TEST_F(TreeViewTest, EveryMoveOfTheSelectionIsTold)
{
    //  a          selected in turn, then moved by what each step does
    //    a1
    //      a11
    //    a2
    //  b
    const HTREEITEM a = Add(TVI_ROOT, TVI_LAST, u"a");
    const HTREEITEM a1 = Add(a, TVI_LAST, u"a1");
    const HTREEITEM a11 = Add(a1, TVI_LAST, u"a11");
    const HTREEITEM a2 = Add(a, TVI_LAST, u"a2");
    const HTREEITEM b = Add(TVI_ROOT, TVI_LAST, u"b");
    const struct {
        const char* name;
        HTREEITEM select;  // selected first (no check of that move)
        std::function<void()> act;
        HTREEITEM moved;  // where the selection is told to go
    } cases[] = {
        {"collapse by message", a11, [&] { tree.Expand(a, TVE_COLLAPSE); }, a},
        {"collapse by the box",
         a1,
         [&] {
             tree.Expand(a, TVE_EXPAND);
             // A point on the first row, a's, near its left edge where the box is expected; a was
             // just expanded so the click collapses it.
             tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 5));
         },
         a},
        {"collapse through the state",
         a11,
         [&] {
             TVITEMW item{};
             item.mask = TVIF_STATE;
             item.hItem = a;
             item.stateMask = TVIS_EXPANDED;
             // state is left 0 under a TVIS_EXPANDED mask, so the expanded bit is cleared, which
             // collapses a.
             tree.SetItem(&item);
         },
         a},
        {"delete of an ancestor", a11, [&] { tree.DeleteItem(a1); }, a2},
        {"delete of the selected item", b, [&] { tree.DeleteItem(b); }, a},
    };
    // The cases share one tree and run in order, so each starts from what the one before left.
    // Each case selects its item, then clears seen, so only the notifications caused by act are
    // checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.SelectItem(c.select);
        parent.seen.clear();
        c.act();
        ASSERT_FALSE(parent.seen.empty());
        const Seen& last = parent.seen.back();
        EXPECT_EQ(last.code, TVN_SELCHANGEDW);
        EXPECT_EQ(last.newItem, c.moved);
        EXPECT_NE(last.oldItem, nullptr);
        EXPECT_EQ(tree.GetSelectedItem(), c.moved);
    }
    // The whole tree going takes the selection to none, told as well.
    parent.seen.clear();
    // After the last case a is selected, so the single notification goes from a to none.
    EXPECT_TRUE(tree.DeleteAllItems());
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].oldItem, a);
    EXPECT_EQ(parent.seen[0].newItem, nullptr);
}

// Steps run in order from a selected. Right on a closed item opens it, and again moves to its
// first child. Left on a child goes to its parent, and again on an open item closes it. With only
// two rows shown, Next and Prior reach b and a.
TEST_F(TreeViewTest, KeysMoveThroughTheShownRows)
{
    const HTREEITEM a = Add(TVI_ROOT, TVI_LAST, u"a", 0, 1);
    const HTREEITEM a1 = Add(a, TVI_LAST, u"a1");
    const HTREEITEM b = Add(TVI_ROOT, TVI_LAST, u"b");
    tree.SelectItem(a);
    const struct {
        UINT key;
        HTREEITEM selected;
        bool aOpen;
    } steps[] = {
        {VK_DOWN, b, false},  // a is closed: a1 is not shown
        {VK_UP, a, false},
        {VK_RIGHT, a, true},
        {VK_RIGHT, a1, true},
        {VK_DOWN, b, true},
        {VK_HOME, a, true},
        {VK_END, b, true},
        {VK_UP, a1, true},
        {VK_LEFT, a, true},
        {VK_LEFT, a, false},
        {VK_NEXT, b, false},
        {VK_PRIOR, a, false},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        tree.SendMessage(WM_KEYDOWN, step.key, 0);
        EXPECT_EQ(tree.GetSelectedItem(), step.selected);
        EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED) != 0, step.aOpen);
    }
}

// Rows of the 300 x 200 tree: about ten shown at once.
TEST_F(TreeViewTest, TheScrollBarScrollsAndNeverSelects)
{
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(Add(TVI_ROOT, TVI_LAST, u"row " + std::u16string(1, u'0' + i % 10)));
    tree.SelectItem(items[0]);
    parent.seen.clear();
    ASSERT_EQ(tree.GetFirstVisibleItem(), items[0]);
    // Each coordinate is packed as a WORD into the LPARAM.
    const auto at = [](int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); };
    // 5 pixels from the tree's right edge, which is within the scroll bar.
    const int barX = 300 - 5;

    // Below the thumb: a page down; again: further; above it: back up.
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(barX, 190));
    tree.SendMessage(WM_LBUTTONUP, 0, at(barX, 190));
    const HTREEITEM paged = tree.GetFirstVisibleItem();
    EXPECT_NE(paged, items[0]);
    // A double-click below the thumb is expected to page again, like a second click.
    tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at(barX, 190));
    EXPECT_NE(tree.GetFirstVisibleItem(), paged);
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(barX, 1));
    tree.SendMessage(WM_LBUTTONUP, 0, at(barX, 1));
    EXPECT_EQ(tree.GetFirstVisibleItem(), paged);

    // The thumb dragged to the bottom shows the last rows.
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(barX, 0));
    tree.SendMessage(WM_LBUTTONUP, 0, at(barX, 0));
    ASSERT_EQ(tree.GetFirstVisibleItem(), items[0]);
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(barX, 5));
    tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(barX, 100));
    const HTREEITEM middle = tree.GetFirstVisibleItem();
    EXPECT_NE(middle, items[0]);
    // y 400 lies beyond the window; the drag is expected to reach the last rows instead of
    // failing.
    tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(barX, 400));
    tree.SendMessage(WM_LBUTTONUP, 0, at(barX, 400));
    const HTREEITEM bottom = tree.GetFirstVisibleItem();
    EXPECT_NE(bottom, middle);
    // Moves after the release leave it.
    tree.SendMessage(WM_MOUSEMOVE, 0, at(barX, 5));
    EXPECT_EQ(tree.GetFirstVisibleItem(), bottom);

    EXPECT_TRUE(parent.seen.empty());
    EXPECT_EQ(tree.GetSelectedItem(), items[0]);
    // Left of the bar a click still selects.
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(100, 5));
    // A click on the first shown row selects it, which after the drag is bottom.
    EXPECT_EQ(tree.GetSelectedItem(), bottom);
}

TEST_F(TreeViewTest, OpeningAnItemNearTheBottomScrollsItsChildrenIntoView)
{
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(Add(TVI_ROOT, TVI_LAST, u"row"));
    // The last row that shows whole, with five children.
    tree.SelectItem(items[0]);
    HTREEITEM low = items[0];
    // After i + 1 presses of Down, items[i + 1] is selected. The first time the view scrolls, that
    // row did not show whole, so items[i] is the last row that did. Up and Home then return the
    // selection and the view to the top.
    for (int i = 0; i < 30; ++i) {
        tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
        if (tree.GetFirstVisibleItem() != items[0]) {
            tree.SendMessage(WM_KEYDOWN, VK_UP, 0);
            tree.SendMessage(WM_KEYDOWN, VK_HOME, 0);
            low = items[static_cast<size_t>(i)];
            break;
        }
    }
    ASSERT_NE(low, items[0]);
    std::vector<HTREEITEM> children;
    for (int i = 0; i < 5; ++i)
        children.push_back(Add(low, TVI_LAST, u"child"));
    tree.SelectItem(items[0]);
    // The selection walks down to it without scrolling, then Right opens it.
    while (tree.GetSelectedItem() != low)
        tree.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_EQ(tree.GetFirstVisibleItem(), items[0]);
    // Right opens low; the view must then scroll so that low and its five children all show, which
    // the two selections below check by not moving the top.
    tree.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_NE(tree.GetItemState(low, TVIS_EXPANDED), 0u);
    // The children and the item are all in view: selecting them scrolls
    // no further.
    const HTREEITEM top = tree.GetFirstVisibleItem();
    EXPECT_NE(top, items[0]);
    tree.SelectItem(children.back());
    EXPECT_EQ(tree.GetFirstVisibleItem(), top);
    tree.SelectItem(low);
    EXPECT_EQ(tree.GetFirstVisibleItem(), top);
}

TEST_F(TreeViewTest, DeletingRemovesTheBranchAndItsHandles)
{
    const HTREEITEM a = Add(TVI_ROOT, TVI_LAST, u"a");
    const HTREEITEM a1 = Add(a, TVI_LAST, u"a1");
    const HTREEITEM b = Add(TVI_ROOT, TVI_LAST, u"b");
    tree.SelectItem(a1);
    // Deleting a removes a1 with it, and the selection that was on a1 moves to b. a1's old handle
    // is then refused by GetItem.
    EXPECT_TRUE(tree.DeleteItem(a));
    EXPECT_EQ(Children(TVI_ROOT), std::vector<std::u16string>{u"b"});
    EXPECT_EQ(tree.GetSelectedItem(), b);
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = a1;
    EXPECT_FALSE(tree.GetItem(&item));
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    item.hItem = b;
    EXPECT_FALSE(tree.GetItem(&item));
}

TEST_F(TreeViewTest, NotificationsOfOtherControlsPassTheMap)
{
    NMTREEVIEWW info{};
    // The first notification comes from another control id, the second has a code the map lacks;
    // neither may reach Note. Only the third matches.
    info.hdr = NMHDR{tree.m_hWnd, kTreeId + 1, TVN_SELCHANGEDW};
    parent.SendMessage(WM_NOTIFY, kTreeId + 1, reinterpret_cast<LPARAM>(&info));
    info.hdr = NMHDR{tree.m_hWnd, kTreeId, NM_RCLICK};
    parent.SendMessage(WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&info));
    EXPECT_TRUE(parent.seen.empty());
    info.hdr = NMHDR{tree.m_hWnd, kTreeId, TVN_SELCHANGEDW};
    parent.SendMessage(WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(parent.seen.size(), 1u);
}

}  // namespace
