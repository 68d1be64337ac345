// The tree view's operations behind its messages: selecting, opening and
// closing, deleting, inserting, walking, reading and changing items, and
// sorting a parent's children. Each may send notifications, after which
// nodes are looked up again by handle.
#include "platform/afx/AfxTreeViewInternal.h"

#include "platform/win32/x11/WinGdi.h"

#include <algorithm>
#include <cstring>

namespace afx::treeview {

namespace {

// Carries out the control's operations on the Tree found for a window: selecting, opening and
// closing, deleting, inserting, walking, reading, writing and sorting. Select, Expand and Delete
// reach the parent through Notify, whose handler may insert, delete or destroy the window, so
// pointers held across that call can go stale. Expand and Delete end in KeepCaretShown or Select,
// so the caret follows a collapse or a deletion out of the branch. FillItem turns a node into the
// TVITEMW a notification carries: all zero for no node, otherwise every state bit reported through
// a full stateMask.
void FillItem(const Node* node, TVITEMW* item)
{
    *item = TVITEMW{};
    if (node == nullptr)
        return;
    item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item->hItem = HandleOf(node);
    item->state = node->state;
    item->stateMask = 0xFFFFFFFFu;
    item->lParam = node->param;
    item->cChildren = node->childIndicator;
    item->iImage = node->image;
    item->iSelectedImage = node->selectedImage;
}

// Fills the header from the control's window and id and sends it synchronously. It returns the
// parent's answer, or 0 with no parent, which TVN_ITEMEXPANDINGW takes as consent.
LRESULT Notify(HWND hwnd, NMTREEVIEWW* info, UINT code)
{
    info->hdr.hwndFrom = hwnd;
    info->hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd, GWLP_ID));
    info->hdr.code = code;
    const HWND parent = GetParent(hwnd);
    if (parent == 0)
        return 0;
    return SendMessageW(parent, WM_NOTIFY, info->hdr.idFrom, reinterpret_cast<LPARAM>(info));
}

}  // namespace

// A null item clears the selection. A stale handle returns FALSE. Choosing the current caret
// returns TRUE without a notification.
BOOL Select(HWND hwnd, HTREEITEM item, UINT action)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr)
        return FALSE;
    Node* node = item != nullptr ? NodeOf(*tree, item) : nullptr;
    if (item != nullptr && node == nullptr)
        return FALSE;
    if (node == tree->caret)
        return TRUE;
    NMTREEVIEWW info{};
    info.action = action;
    // The old item is captured before its TVIS_SELECTED bit is cleared, so itemOld still reports
    // it as selected.
    FillItem(tree->caret, &info.itemOld);
    if (tree->caret != nullptr)
        tree->caret->state &= ~TVIS_SELECTED;
    tree->caret = node;
    if (node != nullptr) {
        node->state |= TVIS_SELECTED;
        // The selected item is shown: its ancestors open (without asking).
        for (Node* up = node->parent; up != nullptr && up != &tree->root; up = up->parent)
            up->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        // This runs after the ancestors are opened, because only then is the caret's row among the
        // shown rows that scrolling measures.
        ScrollToCaret(hwnd, *tree);
    }
    FillItem(node, &info.itemNew);
    // The parent is told last, once caret, state and scroll are final, so a handler reading
    // TVGN_CARET sees the new item.
    InvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, &info, TVN_SELCHANGEDW);
    return TRUE;
}

void KeepCaretShown(HWND hwnd)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr || tree->caret == nullptr)
        return;
    Node* target = tree->caret;
    // The walk does not stop at the first closed ancestor, so target ends at the closed one
    // nearest the root: with A closed above B closed above the caret, target becomes B and then A.
    for (Node* up = tree->caret->parent; up != nullptr && up != &tree->root; up = up->parent) {
        if ((up->state & TVIS_EXPANDED) == 0)
            target = up;
    }
    if (target != tree->caret)
        Select(hwnd, HandleOf(target), TVC_UNKNOWN);
}

// byUser makes an opening scroll the new children into view. FALSE without a notification means an
// unknown item, an open or buttonless item asked to open, or a closed item asked to close.
BOOL Expand(HWND hwnd, HTREEITEM item, UINT code, bool byUser)
{
    Tree* tree = TreeOf(hwnd);
    Node* node = tree != nullptr ? NodeOf(*tree, item) : nullptr;
    if (node == nullptr)
        return FALSE;
    const bool open = (node->state & TVIS_EXPANDED) != 0;
    // Only the low two bits choose the action. A toggle is resolved from the current state before
    // the checks below.
    UINT action = code & 0x3;
    if (action == TVE_TOGGLE)
        action = open ? TVE_COLLAPSE : TVE_EXPAND;
    if (action == TVE_EXPAND && (open || !HasButton(node)))
        return FALSE;
    if (action == TVE_COLLAPSE && !open)
        return FALSE;
    // Any other value of those bits ends here.
    if (action != TVE_EXPAND && action != TVE_COLLAPSE)
        return FALSE;

    NMTREEVIEWW info{};
    info.action = action;
    FillItem(node, &info.itemNew);
    // A nonzero answer vetoes the change.
    if (Notify(hwnd, &info, TVN_ITEMEXPANDINGW) != 0)
        return FALSE;
    tree = TreeOf(hwnd);
    node = tree != nullptr ? NodeOf(*tree, item) : nullptr;
    if (node == nullptr)
        return FALSE;
    if (action == TVE_EXPAND) {
        // TVIS_EXPANDEDONCE lets HasButton drop the box of an item that said it had children but
        // got none once opened and closed again.
        node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        if (byUser)
            ScrollChildrenIntoView(hwnd, *tree, node);
    } else {
        node->state &= ~TVIS_EXPANDED;
    }
    // A collapse can leave topRow past the remaining rows, so it is bounded again.
    ClampTop(hwnd, *tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    // A closed branch takes the selection with it up to the item.
    if (action == TVE_COLLAPSE)
        KeepCaretShown(hwnd);
    return TRUE;
}

BOOL Delete(HWND hwnd, HTREEITEM item)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr)
        return FALSE;
    // A null handle or TVI_ROOT empties the whole tree while the root itself stays. An unknown
    // handle returns FALSE.
    Node* node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
    if (node == nullptr)
        return FALSE;
    // IsUnder counts the node itself, so deleting the selected item moves the caret as well.
    if (tree->caret != nullptr && IsUnder(tree->caret, node)) {
        // The selection leaves the branch first: to the next item, else the
        // one before, else the parent; none when the whole tree goes.
        Node* target = nullptr;
        if (node != &tree->root) {
            // Deleting B from A, B, C moves the caret to C, and deleting C moves it to B. An only
            // child gives it to its parent, or to no item when the parent is the root.
            target = node->next != nullptr ? node->next : node->prev;
            if (target == nullptr && node->parent != &tree->root)
                target = node->parent;
        }
        // HandleOf(nullptr) is null, so a target of no item clears the selection.
        Select(hwnd, HandleOf(target), TVC_UNKNOWN);
        tree = TreeOf(hwnd);
        if (tree == nullptr)
            return FALSE;
        // The handler may have deleted the item itself, in which case the work is done and the
        // answer is TRUE.
        node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
        if (node == nullptr)
            return TRUE;
        // A parent that moved it back in loses it without another round.
        if (tree->caret != nullptr && IsUnder(tree->caret, node)) {
            // itemNew stays zeroed, telling the parent that no item is selected.
            NMTREEVIEWW info{};
            FillItem(tree->caret, &info.itemOld);
            tree->caret->state &= ~TVIS_SELECTED;
            tree->caret = nullptr;
            Notify(hwnd, &info, TVN_SELCHANGEDW);
            tree = TreeOf(hwnd);
            if (tree == nullptr)
                return FALSE;
            node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
            if (node == nullptr)
                return TRUE;
        }
    }
    // The root sits in no sibling list, so only its children are taken out.
    if (node != &tree->root)
        Unlink(node);
    // Frees the node and everything below it.
    DeleteSubtree(*tree, node);
    ClampTop(hwnd, *tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

// Returns the new item's id as its handle, or 0 for no input or an unknown parent. Ids count up
// from nextId, so a handle left from a deleted item does not name a newer one.
LRESULT InsertItem(Tree& tree, const TVINSERTSTRUCTW* insert)
{
    if (insert == nullptr)
        return 0;
    Node* parent = ParentOf(tree, insert->hParent);
    if (parent == nullptr)
        return 0;
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->id = tree.nextId++;
    const TVITEMW& item = insert->item;
    if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr)
        node->text = item.pszText;
    if ((item.mask & TVIF_IMAGE) != 0)
        node->image = item.iImage;
    if ((item.mask & TVIF_SELECTEDIMAGE) != 0)
        node->selectedImage = item.iSelectedImage;
    if ((item.mask & TVIF_CHILDREN) != 0)
        node->childIndicator = item.cChildren;
    if ((item.mask & TVIF_PARAM) != 0)
        node->param = item.lParam;
    if ((item.mask & TVIF_STATE) != 0)
        node->state = item.state & item.stateMask & ~TVIS_SELECTED;
    // The default is the end, which also covers TVI_LAST and a null hInsertAfter.
    Node* after = parent->last;
    if (insert->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter != nullptr) {
        // After a sibling; an item of another parent means the end.
        Node* sibling = NodeOf(tree, insert->hInsertAfter);
        if (sibling != nullptr && sibling->parent == parent)
            after = sibling;
    }
    LinkAfter(parent, after, node);
    // Moving the unique_ptr into the map keeps the node pointer valid, and the map now owns the
    // node.
    tree.nodes.emplace(node->id, std::move(owned));
    return static_cast<LRESULT>(node->id);
}

LRESULT GetNext(Tree& tree, UINT code, HTREEITEM item)
{
    // Unknown handles give null here, and every case that needs a node returns 0 for one.
    Node* node = NodeOf(tree, item);
    switch (code) {
    case TVGN_ROOT:
        // HandleOf maps the root and null to 0, so TVGN_PARENT of a top-level item and TVGN_ROOT
        // of an empty tree both give 0.
        return reinterpret_cast<LRESULT>(HandleOf(tree.root.first));
    case TVGN_CARET:
        return reinterpret_cast<LRESULT>(HandleOf(tree.caret));
    case TVGN_FIRSTVISIBLE: {
        const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
        const auto top = static_cast<size_t>(tree.topRow);
        // A topRow past the last row yields 0.
        return top < rows.size() ? reinterpret_cast<LRESULT>(HandleOf(rows[top].first)) : 0;
    }
    case TVGN_CHILD: {
        Node* parent = item == nullptr || item == TVI_ROOT ? &tree.root : node;
        return parent != nullptr ? reinterpret_cast<LRESULT>(HandleOf(parent->first)) : 0;
    }
    case TVGN_PARENT:
        return node != nullptr ? reinterpret_cast<LRESULT>(HandleOf(node->parent)) : 0;
    case TVGN_NEXT:
        return node != nullptr ? reinterpret_cast<LRESULT>(HandleOf(node->next)) : 0;
    case TVGN_PREVIOUS:
        return node != nullptr ? reinterpret_cast<LRESULT>(HandleOf(node->prev)) : 0;
    default:
        return 0;
    }
}

BOOL GetItem(Tree& tree, TVITEMW* item)
{
    if (item == nullptr)
        return FALSE;
    Node* node = NodeOf(tree, item->hItem);
    if (node == nullptr)
        return FALSE;
    // Text is cut to cchTextMax - 1 units and always terminated: with cchTextMax 4, "Documents"
    // comes back as "Doc". The cchTextMax > 0 check keeps the subtraction from going negative.
    if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        const size_t units = std::min(node->text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, node->text.data(), units * sizeof(char16_t));
        item->pszText[units] = u'\0';
    }
    if ((item->mask & TVIF_IMAGE) != 0)
        item->iImage = node->image;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0)
        item->iSelectedImage = node->selectedImage;
    if ((item->mask & TVIF_CHILDREN) != 0)
        item->cChildren = node->childIndicator;
    if ((item->mask & TVIF_PARAM) != 0)
        item->lParam = node->param;
    // Only the state bits the caller asks for in stateMask are returned.
    if ((item->mask & TVIF_STATE) != 0)
        item->state = node->state & item->stateMask;
    return TRUE;
}

BOOL SetItem(HWND hwnd, Tree& tree, const TVITEMW* item)
{
    if (item == nullptr)
        return FALSE;
    Node* node = NodeOf(tree, item->hItem);
    if (node == nullptr)
        return FALSE;
    if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr)
        node->text = item->pszText;
    if ((item->mask & TVIF_IMAGE) != 0)
        node->image = item->iImage;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0)
        node->selectedImage = item->iSelectedImage;
    if ((item->mask & TVIF_CHILDREN) != 0)
        node->childIndicator = item->cChildren;
    if ((item->mask & TVIF_PARAM) != 0)
        node->param = item->lParam;
    // Only the fields named in mask change, and the window is repainted in every case.
    if ((item->mask & TVIF_STATE) != 0) {
        // The selection moves only through TVM_SELECTITEM.
        const UINT mask = item->stateMask & ~TVIS_SELECTED;
        // With stateMask TVIS_EXPANDED | TVIS_SELECTED and state 0, only TVIS_EXPANDED is cleared,
        // and the selected bit stays as it was.
        node->state = (node->state & ~mask) | (item->state & mask);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

BOOL SortChildren(HWND hwnd, Tree& tree, const TVSORTCB* sort)
{
    if (sort == nullptr || sort->lpfnCompare == nullptr)
        return FALSE;
    Node* parent = ParentOf(tree, sort->hParent);
    if (parent == nullptr)
        return FALSE;
    std::vector<Node*> children;
    for (Node* child = parent->first; child != nullptr; child = child->next)
        children.push_back(child);
    // Only the parent's direct children are ordered, by the caller's compare on their lParam
    // values. The stable sort keeps items that compare equal in their old order.
    std::stable_sort(children.begin(), children.end(), [sort](const Node* a, const Node* b) {
        return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0;
    });
    // Emptying the list lets LinkAfter append each child in turn, and it overwrites each child's
    // old prev and next.
    parent->first = parent->last = nullptr;
    for (Node* child : children)
        LinkAfter(parent, parent->last, child);
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

}  // namespace afx::treeview
