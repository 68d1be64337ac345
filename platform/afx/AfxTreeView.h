// The tree-view control: a window class that holds a tree of items (text,
// two image indexes, a child indicator, a state and a caller's value each),
// draws the expanded part of it and lets the user move through it. It tells
// its parent what happens as WM_NOTIFY, synchronously: TVN_ITEMEXPANDINGW
// before an item opens or closes (a non-zero answer stops it),
// TVN_SELCHANGEDW after the selection moved, whatever moved it (with the old
// and the new item and the new item's child indicator), NM_RCLICK for a
// right click.
//
// The selection never hides: closing a branch that holds it moves it to the
// closed item, deleting the selected item or a branch holding it moves it to
// the next item, else the one before, else the parent.
//
// Keys: Up, Down, Page Up, Page Down, Home and End move the selection among
// the shown rows; Right opens an item or goes to its first child, Left
// closes it or goes to its parent; Enter and Escape go to the parent dialog
// as the IDOK (when that button is enabled) and IDCANCEL commands. A click
// selects, a click on the box or a double click opens or closes, the wheel
// scrolls. An item opened by the user scrolls its children into view. While
// the rows do not fit, a scroll bar at the right edge scrolls a page per
// click above or below its thumb and follows the dragged thumb; a click on
// it never selects.
//
// An item whose child indicator is 1 shows the box until it was opened once
// without children; while it is open the box stays, for children that are
// still to come.
#pragma once

#include "platform/afx/AfxNotify.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/x11/WinUser.h"

#include <string>

struct TreeItemHandle__;
using HTREEITEM = TreeItemHandle__*;
struct ImageListHandle__;
using HIMAGELIST = ImageListHandle__*;

// The class name of the control in dialog layouts.
constexpr char16_t WC_TREEVIEWW[] = u"SysTreeView32";

inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));

constexpr UINT TVM_DELETEITEM = 0x1101;
constexpr UINT TVM_EXPAND = 0x1102;
constexpr UINT TVM_GETCOUNT = 0x1105;
constexpr UINT TVM_SETIMAGELIST = 0x1109;
constexpr UINT TVM_GETNEXTITEM = 0x110A;
constexpr UINT TVM_SELECTITEM = 0x110B;
constexpr UINT TVM_SORTCHILDRENCB = 0x1115;
constexpr UINT TVM_INSERTITEMW = 0x1132;
constexpr UINT TVM_GETITEMW = 0x113E;
constexpr UINT TVM_SETITEMW = 0x113F;
constexpr UINT TVM_GETIMAGELIST = 0x1108;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;

constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;  // the item of the top row
constexpr UINT TVGN_CARET = 0x0009;

constexpr UINT TVSIL_NORMAL = 0;

constexpr UINT TVC_UNKNOWN = 0;
constexpr UINT TVC_BYMOUSE = 1;
constexpr UINT TVC_BYKEYBOARD = 2;

constexpr UINT TVN_SELCHANGEDW = static_cast<UINT>(-451);
constexpr UINT TVN_ITEMEXPANDINGW = static_cast<UINT>(-454);

struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};

struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};

struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};

using PFNTVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortParam);

struct TVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare;
    LPARAM lParam;
};

namespace afx {

// Registers the control's class once per process; its name.
LPCWSTR TreeViewClass();

}  // namespace afx

// The control's object: its operations are the control's messages.
class CTreeCtrl : public CWnd {
public:
    HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code);
    BOOL SelectItem(HTREEITEM item);
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    BOOL GetItem(TVITEMW* item) const;
    BOOL SetItem(TVITEMW* item);
    // The whole text, however long.
    std::u16string GetItemText(HTREEITEM item) const;
    LPARAM GetItemData(HTREEITEM item) const;
    UINT GetItemState(HTREEITEM item, UINT stateMask) const;
    BOOL SortChildrenCB(const TVSORTCB* sort);
    UINT GetCount() const;
    HIMAGELIST SetImageList(HIMAGELIST list, int kind);
    HIMAGELIST GetImageList(int kind) const;
};
