#include "platform/afx/AfxTreeView.h"

#include "platform/afx/AfxControls.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxDraw.h"
#include "platform/win32/x11/WinGdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Siblings form a doubly linked list, so that an insertion after a known
// item, a removal and a step to a neighbour do not walk the siblings.
struct Node {
    uintptr_t id = 0;
    Node* parent = nullptr;
    Node* first = nullptr;
    Node* last = nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    int childIndicator = 0;
    UINT state = 0;
    LPARAM param = 0;
};

// One control's items. Nodes are kept by id so that a handle that outlived
// its item is recognised, never followed.
struct Tree {
    Node root;
    std::unordered_map<uintptr_t, std::unique_ptr<Node>> nodes;
    uintptr_t nextId = 1;
    Node* caret = nullptr;
    HIMAGELIST imageList = nullptr;
    int topRow = 0;       // the first shown row
    bool dragging = false;  // the scroll bar's thumb is held
    int dragGrab = 0;     // where in the thumb it was taken, in pixels
};

std::mutex g_treesLock;
std::map<HWND, std::unique_ptr<Tree>>& Trees()
{
    static auto* trees = new std::map<HWND, std::unique_ptr<Tree>>();
    return *trees;
}

Tree* TreeOf(HWND hwnd)
{
    std::lock_guard lock(g_treesLock);
    auto it = Trees().find(hwnd);
    return it != Trees().end() ? it->second.get() : nullptr;
}

HTREEITEM HandleOf(const Node* node)
{
    return node != nullptr && node->parent != nullptr ? reinterpret_cast<HTREEITEM>(node->id) : nullptr;
}

Node* NodeOf(Tree& tree, HTREEITEM item)
{
    auto it = tree.nodes.find(reinterpret_cast<uintptr_t>(item));
    return it != tree.nodes.end() ? it->second.get() : nullptr;
}

// The parent named by an insertion: TVI_ROOT and null mean the root.
Node* ParentOf(Tree& tree, HTREEITEM item)
{
    if (item == nullptr || item == TVI_ROOT) return &tree.root;
    return NodeOf(tree, item);
}

bool IsUnder(const Node* node, const Node* ancestor)
{
    for (; node != nullptr; node = node->parent) {
        if (node == ancestor) return true;
    }
    return false;
}

void LinkAfter(Node* parent, Node* after, Node* node)
{
    node->parent = parent;
    node->prev = after;
    node->next = after != nullptr ? after->next : parent->first;
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        parent->last = node;
    }
    if (after != nullptr) {
        after->next = node;
    } else {
        parent->first = node;
    }
}

void Unlink(Node* node)
{
    Node* parent = node->parent;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        parent->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        parent->last = node->prev;
    }
    node->prev = node->next = nullptr;
}

// Frees the node's children and, unless it is the root, the node; the
// node is unlinked already.
void DeleteSubtree(Tree& tree, Node* node)
{
    for (Node* child = node->first; child != nullptr;) {
        Node* following = child->next;
        DeleteSubtree(tree, child);
        child = following;
    }
    node->first = node->last = nullptr;
    if (tree.caret == node) tree.caret = nullptr;
    if (node != &tree.root) tree.nodes.erase(node->id);
}

// Whether the row shows an expand box: it has children, or says it has some
// and was never opened, or is open while its children are still to come.
bool HasButton(const Node* node)
{
    if (node->first != nullptr) return true;
    if (node->childIndicator != 1) return false;
    return (node->state & TVIS_EXPANDEDONCE) == 0 || (node->state & TVIS_EXPANDED) != 0;
}

// The shown rows, top to bottom, with their depth.
void ShownRows(const Node* node, int depth, std::vector<std::pair<Node*, int>>* rows)
{
    for (Node* child = node->first; child != nullptr; child = child->next) {
        rows->emplace_back(child, depth);
        if ((child->state & TVIS_EXPANDED) != 0) ShownRows(child, depth + 1, rows);
    }
}

std::vector<std::pair<Node*, int>> ShownRows(const Tree& tree)
{
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    return rows;
}

int RowIndex(const std::vector<std::pair<Node*, int>>& rows, const Node* node)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first == node) return static_cast<int>(i);
    }
    return -1;
}

void FillItem(const Node* node, TVITEMW* item)
{
    *item = TVITEMW{};
    if (node == nullptr) return;
    item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item->hItem = HandleOf(node);
    item->state = node->state;
    item->stateMask = 0xFFFFFFFFu;
    item->lParam = node->param;
    item->cChildren = node->childIndicator;
    item->iImage = node->image;
    item->iSelectedImage = node->selectedImage;
}

LRESULT Notify(HWND hwnd, NMTREEVIEWW* info, UINT code)
{
    info->hdr.hwndFrom = hwnd;
    info->hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd, GWLP_ID));
    info->hdr.code = code;
    const HWND parent = GetParent(hwnd);
    if (parent == 0) return 0;
    return SendMessageW(parent, WM_NOTIFY, info->hdr.idFrom, reinterpret_cast<LPARAM>(info));
}

constexpr int kIndent = 18;
constexpr int kIconSize = 16;
constexpr int kMargin = 2;
constexpr int kScrollBarWidth = 14;
constexpr int kMinThumb = 10;

int RowHeight() { return std::max(afx::draw::LineHeight() + 4, kIconSize + 2); }

int VisibleRowCount(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    return std::max(1, (client.bottom - client.top) / RowHeight());
}

// The vertical scroll bar at the right edge, shown while the rows do not fit.
struct ScrollBar {
    bool shown = false;
    int left = 0;          // its left edge; the rows end there
    int thumbTop = 0;
    int thumbBottom = 0;
    int height = 0;        // of the track
};

ScrollBar ScrollBarOf(HWND hwnd, const Tree& tree, int total)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    ScrollBar bar;
    bar.left = client.right;
    bar.height = client.bottom;
    const int shown = VisibleRowCount(hwnd);
    if (total <= shown || client.bottom <= 0) return bar;
    bar.shown = true;
    bar.left = std::max(0, client.right - kScrollBarWidth);
    const int length = std::min(bar.height, std::max(kMinThumb, static_cast<int>(static_cast<long long>(bar.height) * shown / total)));
    const int travel = bar.height - length;
    const int most = total - shown;
    bar.thumbTop = most > 0 ? static_cast<int>(static_cast<long long>(travel) * tree.topRow / most) : 0;
    bar.thumbBottom = bar.thumbTop + length;
    return bar;
}

void ClampTop(HWND hwnd, Tree& tree)
{
    const int count = static_cast<int>(ShownRows(tree).size());
    const int most = std::max(0, count - VisibleRowCount(hwnd));
    tree.topRow = std::clamp(tree.topRow, 0, most);
}

// Keeps the caret's row in view.
void ScrollToCaret(HWND hwnd, Tree& tree)
{
    if (tree.caret == nullptr) return;
    const int row = RowIndex(ShownRows(tree), tree.caret);
    if (row < 0) return;
    const int shown = VisibleRowCount(hwnd);
    if (row < tree.topRow) tree.topRow = row;
    if (row >= tree.topRow + shown) tree.topRow = row - shown + 1;
}

// Shows as many of the open item's rows below it as fit, the item staying
// in view.
void ScrollChildrenIntoView(HWND hwnd, Tree& tree, const Node* node)
{
    const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
    const int row = RowIndex(rows, node);
    if (row < 0) return;
    int below = 0;
    const int depth = rows[static_cast<size_t>(row)].second;
    for (size_t i = static_cast<size_t>(row) + 1; i < rows.size() && rows[i].second > depth; ++i) ++below;
    const int shown = VisibleRowCount(hwnd);
    if (row + below >= tree.topRow + shown) tree.topRow = std::min(row, row + below - shown + 1);
    ClampTop(hwnd, tree);
}

// --- Operations; each may send notifications, after which nodes are looked
// up again by handle.

// Every move of the selection goes through here and is told to the parent
// as TVN_SELCHANGEDW with the old and the new item.
BOOL Select(HWND hwnd, HTREEITEM item, UINT action)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr) return FALSE;
    Node* node = item != nullptr ? NodeOf(*tree, item) : nullptr;
    if (item != nullptr && node == nullptr) return FALSE;
    if (node == tree->caret) return TRUE;
    NMTREEVIEWW info{};
    info.action = action;
    FillItem(tree->caret, &info.itemOld);
    if (tree->caret != nullptr) tree->caret->state &= ~TVIS_SELECTED;
    tree->caret = node;
    if (node != nullptr) {
        node->state |= TVIS_SELECTED;
        // The selected item is shown: its ancestors open (without asking).
        for (Node* up = node->parent; up != nullptr && up != &tree->root; up = up->parent)
            up->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        ScrollToCaret(hwnd, *tree);
    }
    FillItem(node, &info.itemNew);
    InvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, &info, TVN_SELCHANGEDW);
    return TRUE;
}

// A caret hidden inside a closed branch moves up to the outermost closed
// item above it, told as any other move.
void KeepCaretShown(HWND hwnd)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr || tree->caret == nullptr) return;
    Node* target = tree->caret;
    for (Node* up = tree->caret->parent; up != nullptr && up != &tree->root; up = up->parent) {
        if ((up->state & TVIS_EXPANDED) == 0) target = up;
    }
    if (target != tree->caret) Select(hwnd, HandleOf(target), TVC_UNKNOWN);
}

BOOL Expand(HWND hwnd, HTREEITEM item, UINT code, bool byUser)
{
    Tree* tree = TreeOf(hwnd);
    Node* node = tree != nullptr ? NodeOf(*tree, item) : nullptr;
    if (node == nullptr) return FALSE;
    const bool open = (node->state & TVIS_EXPANDED) != 0;
    UINT action = code & 0x3;
    if (action == TVE_TOGGLE) action = open ? TVE_COLLAPSE : TVE_EXPAND;
    if (action == TVE_EXPAND && (open || !HasButton(node))) return FALSE;
    if (action == TVE_COLLAPSE && !open) return FALSE;
    if (action != TVE_EXPAND && action != TVE_COLLAPSE) return FALSE;

    NMTREEVIEWW info{};
    info.action = action;
    FillItem(node, &info.itemNew);
    if (Notify(hwnd, &info, TVN_ITEMEXPANDINGW) != 0) return FALSE;
    tree = TreeOf(hwnd);
    node = tree != nullptr ? NodeOf(*tree, item) : nullptr;
    if (node == nullptr) return FALSE;
    if (action == TVE_EXPAND) {
        node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        if (byUser) ScrollChildrenIntoView(hwnd, *tree, node);
    } else {
        node->state &= ~TVIS_EXPANDED;
    }
    ClampTop(hwnd, *tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    // A closed branch takes the selection with it up to the item.
    if (action == TVE_COLLAPSE) KeepCaretShown(hwnd);
    return TRUE;
}

BOOL Delete(HWND hwnd, HTREEITEM item)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr) return FALSE;
    Node* node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
    if (node == nullptr) return FALSE;
    if (tree->caret != nullptr && IsUnder(tree->caret, node)) {
        // The selection leaves the branch first: to the next item, else the
        // one before, else the parent; none when the whole tree goes.
        Node* target = nullptr;
        if (node != &tree->root) {
            target = node->next != nullptr ? node->next : node->prev;
            if (target == nullptr && node->parent != &tree->root) target = node->parent;
        }
        Select(hwnd, HandleOf(target), TVC_UNKNOWN);
        tree = TreeOf(hwnd);
        if (tree == nullptr) return FALSE;
        node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
        if (node == nullptr) return TRUE;
        // A parent that moved it back in loses it without another round.
        if (tree->caret != nullptr && IsUnder(tree->caret, node)) {
            NMTREEVIEWW info{};
            FillItem(tree->caret, &info.itemOld);
            tree->caret->state &= ~TVIS_SELECTED;
            tree->caret = nullptr;
            Notify(hwnd, &info, TVN_SELCHANGEDW);
            tree = TreeOf(hwnd);
            if (tree == nullptr) return FALSE;
            node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
            if (node == nullptr) return TRUE;
        }
    }
    if (node != &tree->root) Unlink(node);
    // Frees the node and everything below it.
    DeleteSubtree(*tree, node);
    ClampTop(hwnd, *tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

LRESULT InsertItem(Tree& tree, const TVINSERTSTRUCTW* insert)
{
    if (insert == nullptr) return 0;
    Node* parent = ParentOf(tree, insert->hParent);
    if (parent == nullptr) return 0;
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->id = tree.nextId++;
    const TVITEMW& item = insert->item;
    if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr) node->text = item.pszText;
    if ((item.mask & TVIF_IMAGE) != 0) node->image = item.iImage;
    if ((item.mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = item.iSelectedImage;
    if ((item.mask & TVIF_CHILDREN) != 0) node->childIndicator = item.cChildren;
    if ((item.mask & TVIF_PARAM) != 0) node->param = item.lParam;
    if ((item.mask & TVIF_STATE) != 0) node->state = item.state & item.stateMask & ~TVIS_SELECTED;
    Node* after = parent->last;
    if (insert->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter != nullptr) {
        // After a sibling; an item of another parent means the end.
        Node* sibling = NodeOf(tree, insert->hInsertAfter);
        if (sibling != nullptr && sibling->parent == parent) after = sibling;
    }
    LinkAfter(parent, after, node);
    tree.nodes.emplace(node->id, std::move(owned));
    return static_cast<LRESULT>(node->id);
}

LRESULT GetNext(Tree& tree, UINT code, HTREEITEM item)
{
    Node* node = NodeOf(tree, item);
    switch (code) {
    case TVGN_ROOT:
        return reinterpret_cast<LRESULT>(HandleOf(tree.root.first));
    case TVGN_CARET:
        return reinterpret_cast<LRESULT>(HandleOf(tree.caret));
    case TVGN_FIRSTVISIBLE: {
        const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
        const auto top = static_cast<size_t>(tree.topRow);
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
    if (item == nullptr) return FALSE;
    Node* node = NodeOf(tree, item->hItem);
    if (node == nullptr) return FALSE;
    if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        const size_t units = std::min(node->text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, node->text.data(), units * sizeof(char16_t));
        item->pszText[units] = u'\0';
    }
    if ((item->mask & TVIF_IMAGE) != 0) item->iImage = node->image;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0) item->iSelectedImage = node->selectedImage;
    if ((item->mask & TVIF_CHILDREN) != 0) item->cChildren = node->childIndicator;
    if ((item->mask & TVIF_PARAM) != 0) item->lParam = node->param;
    if ((item->mask & TVIF_STATE) != 0) item->state = node->state & item->stateMask;
    return TRUE;
}

BOOL SetItem(HWND hwnd, Tree& tree, const TVITEMW* item)
{
    if (item == nullptr) return FALSE;
    Node* node = NodeOf(tree, item->hItem);
    if (node == nullptr) return FALSE;
    if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr) node->text = item->pszText;
    if ((item->mask & TVIF_IMAGE) != 0) node->image = item->iImage;
    if ((item->mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = item->iSelectedImage;
    if ((item->mask & TVIF_CHILDREN) != 0) node->childIndicator = item->cChildren;
    if ((item->mask & TVIF_PARAM) != 0) node->param = item->lParam;
    if ((item->mask & TVIF_STATE) != 0) {
        // The selection moves only through TVM_SELECTITEM.
        const UINT mask = item->stateMask & ~TVIS_SELECTED;
        node->state = (node->state & ~mask) | (item->state & mask);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

BOOL SortChildren(HWND hwnd, Tree& tree, const TVSORTCB* sort)
{
    if (sort == nullptr || sort->lpfnCompare == nullptr) return FALSE;
    Node* parent = ParentOf(tree, sort->hParent);
    if (parent == nullptr) return FALSE;
    std::vector<Node*> children;
    for (Node* child = parent->first; child != nullptr; child = child->next) children.push_back(child);
    std::stable_sort(children.begin(), children.end(), [sort](const Node* a, const Node* b) {
        return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0;
    });
    parent->first = parent->last = nullptr;
    for (Node* child : children) LinkAfter(parent, parent->last, child);
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

// --- The view ------------------------------------------------------------------

void DrawIcon(afx::draw::Canvas& canvas, int x, int y, int index)
{
    using afx::draw::Color;
    const Color folder = 0xE8B84A;
    const Color edge = 0x9A7420;
    switch (index) {
    case 1:   // open folder
        canvas.Fill({x + 1, y + 3, x + 7, y + 5}, folder);
        canvas.Fill({x + 1, y + 5, x + 15, y + 13}, 0xF4D27A);
        canvas.Frame({x + 1, y + 5, x + 15, y + 13}, edge);
        break;
    case 2:   // volume
        canvas.Fill({x + 1, y + 5, x + 15, y + 12}, 0xB8BEC8);
        canvas.Frame({x + 1, y + 5, x + 15, y + 12}, 0x5A6070);
        canvas.Fill({x + 11, y + 8, x + 13, y + 10}, 0x30C040);
        break;
    case 3:   // virtual folder
        canvas.Fill({x + 2, y + 2, x + 14, y + 11}, 0x6A9AD8);
        canvas.Frame({x + 2, y + 2, x + 14, y + 11}, 0x2A4A80);
        canvas.Fill({x + 5, y + 12, x + 11, y + 14}, 0x2A4A80);
        break;
    default:  // closed folder
        canvas.Fill({x + 1, y + 3, x + 7, y + 5}, folder);
        canvas.Fill({x + 1, y + 5, x + 15, y + 13}, folder);
        canvas.Frame({x + 1, y + 5, x + 15, y + 13}, edge);
        break;
    }
}

void Paint(HWND hwnd, Tree& tree)
{
    PAINTSTRUCT ps{};
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    afx::draw::Canvas canvas(hwnd);
    if (!canvas.Usable()) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    canvas.Fill(client, 0xFFFFFF);
    const bool focused = GetFocus() == hwnd;
    const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
    const int total = static_cast<int>(rows.size());
    const int height = RowHeight();
    const int shown = VisibleRowCount(hwnd);
    const ScrollBar bar = ScrollBarOf(hwnd, tree, total);
    const int right = bar.left;
    for (int i = tree.topRow; i < total && i < tree.topRow + shown + 1; ++i) {
        const Node* node = rows[static_cast<size_t>(i)].first;
        const int depth = rows[static_cast<size_t>(i)].second;
        const int y = (i - tree.topRow) * height;
        const int x = kMargin + depth * kIndent;
        if (HasButton(node)) {
            const int bx = x + 3;
            const int by = y + (height - 9) / 2;
            canvas.Frame({bx, by, bx + 9, by + 9}, 0x808080);
            canvas.Line(bx + 2, by + 4, bx + 6, by + 4, 0x202020);
            if ((node->state & TVIS_EXPANDED) == 0) canvas.Line(bx + 4, by + 2, bx + 4, by + 6, 0x202020);
        }
        const int iconX = x + kIndent - 2;
        const bool selected = node == tree.caret;
        if (tree.imageList != nullptr) DrawIcon(canvas, iconX, y + (height - kIconSize) / 2,
                                                selected ? node->selectedImage : node->image);
        const int textX = iconX + (tree.imageList != nullptr ? kIconSize + 4 : 0);
        if (textX >= right) continue;
        if (selected) {
            const int textWidth = afx::draw::TextWidth(node->text);
            canvas.Fill({textX - 2, y + 1, std::min(right, textX + textWidth + 2), y + height - 1},
                        focused ? 0x3070D0 : 0xD0D0D0);
        }
        canvas.Text(textX, y + 2, node->text, selected && focused ? 0xFFFFFF : 0x000000, right);
    }
    if (bar.shown) {
        // The track, and a thumb showing where the shown rows lie.
        canvas.Fill({bar.left, 0, client.right, client.bottom}, 0xEEEEEE);
        canvas.Line(bar.left, 0, bar.left, client.bottom, 0xC8C8C8);
        canvas.Fill({bar.left + 2, bar.thumbTop + 1, client.right - 2, bar.thumbBottom - 1},
                    tree.dragging ? 0x707070 : 0x909090);
    }
    canvas.Frame(client, 0x808080);
}

// The row under a client point, with whether the point is on its box.
Node* RowAt(Tree& tree, int x, int y, bool* onButton)
{
    const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
    const int row = tree.topRow + y / RowHeight();
    if (y < 0 || row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
    const int left = kMargin + rows[static_cast<size_t>(row)].second * kIndent;
    *onButton = x >= left && x < left + kIndent - 2 && HasButton(rows[static_cast<size_t>(row)].first);
    return rows[static_cast<size_t>(row)].first;
}

// A press on the scroll bar: above or below the thumb scrolls a page, on
// the thumb starts a drag. False when the point is not on the bar.
bool PressScrollBar(HWND hwnd, Tree& tree, int x, int y)
{
    const int total = static_cast<int>(ShownRows(tree).size());
    const ScrollBar bar = ScrollBarOf(hwnd, tree, total);
    if (!bar.shown || x < bar.left) return false;
    const int page = std::max(1, VisibleRowCount(hwnd) - 1);
    if (y < bar.thumbTop) {
        tree.topRow -= page;
    } else if (y >= bar.thumbBottom) {
        tree.topRow += page;
    } else {
        tree.dragging = true;
        tree.dragGrab = y - bar.thumbTop;
        SetCapture(hwnd);
    }
    ClampTop(hwnd, tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    return true;
}

// The held thumb follows the pointer.
void DragThumb(HWND hwnd, Tree& tree, int y)
{
    const int total = static_cast<int>(ShownRows(tree).size());
    const ScrollBar bar = ScrollBarOf(hwnd, tree, total);
    if (!bar.shown) return;
    const int travel = bar.height - (bar.thumbBottom - bar.thumbTop);
    const int most = total - VisibleRowCount(hwnd);
    if (travel <= 0 || most <= 0) return;
    const long long offset = std::clamp(y - tree.dragGrab, 0, travel);
    const int top = static_cast<int>((offset * most + travel / 2) / travel);
    if (top == tree.topRow) return;
    tree.topRow = top;
    ClampTop(hwnd, tree);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void EndDrag(HWND hwnd, Tree& tree)
{
    if (!tree.dragging) return;
    tree.dragging = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void SendCommandToDialog(HWND hwnd, int id)
{
    const HWND parent = GetParent(hwnd);
    if (parent == 0) return;
    if (id == IDOK) {
        // Enter presses the default button only while it can be pressed.
        CWnd* dialog = CWnd::FromHandle(parent);
        CWnd* ok = dialog != nullptr ? dialog->GetDlgItem(IDOK) : nullptr;
        if (ok == nullptr || !ok->IsWindowEnabled()) return;
    }
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void OnKey(HWND hwnd, UINT key)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr) return;
    if (key == VK_RETURN) return SendCommandToDialog(hwnd, IDOK);
    if (key == VK_ESCAPE) return SendCommandToDialog(hwnd, IDCANCEL);
    const std::vector<std::pair<Node*, int>> rows = ShownRows(*tree);
    if (rows.empty()) return;
    const int at = RowIndex(rows, tree->caret);
    const int last = static_cast<int>(rows.size()) - 1;
    const int page = std::max(1, VisibleRowCount(hwnd) - 1);
    int target = at;
    switch (key) {
    case VK_DOWN: target = at < 0 ? 0 : std::min(last, at + 1); break;
    case VK_UP: target = at < 0 ? 0 : std::max(0, at - 1); break;
    case VK_NEXT: target = std::min(last, std::max(0, at) + page); break;
    case VK_PRIOR: target = std::max(0, at - page); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = last; break;
    case VK_RIGHT:
        if (at >= 0) {
            Node* node = rows[static_cast<size_t>(at)].first;
            if ((node->state & TVIS_EXPANDED) == 0) {
                Expand(hwnd, HandleOf(node), TVE_EXPAND, true);
                return;
            }
            if (node->first != nullptr) Select(hwnd, HandleOf(node->first), TVC_BYKEYBOARD);
        }
        return;
    case VK_LEFT:
        if (at >= 0) {
            Node* node = rows[static_cast<size_t>(at)].first;
            if ((node->state & TVIS_EXPANDED) != 0) {
                Expand(hwnd, HandleOf(node), TVE_COLLAPSE, true);
            } else if (node->parent != &tree->root) {
                Select(hwnd, HandleOf(node->parent), TVC_BYKEYBOARD);
            }
        }
        return;
    default:
        return;
    }
    if (target >= 0 && target != at) Select(hwnd, HandleOf(rows[static_cast<size_t>(target)].first), TVC_BYKEYBOARD);
}

LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        std::lock_guard lock(g_treesLock);
        Trees()[hwnd] = std::make_unique<Tree>();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        std::unique_ptr<Tree> gone;
        {
            std::lock_guard lock(g_treesLock);
            auto it = Trees().find(hwnd);
            if (it != Trees().end()) {
                gone = std::move(it->second);
                Trees().erase(it);
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case TVM_INSERTITEMW: {
        const LRESULT item = InsertItem(*tree, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return item;
    }
    case TVM_DELETEITEM:
        return Delete(hwnd, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        return Expand(hwnd, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), false);
    case TVM_SELECTITEM:
        if (wParam != TVGN_CARET) return FALSE;
        return Select(hwnd, reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN);
    case TVM_GETNEXTITEM:
        return GetNext(*tree, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMW:
        return GetItem(*tree, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: {
        const BOOL done = SetItem(hwnd, *tree, reinterpret_cast<const TVITEMW*>(lParam));
        // Closing an item through its state takes the selection along too.
        if (done) {
            ClampTop(hwnd, *tree);
            KeepCaretShown(hwnd);
        }
        return done;
    }
    case TVM_SORTCHILDRENCB:
        return SortChildren(hwnd, *tree, reinterpret_cast<const TVSORTCB*>(lParam));
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(tree->nodes.size());
    case TVM_SETIMAGELIST: {
        if (wParam != TVSIL_NORMAL) return 0;
        HIMAGELIST previous = tree->imageList;
        tree->imageList = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
        return wParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(tree->imageList) : 0;
    case WM_PAINT:
        Paint(hwnd, *tree);
        return 0;
    case WM_SIZE:
        ClampTop(hwnd, *tree);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(hwnd);
        tree = TreeOf(hwnd);
        if (tree == nullptr) return 0;
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        // The scroll bar scrolls; it never selects.
        if (PressScrollBar(hwnd, *tree, x, y)) return 0;
        bool onButton = false;
        Node* node = RowAt(*tree, x, y, &onButton);
        if (node == nullptr) return 0;
        const HTREEITEM item = HandleOf(node);
        if (onButton) {
            Expand(hwnd, item, TVE_TOGGLE, true);
            return 0;
        }
        Select(hwnd, item, TVC_BYMOUSE);
        if (message == WM_LBUTTONDBLCLK) Expand(hwnd, item, TVE_TOGGLE, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        // A drag whose release went elsewhere ends at the next move.
        if (tree->dragging && (wParam & MK_LBUTTON) == 0) EndDrag(hwnd, *tree);
        if (tree->dragging) DragThumb(hwnd, *tree, GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        EndDrag(hwnd, *tree);
        return 0;
    case WM_RBUTTONDOWN: {
        // NM_RCLICK carries the header alone.
        NMHDR header{hwnd, static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd, GWLP_ID)), NM_RCLICK};
        const HWND parent = GetParent(hwnd);
        if (parent != 0) SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        tree->topRow -= delta / WHEEL_DELTA * 3;
        ClampTop(hwnd, *tree);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

namespace afx {

LPCWSTR TreeViewClass()
{
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &TreeViewProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = WC_TREEVIEWW;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return WC_TREEVIEWW;
}

}  // namespace afx

// --- CTreeCtrl -----------------------------------------------------------------------

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* insert)
{
    return reinterpret_cast<HTREEITEM>(::SendMessageW(m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const
{
    return reinterpret_cast<HTREEITEM>(::SendMessageW(m_hWnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::GetItem(TVITEMW* item) const
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SetItem(TVITEMW* item)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    // Grows the buffer until the text fits with room to spare.
    for (size_t capacity = 64;; capacity *= 2) {
        std::u16string buffer(capacity, u'\0');
        TVITEMW query{};
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = buffer.data();
        query.cchTextMax = static_cast<int>(capacity);
        if (!GetItem(&query)) return u"";
        const size_t length = std::char_traits<char16_t>::length(buffer.c_str());
        if (length + 1 < capacity || capacity > (1u << 24)) return buffer.substr(0, length);
    }
}

LPARAM CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEMW query{};
    query.mask = TVIF_PARAM;
    query.hItem = item;
    return GetItem(&query) ? query.lParam : 0;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const
{
    TVITEMW query{};
    query.mask = TVIF_STATE;
    query.hItem = item;
    query.stateMask = stateMask;
    return GetItem(&query) ? query.state : 0;
}

BOOL CTreeCtrl::SortChildrenCB(const TVSORTCB* sort)
{
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort)));
}

UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(::SendMessageW(m_hWnd, TVM_GETCOUNT, 0, 0)); }

HIMAGELIST CTreeCtrl::SetImageList(HIMAGELIST list, int kind)
{
    return reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(m_hWnd, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
}

HIMAGELIST CTreeCtrl::GetImageList(int kind) const
{
    return reinterpret_cast<HIMAGELIST>(::SendMessageW(m_hWnd, TVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
}
