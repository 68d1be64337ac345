#include "platform/afx/AfxTreeView.h"

#include "platform/afx/AfxControls.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxDraw.h"
#include "platform/win32/WinGdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Node {
    uintptr_t id = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;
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
    std::map<uintptr_t, std::unique_ptr<Node>> nodes;
    uintptr_t nextId = 1;
    Node* caret = nullptr;
    HIMAGELIST imageList = nullptr;
    int topRow = 0;   // the first shown row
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

void DeleteSubtree(Tree& tree, Node* node)
{
    for (Node* child : node->children) DeleteSubtree(tree, child);
    node->children.clear();
    if (tree.caret != nullptr && tree.caret == node) tree.caret = nullptr;
    if (node != &tree.root) tree.nodes.erase(node->id);
}

// Whether the row shows an expand box.
bool HasButton(const Node* node)
{
    return !node->children.empty() || (node->childIndicator == 1 && (node->state & TVIS_EXPANDEDONCE) == 0);
}

// The shown rows, top to bottom, with their depth.
void ShownRows(const Node* node, int depth, std::vector<std::pair<Node*, int>>* rows)
{
    for (Node* child : node->children) {
        rows->emplace_back(child, depth);
        if ((child->state & TVIS_EXPANDED) != 0) ShownRows(child, depth + 1, rows);
    }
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

int RowHeight() { return std::max(afx::draw::LineHeight() + 4, kIconSize + 2); }

int VisibleRowCount(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    return std::max(1, (client.bottom - client.top) / RowHeight());
}

// Keeps the caret's row in view.
void ScrollToCaret(HWND hwnd, Tree& tree)
{
    if (tree.caret == nullptr) return;
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first != tree.caret) continue;
        const int row = static_cast<int>(i);
        const int shown = VisibleRowCount(hwnd);
        if (row < tree.topRow) tree.topRow = row;
        if (row >= tree.topRow + shown) tree.topRow = row - shown + 1;
    }
}

void ClampTop(HWND hwnd, Tree& tree)
{
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    const int most = std::max(0, static_cast<int>(rows.size()) - VisibleRowCount(hwnd));
    tree.topRow = std::clamp(tree.topRow, 0, most);
}

// --- Operations; each may send notifications, after which nodes are looked
// up again by handle.

BOOL Expand(HWND hwnd, HTREEITEM item, UINT code)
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
    } else {
        node->state &= ~TVIS_EXPANDED;
        // A closed branch takes the selection with it up to the item.
        if (tree->caret != nullptr && tree->caret != node && IsUnder(tree->caret, node)) {
            tree->caret->state &= ~TVIS_SELECTED;
            tree->caret = node;
            node->state |= TVIS_SELECTED;
        }
    }
    ClampTop(hwnd, *tree);
    InvalidateRect(hwnd, nullptr, FALSE);
    return TRUE;
}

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

LRESULT InsertItem(Tree& tree, const TVINSERTSTRUCTW* insert)
{
    if (insert == nullptr) return 0;
    Node* parent = ParentOf(tree, insert->hParent);
    if (parent == nullptr) return 0;
    auto owned = std::make_unique<Node>();
    Node* node = owned.get();
    node->id = tree.nextId++;
    node->parent = parent;
    const TVITEMW& item = insert->item;
    if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr) node->text = item.pszText;
    if ((item.mask & TVIF_IMAGE) != 0) node->image = item.iImage;
    if ((item.mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = item.iSelectedImage;
    if ((item.mask & TVIF_CHILDREN) != 0) node->childIndicator = item.cChildren;
    if ((item.mask & TVIF_PARAM) != 0) node->param = item.lParam;
    if ((item.mask & TVIF_STATE) != 0) node->state = item.state & item.stateMask & ~TVIS_SELECTED;
    auto& siblings = parent->children;
    auto at = siblings.end();
    if (insert->hInsertAfter == TVI_FIRST) {
        at = siblings.begin();
    } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter != nullptr) {
        Node* after = NodeOf(tree, insert->hInsertAfter);
        auto found = std::find(siblings.begin(), siblings.end(), after);
        if (found != siblings.end()) at = found + 1;
    }
    siblings.insert(at, node);
    tree.nodes.emplace(node->id, std::move(owned));
    return static_cast<LRESULT>(node->id);
}

LRESULT GetNext(Tree& tree, UINT code, HTREEITEM item)
{
    Node* node = NodeOf(tree, item);
    switch (code) {
    case TVGN_ROOT:
        return reinterpret_cast<LRESULT>(tree.root.children.empty() ? nullptr : HandleOf(tree.root.children.front()));
    case TVGN_CARET:
        return reinterpret_cast<LRESULT>(HandleOf(tree.caret));
    case TVGN_CHILD: {
        Node* parent = item == nullptr || item == TVI_ROOT ? &tree.root : node;
        if (parent == nullptr || parent->children.empty()) return 0;
        return reinterpret_cast<LRESULT>(HandleOf(parent->children.front()));
    }
    case TVGN_PARENT:
        return node != nullptr ? reinterpret_cast<LRESULT>(HandleOf(node->parent)) : 0;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        if (node == nullptr) return 0;
        auto& siblings = node->parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), node);
        if (code == TVGN_NEXT) return it + 1 != siblings.end() ? reinterpret_cast<LRESULT>(HandleOf(*(it + 1))) : 0;
        return it != siblings.begin() ? reinterpret_cast<LRESULT>(HandleOf(*(it - 1))) : 0;
    }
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
    std::stable_sort(parent->children.begin(), parent->children.end(), [sort](const Node* a, const Node* b) {
        return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0;
    });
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
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    const int height = RowHeight();
    const int shown = VisibleRowCount(hwnd);
    const int right = client.right - (static_cast<int>(rows.size()) > shown ? 8 : 0);
    for (int i = tree.topRow; i < static_cast<int>(rows.size()) && i < tree.topRow + shown + 1; ++i) {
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
        const int textWidth = afx::draw::TextWidth(node->text);
        if (selected) {
            canvas.Fill({textX - 2, y + 1, std::min(right, textX + textWidth + 2), y + height - 1},
                        focused ? 0x3070D0 : 0xD0D0D0);
        }
        canvas.Text(textX, y + 2, node->text, selected && focused ? 0xFFFFFF : 0x000000, right);
    }
    if (static_cast<int>(rows.size()) > shown) {
        // A thumb showing where the shown rows lie.
        const int total = static_cast<int>(rows.size());
        const int top = client.bottom * tree.topRow / total;
        const int length = std::max(8, client.bottom * shown / total);
        canvas.Fill({right, 0, client.right, client.bottom}, 0xEEEEEE);
        canvas.Fill({right + 1, top, client.right - 1, std::min(client.bottom, top + length)}, 0x909090);
    }
    canvas.Frame(client, 0x808080);
}

// The row under a client point, with whether the point is on its box.
Node* RowAt(HWND hwnd, Tree& tree, int x, int y, bool* onButton)
{
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    const int row = tree.topRow + y / RowHeight();
    if (y < 0 || row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
    const int left = kMargin + rows[static_cast<size_t>(row)].second * kIndent;
    *onButton = x >= left && x < left + kIndent - 2 && HasButton(rows[static_cast<size_t>(row)].first);
    (void)hwnd;
    return rows[static_cast<size_t>(row)].first;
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
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree->root, 0, &rows);
    if (rows.empty()) return;
    int at = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first == tree->caret) at = static_cast<int>(i);
    }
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
                Expand(hwnd, HandleOf(node), TVE_EXPAND);
                return;
            }
            if (!node->children.empty()) Select(hwnd, HandleOf(node->children.front()), TVC_BYKEYBOARD);
        }
        return;
    case VK_LEFT:
        if (at >= 0) {
            Node* node = rows[static_cast<size_t>(at)].first;
            if ((node->state & TVIS_EXPANDED) != 0) {
                Expand(hwnd, HandleOf(node), TVE_COLLAPSE);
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
    case TVM_DELETEITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        Node* node = item == TVI_ROOT || item == nullptr ? &tree->root : NodeOf(*tree, item);
        if (node == nullptr) return FALSE;
        if (node != &tree->root) {
            auto& siblings = node->parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        }
        // Frees the node and everything below it.
        DeleteSubtree(*tree, node);
        tree->topRow = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TVM_EXPAND:
        return Expand(hwnd, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam));
    case TVM_SELECTITEM:
        if (wParam != TVGN_CARET) return FALSE;
        return Select(hwnd, reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN);
    case TVM_GETNEXTITEM:
        return GetNext(*tree, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMW:
        return GetItem(*tree, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW:
        return SetItem(hwnd, *tree, reinterpret_cast<const TVITEMW*>(lParam));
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
        bool onButton = false;
        Node* node = RowAt(hwnd, *tree, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), &onButton);
        if (node == nullptr) return 0;
        const HTREEITEM item = HandleOf(node);
        if (onButton) {
            Expand(hwnd, item, TVE_TOGGLE);
            return 0;
        }
        Select(hwnd, item, TVC_BYMOUSE);
        if (message == WM_LBUTTONDBLCLK) Expand(hwnd, item, TVE_TOGGLE);
        return 0;
    }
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
