/*
 * Fills a tree control with the shell namespace below the desktop, showing folders only, with
 * small system icons. Each item's lParam points at a ShellItemData record allocated through the
 * shell's IMalloc and listed in m_records; the record holds an AddRef'd parent folder plus
 * relative and absolute id lists, and FreeItemData releases every record at once. Children are
 * inserted lazily: an item with subfolders shows an expand button, and ExpandItem or
 * QuerySelectedFolder enumerate it the first time, guarded by TVIS_EXPANDEDONCE. Siblings are
 * ordered by their parent folder's CompareIDs.
 */
#include "lib/window/ShellTree.h"

namespace {

// The item's record, nullptr for none.
ShellItemData* DataOf(const CTreeCtrl& tree, HTREEITEM item)
{
    // Item data is the lParam set at insertion, here the record pointer.
    return reinterpret_cast<ShellItemData*>(tree.GetItemData(item));
}

}  // namespace

CShellTree::~CShellTree() { FreeItemData(); }

// Releases each record's parent folder and frees its id lists and the record through the shell
// allocator they came from; tree items that still point at records must be deleted before this
// runs.
void CShellTree::FreeItemData()
{
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    for (ShellItemData* data : m_records) {
        if (data->parentFolder != nullptr) data->parentFolder->Release();
        if (heap != nullptr) {
            heap->Free(data->relativeIdList);
            heap->Free(data->absoluteIdList);
            heap->Free(data);
        }
    }
    m_records.clear();
    if (heap != nullptr) heap->Release();
}

// Asking SHGetFileInfoW for a system icon index also returns the system image list handle; the
// drive path only serves that query, and the indices from GetIconIndex refer to this list.
void CShellTree::AttachSystemImageList()
{
    SHFILEINFOW info{};
    const auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (list != nullptr) SetImageList(list, TVSIL_NORMAL);
}

void CShellTree::FillFromDesktop()
{
    IShellFolder* desktop = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop != nullptr) {
        // Items go before the records they point at are freed.
        DeleteAllItems();
        FreeItemData();
        InsertChildFolders(desktop, nullptr, TVI_ROOT);
        desktop->Release();
    }
    // The first root item is then expanded and selected.
    const HTREEITEM first = GetRootItem();
    Expand(first, TVE_EXPAND);
    SelectItem(first);
}

void CShellTree::InsertChildFolders(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent)
{
    CWnd* ownerWindow = GetParent();
    const HWND owner = ownerWindow != nullptr ? ownerWindow->GetSafeHwnd() : 0;
    IMalloc* heap = nullptr;
    if (FAILED(SHGetMalloc(&heap)) || heap == nullptr) return;
    IEnumIDList* items = nullptr;
    // Both folders and non-folders are enumerated; the attribute check below keeps folders only.
    if (FAILED(folder->EnumObjects(owner, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items)) || items == nullptr) {
        heap->Release();
        return;
    }
    HTREEITEM previous = TVI_LAST;
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK) {
        // attributes is in and out: it names the bits asked for and comes back with those that
        // hold.
        ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
        LPCITEMIDLIST one = item;
        const bool known = SUCCEEDED(folder->GetAttributesOf(1, &one, &attributes));
        if (!known || (attributes & SFGAO_FOLDER) == 0) {
            heap->Free(item);
            continue;
        }
        TVINSERTSTRUCTW insert{};
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        // An expand button without children yet: they are enumerated when the item is first
        // expanded.
        if ((attributes & SFGAO_HASSUBFOLDER) != 0) {
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }
        auto* data = static_cast<ShellItemData*>(heap->Alloc(sizeof(ShellItemData)));
        std::u16string name;
        // A failed allocation or display name ends the whole enumeration, keeping the items
        // inserted so far.
        if (data == nullptr || !GetDisplayName(folder, item, SHGDN_NORMAL, &name)) {
            heap->Free(data);
            heap->Free(item);
            break;
        }
        LPITEMIDLIST itemAbsolute = ConcatIdLists(absolute, item);
        *data = ShellItemData{folder, CopyItemId(heap, item), itemAbsolute};
        // Balances the Release in FreeItemData; the record keeps the folder for later binding and
        // comparing.
        folder->AddRef();
        m_records.push_back(data);
        // The tree control copies the text, so the local string may go after insertion.
        insert.item.pszText = name.data();
        insert.item.lParam = reinterpret_cast<LPARAM>(data);
        if (itemAbsolute != nullptr) {
            insert.item.iImage = GetIconIndex(itemAbsolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
            insert.item.iSelectedImage =
                GetIconIndex(itemAbsolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
        }
        insert.hParent = parent;
        // Inserting after the previous sibling keeps enumeration order until SortChildren
        // reorders.
        insert.hInsertAfter = previous;
        const HTREEITEM inserted = InsertItem(&insert);
        if (inserted != nullptr) previous = inserted;
        // The record holds what CopyItemId returned, so the enumerated id is freed here.
        heap->Free(item);
    }
    items->Release();
    heap->Release();
}

// Refreshes an existing item's closed and open icons from its absolute id list.
void CShellTree::SetItemIcons(LPCITEMIDLIST absolute, HTREEITEM item)
{
    TVITEMW icons{};
    icons.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    icons.hItem = item;
    icons.iImage = GetIconIndex(absolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    icons.iSelectedImage = GetIconIndex(absolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    SetItem(&icons);
}

// Returns a new reference the caller must Release, or nullptr when the record is incomplete or
// binding fails.
IShellFolder* CShellTree::BindItemFolder(const ShellItemData* data)
{
    if (data == nullptr || data->parentFolder == nullptr || data->relativeIdList == nullptr) return nullptr;
    IShellFolder* folder = nullptr;
    if (FAILED(data->parentFolder->BindToObject(data->relativeIdList, nullptr, IID_IShellFolder,
                                                reinterpret_cast<void**>(&folder))))
        return nullptr;
    return folder;
}

void CShellTree::SortChildren(HTREEITEM item)
{
    // The parent whose children are sorted, the callback, and 0 passed to the callback as its
    // third argument.
    TVSORTCB sort{item, &CShellTree::CompareItems, 0};
    SortChildrenCB(&sort);
}

// Result 0 lets the expansion go on; children are inserted only before TVIS_EXPANDEDONCE is set,
// so expanding again adds no duplicates.
void CShellTree::ExpandItem(NMTREEVIEWW* info, LRESULT* result)
{
    if (result != nullptr) *result = 0;
    if (info == nullptr) return;
    const HTREEITEM item = info->itemNew.hItem;
    if ((GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0) return;
    const ShellItemData* data = DataOf(*this, item);
    if (IShellFolder* folder = BindItemFolder(data)) {
        InsertChildFolders(folder, data->absoluteIdList, item);
        folder->Release();
    }
    SortChildren(item);
}

// Writes the selected item's path into path and returns TRUE only for a file-system item with a
// non-null path. It also loads the children of an item showing an expand button that was never
// expanded, then marks it TVIS_EXPANDEDONCE so ExpandItem will not insert them again.
BOOL CShellTree::QuerySelectedFolder(NMTREEVIEWW* info, LRESULT* result, CString* path)
{
    if (result != nullptr) *result = 0;
    const HTREEITEM item = GetSelectedItem();
    if (item == nullptr) return FALSE;
    BOOL answer = FALSE;
    const ShellItemData* data = DataOf(*this, item);
    if (IShellFolder* folder = BindItemFolder(data)) {
        ULONG attributes = SFGAO_FILESYSTEM;
        LPCITEMIDLIST one = data->relativeIdList;
        std::u16string found;
        if (SUCCEEDED(data->parentFolder->GetAttributesOf(1, &one, &attributes)) &&
            (attributes & SFGAO_FILESYSTEM) != 0 && SHGetPathFromIDListW(data->absoluteIdList, &found) &&
            path != nullptr) {
            *path = found;
            answer = TRUE;
        }
        const bool indicator = info != nullptr && info->itemNew.cChildren == 1;
        if (indicator && (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) == 0) {
            InsertChildFolders(folder, data->absoluteIdList, item);
            SortChildren(item);
            TVITEMW state{};
            state.mask = TVIF_STATE;
            state.hItem = item;
            state.state = GetItemState(item, 0xFFFFFFFFu) | TVIS_EXPANDEDONCE;
            state.stateMask = state.state | TVIS_EXPANDEDONCE;
            SetItem(&state);
        }
        folder->Release();
    }
    return answer;
}

// Siblings share one parent folder, so a's parent compares both. CompareIDs returns the order in
// the HRESULT's low 16 bits as a signed short: 0xFFFF becomes -1 (first sorts before second),
// 0x0001 becomes 1; missing records or a failure compare as equal.
int CShellTree::CompareItems(LPARAM first, LPARAM second, LPARAM)
{
    const auto* a = reinterpret_cast<const ShellItemData*>(first);
    const auto* b = reinterpret_cast<const ShellItemData*>(second);
    if (a == nullptr || b == nullptr || a->parentFolder == nullptr) return 0;
    const HRESULT hr = a->parentFolder->CompareIDs(0, a->relativeIdList, b->relativeIdList);
    if (FAILED(hr)) return 0;
    return static_cast<SHORT>(static_cast<USHORT>(hr & 0xFFFF));
}
