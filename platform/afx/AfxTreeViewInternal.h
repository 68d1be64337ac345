// Internals of the tree-view control (AfxTreeView.h), shared by the files
// that make it up and included by no others:
//   AfxTreeViewModel.cpp   the items of a control, their links and the shown rows;
//   AfxTreeViewScroll.cpp  the rows' geometry, the scroll bar and the top row;
//   AfxTreeViewItems.cpp   the operations behind the control's messages;
//   AfxTreeViewPaint.cpp   painting, and what the mouse does on rows and bar;
//   AfxTreeViewKeys.cpp    the keys;
//   AfxTreeViewProc.cpp    the window procedure and the class's registration.
// CTreeCtrl (AfxTreeView.cpp) goes through the messages alone and does not
// include this file, so the public unit does not depend on its internals.
#pragma once

#include "platform/afx/AfxTreeView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace afx::treeview {

// --- The node model (AfxTreeViewModel.cpp) ---------------------------------------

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
    int topRow = 0;         // the first shown row
    bool dragging = false;  // the scroll bar's thumb is held
    int dragGrab = 0;       // where in the thumb it was taken, in pixels
};

// The process's trees by window: one is made on the window's WM_NCCREATE
// and taken out (to be freed outside the lock) on its WM_NCDESTROY.
void CreateTree(HWND hwnd);
std::unique_ptr<Tree> TakeTree(HWND hwnd);
// The window's tree; nullptr when it has none.
Tree* TreeOf(HWND hwnd);

HTREEITEM HandleOf(const Node* node);
Node* NodeOf(Tree& tree, HTREEITEM item);
// The parent named by an insertion: TVI_ROOT and null mean the root.
Node* ParentOf(Tree& tree, HTREEITEM item);
bool IsUnder(const Node* node, const Node* ancestor);
void LinkAfter(Node* parent, Node* after, Node* node);
void Unlink(Node* node);
// Frees the node's children and, unless it is the root, the node; the
// node is unlinked already.
void DeleteSubtree(Tree& tree, Node* node);

// Whether the row shows an expand box: it has children, or says it has some
// and was never opened, or is open while its children are still to come.
bool HasButton(const Node* node);

// The shown rows, top to bottom, with their depth.
std::vector<std::pair<Node*, int>> ShownRows(const Tree& tree);
int RowIndex(const std::vector<std::pair<Node*, int>>& rows, const Node* node);

// --- Rows and scrolling (AfxTreeViewScroll.cpp) -----------------------------------

constexpr int kIndent = 18;
constexpr int kIconSize = 16;
constexpr int kMargin = 2;
constexpr int kScrollBarWidth = 14;
constexpr int kMinThumb = 10;

int RowHeight();
int VisibleRowCount(HWND hwnd);

// The vertical scroll bar at the right edge, shown while the rows do not fit.
struct ScrollBar {
    bool shown = false;
    int left = 0;  // its left edge; the rows end there
    int thumbTop = 0;
    int thumbBottom = 0;
    int height = 0;  // of the track
};

ScrollBar ScrollBarOf(HWND hwnd, const Tree& tree, int total);
void ClampTop(HWND hwnd, Tree& tree);
// Keeps the caret's row in view.
void ScrollToCaret(HWND hwnd, Tree& tree);
// Shows as many of the open item's rows below it as fit, the item staying
// in view.
void ScrollChildrenIntoView(HWND hwnd, Tree& tree, const Node* node);

// --- Operations (AfxTreeViewItems.cpp); each may send notifications, after
// which nodes are looked up again by handle.

// Every move of the selection goes through here and is told to the parent
// as TVN_SELCHANGEDW with the old and the new item.
BOOL Select(HWND hwnd, HTREEITEM item, UINT action);
// A caret hidden inside a closed branch moves up to the outermost closed
// item above it, told as any other move.
void KeepCaretShown(HWND hwnd);
BOOL Expand(HWND hwnd, HTREEITEM item, UINT code, bool byUser);
BOOL Delete(HWND hwnd, HTREEITEM item);
LRESULT InsertItem(Tree& tree, const TVINSERTSTRUCTW* insert);
LRESULT GetNext(Tree& tree, UINT code, HTREEITEM item);
BOOL GetItem(Tree& tree, TVITEMW* item);
BOOL SetItem(HWND hwnd, Tree& tree, const TVITEMW* item);
BOOL SortChildren(HWND hwnd, Tree& tree, const TVSORTCB* sort);

// --- The view and the mouse (AfxTreeViewPaint.cpp) ---------------------------------

void Paint(HWND hwnd, Tree& tree);
// WM_LBUTTONDOWN and WM_LBUTTONDBLCLK.
void OnLeftButton(HWND hwnd, UINT message, LPARAM lParam);
void OnMouseMove(HWND hwnd, Tree& tree, WPARAM wParam, LPARAM lParam);
void EndDrag(HWND hwnd, Tree& tree);
void OnRightButton(HWND hwnd);
void OnWheel(HWND hwnd, Tree& tree, WPARAM wParam);

// --- Keys (AfxTreeViewKeys.cpp) ------------------------------------------------------

void OnKey(HWND hwnd, UINT key);

}  // namespace afx::treeview
