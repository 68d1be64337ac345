// CTreeCtrl: the tree-view control's operations as its messages.
#include "platform/afx/AfxTreeView.h"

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
    // TVGN_CARET makes this change the selection itself, which is then reported to the parent as
    // TVN_SELCHANGEDW.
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
        // An item that cannot be read gives empty text, the same as an item with no text.
        if (!GetItem(&query))
            return u"";
        const size_t length = std::char_traits<char16_t>::length(buffer.c_str());
        // Above 2^24 units the loop stops and returns what it has, even if that is cut off.
        if (length + 1 < capacity || capacity > (1u << 24))
            return buffer.substr(0, length);
    }
}

LPARAM CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEMW query{};
    query.mask = TVIF_PARAM;
    query.hItem = item;
    // 0 both on failure and for an item whose value is 0.
    return GetItem(&query) ? query.lParam : 0;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const
{
    TVITEMW query{};
    query.mask = TVIF_STATE;
    query.hItem = item;
    query.stateMask = stateMask;
    // Only the bits named in stateMask are asked for; 0 when the item cannot be read.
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
