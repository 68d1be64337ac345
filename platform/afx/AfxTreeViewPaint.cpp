// The tree view on screen and under the mouse: painting the rows and the
// scroll bar, and the buttons, moves and wheel turns over them.
#include "platform/afx/AfxTreeViewInternal.h"

#include "platform/afx/AfxDraw.h"
#include "platform/win32/x11/WinGdi.h"

#include <algorithm>

namespace afx::treeview {

namespace {

// Paints the rows from topRow down, then the scroll bar, and turns left presses, moves and wheel
// turns into scrolling, Expand and Select. Geometry is recomputed on every event from ShownRows,
// RowHeight and ScrollBarOf. Tree's dragging and dragGrab carry a press on the thumb into later
// moves until EndDrag. DrawIcon draws shapes for image indexes 1, 2 and 3 and one more for every
// other index; the image list is only checked for presence.
void DrawIcon(afx::draw::Canvas& canvas, int x, int y, int index)
{
    using afx::draw::Color;
    const Color folder = 0xE8B84A;
    const Color edge = 0x9A7420;
    switch (index) {
    case 1:  // open folder
        canvas.Fill({x + 1, y + 3, x + 7, y + 5}, folder);
        canvas.Fill({x + 1, y + 5, x + 15, y + 13}, 0xF4D27A);
        canvas.Frame({x + 1, y + 5, x + 15, y + 13}, edge);
        break;
    case 2:  // volume
        canvas.Fill({x + 1, y + 5, x + 15, y + 12}, 0xB8BEC8);
        canvas.Frame({x + 1, y + 5, x + 15, y + 12}, 0x5A6070);
        canvas.Fill({x + 11, y + 8, x + 13, y + 10}, 0x30C040);
        break;
    case 3:  // virtual folder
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

// The row under a client point, with whether the point is on its box.
Node* RowAt(Tree& tree, int x, int y, bool* onButton)
{
    const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
    // Division truncates toward zero, so a y just above the top would still land on topRow; the y
    // < 0 test keeps that out.
    const int row = tree.topRow + y / RowHeight();
    if (y < 0 || row < 0 || row >= static_cast<int>(rows.size()))
        return nullptr;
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
    if (!bar.shown || x < bar.left)
        return false;
    const int page = std::max(1, VisibleRowCount(hwnd) - 1);
    if (y < bar.thumbTop) {
        // topRow may go out of range here, and ClampTop bounds it below.
        tree.topRow -= page;
    } else if (y >= bar.thumbBottom) {
        tree.topRow += page;
    } else {
        tree.dragging = true;
        // Keeping the grab offset stops the thumb from jumping so that its top meets the pointer.
        tree.dragGrab = y - bar.thumbTop;
        // Capture keeps the moves coming while the pointer is outside the window.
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
    if (!bar.shown)
        return;
    const int travel = bar.height - (bar.thumbBottom - bar.thumbTop);
    const int most = total - VisibleRowCount(hwnd);
    if (travel <= 0 || most <= 0)
        return;
    // The long long keeps offset * most from overflowing int.
    const long long offset = std::clamp(y - tree.dragGrab, 0, travel);
    // The scroll position is rounded to the nearest row: travel 100, most 40, offset 50 gives
    // (2000 + 50) / 100 = 20.
    const int top = static_cast<int>((offset * most + travel / 2) / travel);
    if (top == tree.topRow)
        return;
    tree.topRow = top;
    ClampTop(hwnd, tree);
    InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace

void Paint(HWND hwnd, Tree& tree)
{
    PAINTSTRUCT ps{};
    // BeginPaint and EndPaint only validate the update region; the drawing goes through Canvas
    // afterwards.
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    afx::draw::Canvas canvas(hwnd);
    if (!canvas.Usable())
        return;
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
    // The extra row lets a partly visible row at the bottom be drawn.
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
            if ((node->state & TVIS_EXPANDED) == 0)
                canvas.Line(bx + 4, by + 2, bx + 4, by + 6, 0x202020);
        }
        const int iconX = x + kIndent - 2;
        const bool selected = node == tree.caret;
        if (tree.imageList != nullptr)
            DrawIcon(canvas, iconX, y + (height - kIconSize) / 2, selected ? node->selectedImage : node->image);
        const int textX = iconX + (tree.imageList != nullptr ? kIconSize + 4 : 0);
        // Text that would start at or past the bar is skipped.
        if (textX >= right)
            continue;
        if (selected) {
            const int textWidth = afx::draw::TextWidth(node->text);
            // The highlight is clipped at the bar's edge, and it is grey when the control lacks
            // focus.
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

void EndDrag(HWND hwnd, Tree& tree)
{
    if (!tree.dragging)
        return;
    tree.dragging = false;
    // Capture is released only when this window still holds it.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void OnLeftButton(HWND hwnd, UINT message, LPARAM lParam)
{
    // Focus is taken first, so a click even on empty space focuses the control.
    SetFocus(hwnd);
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr)
        return;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    // The scroll bar scrolls; it never selects.
    if (PressScrollBar(hwnd, *tree, x, y))
        return;
    bool onButton = false;
    Node* node = RowAt(*tree, x, y, &onButton);
    if (node == nullptr)
        return;
    const HTREEITEM item = HandleOf(node);
    // A click on the box toggles the item without selecting it.
    if (onButton) {
        Expand(hwnd, item, TVE_TOGGLE, true);
        return;
    }
    Select(hwnd, item, TVC_BYMOUSE);
    // A double click selects and then toggles the item.
    if (message == WM_LBUTTONDBLCLK)
        Expand(hwnd, item, TVE_TOGGLE, true);
}

void OnMouseMove(HWND hwnd, Tree& tree, WPARAM wParam, LPARAM lParam)
{
    // A drag whose release went elsewhere ends at the next move.
    if (tree.dragging && (wParam & MK_LBUTTON) == 0)
        EndDrag(hwnd, tree);
    if (tree.dragging)
        DragThumb(hwnd, tree, GET_Y_LPARAM(lParam));
}

void OnRightButton(HWND hwnd)
{
    // NM_RCLICK carries the header alone.
    NMHDR header{hwnd, static_cast<UINT_PTR>(GetWindowLongPtrW(hwnd, GWLP_ID)), NM_RCLICK};
    const HWND parent = GetParent(hwnd);
    if (parent != 0)
        SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void OnWheel(HWND hwnd, Tree& tree, WPARAM wParam)
{
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // The integer division makes each full notch scroll 3 rows, toward the top for a positive
    // delta; a delta under WHEEL_DELTA scrolls nothing.
    tree.topRow -= delta / WHEEL_DELTA * 3;
    ClampTop(hwnd, tree);
    InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace afx::treeview
