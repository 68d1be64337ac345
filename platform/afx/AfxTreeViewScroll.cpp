// The tree view's rows on screen: their height, how many fit, the scroll
// bar's track and thumb, and the top row that keeps a given row in view.
#include "platform/afx/AfxTreeViewInternal.h"

#include "platform/afx/AfxDraw.h"

#include <algorithm>

namespace afx::treeview {

// A row is as tall as the larger of a text line plus 4 and an icon plus 2.
int RowHeight() { return std::max(afx::draw::LineHeight() + 4, kIconSize + 2); }

int VisibleRowCount(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // Partial rows don't count, and the result is never below 1: a 50-pixel client area with
    // 18-pixel rows gives 2.
    return std::max(1, (client.bottom - client.top) / RowHeight());
}

ScrollBar ScrollBarOf(HWND hwnd, const Tree& tree, int total)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    ScrollBar bar;
    bar.left = client.right;
    bar.height = client.bottom;
    const int shown = VisibleRowCount(hwnd);
    // When every row fits, the bar stays hidden and bar.left stays at the client's right edge.
    if (total <= shown || client.bottom <= 0)
        return bar;
    bar.shown = true;
    bar.left = std::max(0, client.right - kScrollBarWidth);
    // The thumb is proportional to the rows shown: height 200, 10 of 40 rows shown gives 50, kept
    // between kMinThumb and the full height; long long keeps the product from overflowing.
    const int length =
        std::min(bar.height, std::max(kMinThumb, static_cast<int>(static_cast<long long>(bar.height) * shown / total)));
    const int travel = bar.height - length;
    const int most = total - shown;
    // With travel 150, 30 rows of scroll and topRow 15, the thumb top is at 75.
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

void ScrollToCaret(HWND hwnd, Tree& tree)
{
    if (tree.caret == nullptr)
        return;
    const int row = RowIndex(ShownRows(tree), tree.caret);
    if (row < 0)
        return;
    const int shown = VisibleRowCount(hwnd);
    if (row < tree.topRow)
        tree.topRow = row;
    // Scrolls only as far as needed: caret row 30, topRow 10 and 10 rows shown make topRow 21.
    if (row >= tree.topRow + shown)
        tree.topRow = row - shown + 1;
}

void ScrollChildrenIntoView(HWND hwnd, Tree& tree, const Node* node)
{
    const std::vector<std::pair<Node*, int>> rows = ShownRows(tree);
    const int row = RowIndex(rows, node);
    if (row < 0)
        return;
    int below = 0;
    const int depth = rows[static_cast<size_t>(row)].second;
    // The deeper rows directly after the node are its shown descendants.
    for (size_t i = static_cast<size_t>(row) + 1; i < rows.size() && rows[i].second > depth; ++i)
        ++below;
    const int shown = VisibleRowCount(hwnd);
    if (row + below >= tree.topRow + shown)
        tree.topRow = std::min(row, row + below - shown + 1);
    ClampTop(hwnd, tree);
}

}  // namespace afx::treeview
