// The tree view's window procedure, which hands each message to the part
// of the control that handles it, and the registration of its class.
#include "platform/afx/AfxTreeViewInternal.h"

#include "platform/win32/x11/WinGdi.h"

namespace afx::treeview {

namespace {

// On WM_NCCREATE the window's Tree is created, and on WM_NCDESTROY it is taken away; every other
// message needs that Tree, and without one goes to DefWindowProcW.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The Tree is made on the window's first message, so the messages that follow can find it
        // through TreeOf.
        CreateTree(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The tree goes once the window is done with it.
        const std::unique_ptr<Tree> gone = TakeTree(hwnd);
        // gone is destroyed only when the function returns, so the Tree outlives DefWindowProcW's
        // handling of WM_NCDESTROY.
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case TVM_INSERTITEMW: {
        // The whole client area is repainted without erasing, and the handle InsertItem returns
        // goes back to the caller.
        const LRESULT item = InsertItem(*tree, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return item;
    }
    case TVM_DELETEITEM:
        // Deleting, expanding and selecting take the window handle rather than the tree.
        return Delete(hwnd, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        return Expand(hwnd, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), false);
    case TVM_SELECTITEM:
        // Only TVGN_CARET selection is handled; any other flag returns FALSE and changes nothing.
        if (wParam != TVGN_CARET)
            return FALSE;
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
        // The count is the size of nodes, not of the rows shown.
        return static_cast<LRESULT>(tree->nodes.size());
    case TVM_SETIMAGELIST: {
        // Only the normal image list is kept; other kinds return 0 and store nothing.
        if (wParam != TVSIL_NORMAL)
            return 0;
        HIMAGELIST previous = tree->imageList;
        tree->imageList = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        // The previous list goes back to the caller and is not destroyed here.
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
        return wParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(tree->imageList) : 0;
    case WM_PAINT:
        Paint(hwnd, *tree);
        return 0;
    case WM_SIZE:
        // After a resize the top row is clamped: with 20 rows, 5 visible and topRow 15, growing to
        // 10 visible rows brings topRow down to 10.
        ClampTop(hwnd, *tree);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Focus changes only repaint and are not passed to DefWindowProcW.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Double clicks arrive only because the class has CS_DBLCLKS, and message tells the
        // handler which kind came.
        OnLeftButton(hwnd, message, lParam);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, *tree, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        EndDrag(hwnd, *tree);
        return 0;
    case WM_RBUTTONDOWN:
        OnRightButton(hwnd);
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(hwnd, *tree, wParam);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

}  // namespace afx::treeview

namespace afx {

LPCWSTR TreeViewClass()
{
    // The static is initialised once, on the first call; RegisterClassW's result is not used, and
    // the class name is returned either way.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &treeview::TreeViewProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = WC_TREEVIEWW;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return WC_TREEVIEWW;
}

}  // namespace afx
