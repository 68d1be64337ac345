// The tree view's keys: moving the selection among the shown rows, opening
// and closing items, and Enter and Escape for the parent dialog.
#include "platform/afx/AfxTreeViewInternal.h"

#include "platform/afx/AfxDialog.h"

#include <algorithm>

namespace afx::treeview {

namespace {

// Maps keys to moves of the selection over the rows ShownRows lists, to opening and closing, and
// to commands for the parent dialog. Moves go through Select with TVC_BYKEYBOARD, and Left and
// Right call Expand as a user action. SendCommandToDialog posts WM_COMMAND rather than sending it:
// IDCANCEL whenever a parent exists, and IDOK only when the parent has an enabled IDOK child.
void SendCommandToDialog(HWND hwnd, int id)
{
    const HWND parent = GetParent(hwnd);
    if (parent == 0)
        return;
    if (id == IDOK) {
        // Enter presses the default button only while it can be pressed.
        CWnd* dialog = CWnd::FromHandle(parent);
        CWnd* ok = dialog != nullptr ? dialog->GetDlgItem(IDOK) : nullptr;
        if (ok == nullptr || !ok->IsWindowEnabled())
            return;
    }
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

}  // namespace

void OnKey(HWND hwnd, UINT key)
{
    Tree* tree = TreeOf(hwnd);
    if (tree == nullptr)
        return;
    if (key == VK_RETURN)
        return SendCommandToDialog(hwnd, IDOK);
    if (key == VK_ESCAPE)
        return SendCommandToDialog(hwnd, IDCANCEL);
    const std::vector<std::pair<Node*, int>> rows = ShownRows(*tree);
    if (rows.empty())
        return;
    // at is -1 when there is no caret or its row is hidden; Down, Up and Home then go to row 0,
    // and Next to row page.
    const int at = RowIndex(rows, tree->caret);
    const int last = static_cast<int>(rows.size()) - 1;
    // A page keeps one row of overlap and is at least 1: with 10 visible rows, Next from row 3
    // goes to row 12, capped at the last row.
    const int page = std::max(1, VisibleRowCount(hwnd) - 1);
    int target = at;
    switch (key) {
    case VK_DOWN:
        target = at < 0 ? 0 : std::min(last, at + 1);
        break;
    case VK_UP:
        target = at < 0 ? 0 : std::max(0, at - 1);
        break;
    case VK_NEXT:
        target = std::min(last, std::max(0, at) + page);
        break;
    case VK_PRIOR:
        target = std::max(0, at - page);
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = last;
        break;
    case VK_RIGHT:
        // Right opens a closed item and steps into an open one. A closed item without a box fails
        // in Expand, and nothing moves.
        if (at >= 0) {
            Node* node = rows[static_cast<size_t>(at)].first;
            if ((node->state & TVIS_EXPANDED) == 0) {
                Expand(hwnd, HandleOf(node), TVE_EXPAND, true);
                return;
            }
            if (node->first != nullptr)
                Select(hwnd, HandleOf(node->first), TVC_BYKEYBOARD);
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
    // Skipping target == at spares a no-op selection.
    if (target >= 0 && target != at)
        Select(hwnd, HandleOf(rows[static_cast<size_t>(target)].first), TVC_BYKEYBOARD);
}

}  // namespace afx::treeview
