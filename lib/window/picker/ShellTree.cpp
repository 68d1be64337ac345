/*
 * Shell-namespace tree control for the folder picker. Each item's lParam points to a ShellItemData
 * record from the shell allocator, kept in m_records, which holds a referenced parent folder plus
 * the item's relative and absolute lists; FreeItemData releases all of them at once on refill or
 * destruction. Expanding an item lists its child folders and inserts them sorted by the shell.
 * Items the shell marks slow are read on a detached thread instead, and the results travel through
 * a global table of numbered FolderRead entries back to the tree's thread as kFolderReadDone.
 * Whoever takes an entry out of that table frees it, so the tree and a reader may finish in either
 * order.
 */
#include "lib/window/picker/ShellTree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

BEGIN_MESSAGE_MAP(CShellTree, CTreeCtrl)
    ON_MESSAGE(CShellTree::kFolderReadDone, &CShellTree::OnFolderReadDone)
END_MESSAGE_MAP()

namespace {

// The item's record, nullptr for none.
ShellItemData* DataOf(const CTreeCtrl& tree, HTREEITEM item)
{
    // Items are given their records in InsertListed; an lParam of 0 reads as nullptr.
    return reinterpret_cast<ShellItemData*>(tree.GetItemData(item));
}

void FreeListed(std::vector<CShellTree::ListedFolder>* listed)
{
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    // Relative lists already moved into records were set to nullptr, and freeing nullptr through
    // IMalloc has no effect.
    for (CShellTree::ListedFolder& folder : *listed)
        heap->Free(folder.relative);
    listed->clear();
}

// A background read: what it reads, for which item of which tree, and what
// it found. The reads live in a table by number; whoever takes one out (the
// tree on the message, the tree going, the reader whose message could not
// be posted) frees it. A number that is not in the table is ignored.
struct FolderRead {
    HTREEITEM item = nullptr;
    // Compared with the item's current record when the result arrives, so an item that was
    // refilled meanwhile does not receive another item's children.
    const ShellItemData* data = nullptr;  // the item's record when asked
    // Lets the message handler tell the reader's own message from one that arrives before the
    // results are stored.
    bool done = false;                    // the reader has finished
    bool ok = false;
    IShellFolder* folder = nullptr;  // one reference
    std::vector<CShellTree::ListedFolder> listed;

    ~FolderRead()
    {
        FreeListed(&listed);
        if (folder != nullptr)
            folder->Release();
    }
};

std::mutex g_readsLock;
uint64_t g_nextRead = 1;
std::map<uint64_t, std::unique_ptr<FolderRead>>& Reads()
{
    // The table is allocated once and never deleted, so it stays usable for a reader that finishes
    // late.
    static auto* reads = new std::map<uint64_t, std::unique_ptr<FolderRead>>();
    return *reads;
}

std::unique_ptr<FolderRead> TakeRead(uint64_t number)
{
    // Removal under the lock hands over ownership: at most one caller receives the entry, and
    // every later caller gets nullptr.
    std::lock_guard lock(g_readsLock);
    auto it = Reads().find(number);
    if (it == Reads().end())
        return nullptr;
    std::unique_ptr<FolderRead> read = std::move(it->second);
    Reads().erase(it);
    return read;
}

}  // namespace

CShellTree::~CShellTree()
{
    // Reads still under way find their numbers gone and clean up after
    // themselves.
    for (uint64_t number : m_reads)
        TakeRead(number);
    FreeItemData();
}

void CShellTree::FreeItemData()
{
    IMalloc* heap = nullptr;
    SHGetMalloc(&heap);
    // Each record holds one folder reference, taken in InsertListed, and two lists from the shell
    // allocator, all released here; the tree items only point at these records.
    for (ShellItemData* data : m_records) {
        if (data->parentFolder != nullptr)
            data->parentFolder->Release();
        if (heap != nullptr) {
            heap->Free(data->relativeIdList);
            heap->Free(data->absoluteIdList);
            heap->Free(data);
        }
    }
    // Clearing the list keeps a later call, such as the destructor's after a refill, from freeing
    // anything twice.
    m_records.clear();
    if (heap != nullptr)
        heap->Release();
}

void CShellTree::AttachSystemImageList()
{
    SHFILEINFOW info{};
    // Asking for the system icon index of a path returns the shared system small-icon list, the
    // list that GetIconIndex's indices refer to.
    const auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (list != nullptr)
        SetImageList(list, TVSIL_NORMAL);
}

void CShellTree::FillFromDesktop()
{
    IShellFolder* desktop = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop != nullptr) {
        // Items are deleted before their records are freed, so no item is left pointing at a freed
        // record.
        DeleteAllItems();
        FreeItemData();
        // With no absolute list for the desktop, each child's absolute list is a copy of its
        // relative list.
        InsertChildFolders(desktop, nullptr, TVI_ROOT);
        desktop->Release();
    }
    // When the desktop cannot be opened, the old items stay, and the first of them is expanded and
    // selected.
    const HTREEITEM first = GetRootItem();
    Expand(first, TVE_EXPAND);
    SelectItem(first);
}

bool CShellTree::ListChildFolders(IShellFolder* folder, HWND owner, std::vector<ListedFolder>* listed)
{
    IMalloc* heap = nullptr;
    if (FAILED(SHGetMalloc(&heap)) || heap == nullptr)
        return false;
    IEnumIDList* items = nullptr;
    // Non-folders are enumerated as well, and the SFGAO_FOLDER attribute below decides what is
    // kept.
    if (FAILED(folder->EnumObjects(owner, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items)) || items == nullptr) {
        heap->Release();
        return false;
    }
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK) {
        // The attributes argument is in-out: the bits set here are the ones being asked about.
        ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
        LPCITEMIDLIST one = item;
        const bool known = SUCCEEDED(folder->GetAttributesOf(1, &one, &attributes));
        // Items whose attributes cannot be read, and items that are not folders, are freed and
        // skipped.
        if (!known || (attributes & SFGAO_FOLDER) == 0) {
            heap->Free(item);
            continue;
        }
        std::u16string name;
        if (!GetDisplayName(folder, item, SHGDN_NORMAL, &name)) {
            heap->Free(item);
            // A failed name ends the listing; the entries gathered so far are kept, and the call
            // still returns true.
            break;
        }
        // The entry now owns item until InsertListed moves it into a record or FreeListed frees
        // it.
        listed->push_back({item, std::move(name), (attributes & SFGAO_HASSUBFOLDER) != 0});
    }
    items->Release();
    heap->Release();
    return true;
}

void CShellTree::InsertListed(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent,
                              std::vector<ListedFolder>* listed)
{
    IMalloc* heap = nullptr;
    if (FAILED(SHGetMalloc(&heap)) || heap == nullptr)
        return;
    // Each item goes after the one inserted before it; the tree finds that
    // place without a search.
    HTREEITEM previous = TVI_LAST;
    size_t inserted = 0;
    for (ListedFolder& child : *listed) {
        // Records come from the shell allocator, so FreeItemData can free them together with their
        // lists.
        auto* data = static_cast<ShellItemData*>(heap->Alloc(sizeof(ShellItemData)));
        if (data == nullptr)
            break;
        // When the join fails, the item is still inserted, only without icons.
        LPITEMIDLIST itemAbsolute = ConcatIdLists(absolute, child.relative);
        *data = ShellItemData{folder, child.relative, itemAbsolute};
        // The relative list now belongs to the record; nulling it keeps FreeListed from freeing
        // it.
        child.relative = nullptr;
        // The record's own folder reference is released in FreeItemData.
        folder->AddRef();
        // The record is tracked even if InsertItem fails, so it is freed with the rest.
        m_records.push_back(data);
        TVINSERTSTRUCTW insert{};
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        if (child.hasSubfolders) {
            // cChildren 1 shows an expand button without listing the grandchildren; the button is
            // removed later if expansion finds none.
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }
        insert.item.pszText = child.name.data();
        insert.item.lParam = reinterpret_cast<LPARAM>(data);
        if (itemAbsolute != nullptr) {
            insert.item.iImage = GetIconIndex(itemAbsolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
            insert.item.iSelectedImage =
                GetIconIndex(itemAbsolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
        }
        insert.hParent = parent;
        insert.hInsertAfter = previous;
        const HTREEITEM item = InsertItem(&insert);
        if (item != nullptr) {
            // Items are inserted in listing order; sorting by the folder happens once, at the end.
            previous = item;
            ++inserted;
        }
    }
    FreeListed(listed);
    heap->Release();
    // Root lists are neither sorted nor stripped of indicators; an item whose expansion inserted
    // nothing loses its expand button.
    if (parent != TVI_ROOT && parent != nullptr) {
        if (inserted == 0)
            SetChildIndicator(parent, 0);
        SortChildren(parent);
    }
}

void CShellTree::InsertChildFolders(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent)
{
    // The dialog serves as the owner window for the enumeration; the owner is 0 when there is no
    // parent.
    CWnd* ownerWindow = GetParent();
    const HWND owner = ownerWindow != nullptr ? ownerWindow->GetSafeHwnd() : 0;
    std::vector<ListedFolder> listed;
    // The result is ignored: a failed listing leaves listed empty, and InsertListed then clears
    // the parent's indicator.
    ListChildFolders(folder, owner, &listed);
    InsertListed(folder, absolute, parent, &listed);
}

void CShellTree::SetChildIndicator(HTREEITEM item, int children)
{
    TVITEMW indicator{};
    indicator.mask = TVIF_CHILDREN;
    indicator.hItem = item;
    indicator.cChildren = children;
    SetItem(&indicator);
}

bool CShellTree::IsSlow(const ShellItemData* data)
{
    // Without a parent folder or a relative list, the item counts as fast and is expanded on the
    // calling thread.
    if (data == nullptr || data->parentFolder == nullptr || data->relativeIdList == nullptr)
        return false;
    ULONG attributes = SFGAO_ISSLOW;
    LPCITEMIDLIST one = data->relativeIdList;
    return SUCCEEDED(data->parentFolder->GetAttributesOf(1, &one, &attributes)) && (attributes & SFGAO_ISSLOW) != 0;
}

// Checks only this tree's read numbers; an entry that has already been taken out no longer counts.
bool CShellTree::IsReading(HTREEITEM item) const
{
    std::lock_guard lock(g_readsLock);
    for (uint64_t number : m_reads) {
        auto it = Reads().find(number);
        if (it != Reads().end() && it->second->item == item)
            return true;
    }
    return false;
}

void CShellTree::StartRead(HTREEITEM item, const ShellItemData* data)
{
    // The reader works from its own copy of the item's absolute list.
    LPITEMIDLIST absolute = ConcatIdLists(nullptr, data->absoluteIdList);
    // The reader frees this copy itself, so the item's record may be freed while the read runs.
    if (absolute == nullptr)
        return;
    uint64_t number = 0;
    {
        std::lock_guard lock(g_readsLock);
        // Numbers only grow, so a number still waiting in m_reads or in a posted message is never
        // given to another read.
        number = g_nextRead++;
        auto read = std::make_unique<FolderRead>();
        read->item = item;
        // Kept only for comparison; the reader never touches it.
        read->data = data;
        Reads().emplace(number, std::move(read));
    }
    m_reads.push_back(number);
    // Only the window handle crosses to the thread, never this object, so the tree may be
    // destroyed while the read runs.
    const HWND tree = m_hWnd;
    std::thread([number, absolute, tree] {
        IShellFolder* desktop = nullptr;
        IShellFolder* folder = nullptr;
        std::vector<ListedFolder> listed;
        bool ok = false;
        if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop != nullptr) {
            if (SUCCEEDED(
                    desktop->BindToObject(absolute, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) &&
                folder != nullptr) {
                // The listing runs with no owner window.
                ok = ListChildFolders(folder, 0, &listed);
            }
            desktop->Release();
        }
        IMalloc* heap = nullptr;
        SHGetMalloc(&heap);
        // The reader's copy of the absolute list is freed whether or not the bind succeeded.
        heap->Free(absolute);
        {
            std::lock_guard lock(g_readsLock);
            auto it = Reads().find(number);
            // If the entry is found, the results and the folder reference move into it, and folder
            // is nulled so the reference survives; if it is gone, the tree has dropped the read
            // and everything is released below.
            if (it != Reads().end()) {
                it->second->done = true;
                it->second->ok = ok;
                it->second->folder = folder;
                it->second->listed = std::move(listed);
                folder = nullptr;
            }
        }
        // An abandoned read: what was found goes here.
        FreeListed(&listed);
        if (folder != nullptr)
            folder->Release();
        // If posting fails, for example because the window is gone, the reader takes out its own
        // entry, which frees it.
        if (!PostMessageW(tree, kFolderReadDone, static_cast<WPARAM>(number), 0))
            TakeRead(number);
    }).detach();
}

LRESULT CShellTree::OnFolderReadDone(WPARAM wParam, LPARAM)
{
    const auto number = static_cast<uint64_t>(wParam);
    // Only this tree's own reads; a number from anywhere else is ignored.
    const auto mine = std::find(m_reads.begin(), m_reads.end(), number);
    if (mine == m_reads.end())
        return 0;
    {
        // Still under way: the message did not come from the reader.
        std::lock_guard lock(g_readsLock);
        auto it = Reads().find(number);
        if (it != Reads().end() && !it->second->done)
            return 0;
    }
    // Taking the entry out here frees it on every return below, and erasing the number lets
    // IsReading allow a later expansion.
    std::unique_ptr<FolderRead> read = TakeRead(number);
    m_reads.erase(mine);
    if (read == nullptr)
        return 0;
    // The item may have gone, or been refilled, meanwhile.
    const ShellItemData* data = DataOf(*this, read->item);
    if (data == nullptr || data != read->data)
        return 0;
    // A failed read removes the expand button, just as a failed bind does in ExpandItem.
    if (!read->ok || read->folder == nullptr) {
        SetChildIndicator(read->item, 0);
        return 0;
    }
    // Each new record takes its own folder reference; the entry's reference is released when read
    // goes out of scope.
    InsertListed(read->folder, data->absoluteIdList, read->item, &read->listed);
    return 0;
}

// The same two lookups as InsertListed: the closed icon, and the open icon for the selected state.
void CShellTree::SetItemIcons(LPCITEMIDLIST absolute, HTREEITEM item)
{
    TVITEMW icons{};
    icons.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    icons.hItem = item;
    icons.iImage = GetIconIndex(absolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    icons.iSelectedImage = GetIconIndex(absolute, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    SetItem(&icons);
}

IShellFolder* CShellTree::BindItemFolder(const ShellItemData* data)
{
    if (data == nullptr || data->parentFolder == nullptr || data->relativeIdList == nullptr)
        return nullptr;
    IShellFolder* folder = nullptr;
    // On success the caller owns the new reference and must release it.
    if (FAILED(data->parentFolder->BindToObject(
            data->relativeIdList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))))
        return nullptr;
    return folder;
}

void CShellTree::SortChildren(HTREEITEM item)
{
    // CompareItems receives each child's lParam, that is, its record.
    TVSORTCB sort{item, &CShellTree::CompareItems, 0};
    SortChildrenCB(&sort);
}

void CShellTree::ExpandItem(NMTREEVIEWW* info, LRESULT* result)
{
    if (result != nullptr)
        *result = 0;
    if (info == nullptr || info->action != TVE_EXPAND)
        return;
    const HTREEITEM item = info->itemNew.hItem;
    // An item is filled only once: TVIS_EXPANDEDONCE marks an item already filled, here or by
    // QuerySelectedFolder, and a read still under way blocks a second read.
    if ((GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0 || IsReading(item))
        return;
    const ShellItemData* data = DataOf(*this, item);
    if (data == nullptr)
        return;
    // A slow item expands at once with no children shown; they appear when the read's message
    // arrives.
    if (IsSlow(data)) {
        StartRead(item, data);
        return;
    }
    if (IShellFolder* folder = BindItemFolder(data)) {
        InsertChildFolders(folder, data->absoluteIdList, item);
        folder->Release();
    } else {
        // A folder that cannot be bound loses its expand button.
        SetChildIndicator(item, 0);
    }
}

BOOL CShellTree::QuerySelectedFolder(NMTREEVIEWW* info, LRESULT* result, CString* path)
{
    if (result != nullptr)
        *result = 0;
    const HTREEITEM item = GetSelectedItem();
    if (item == nullptr)
        return FALSE;
    const ShellItemData* data = DataOf(*this, item);
    if (data == nullptr || data->parentFolder == nullptr)
        return FALSE;
    // In-out attributes: only the file-system and slow bits are asked about.
    ULONG attributes = SFGAO_FILESYSTEM | SFGAO_ISSLOW;
    LPCITEMIDLIST one = data->relativeIdList;
    if (FAILED(data->parentFolder->GetAttributesOf(1, &one, &attributes)))
        return FALSE;
    const auto pathOf = [&] {
        std::u16string found;
        // Items outside the file system yield no path, so OK stays disabled for them.
        if ((attributes & SFGAO_FILESYSTEM) == 0 || !SHGetPathFromIDListW(data->absoluteIdList, &found) ||
            path == nullptr)
            return FALSE;
        *path = found;
        return TRUE;
    };
    // A slow item is left alone until it is expanded.
    if ((attributes & SFGAO_ISSLOW) != 0)
        return pathOf();
    IShellFolder* folder = BindItemFolder(data);
    if (folder == nullptr)
        return FALSE;
    const BOOL answer = pathOf();
    // Children are filled in on selection only when the notification reports an indicator and the
    // item was never filled; setting TVIS_EXPANDEDONCE afterwards keeps ExpandItem from listing
    // them again.
    const bool indicator = info != nullptr && info->itemNew.cChildren == 1;
    if (indicator && (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) == 0) {
        InsertChildFolders(folder, data->absoluteIdList, item);
        TVITEMW state{};
        state.mask = TVIF_STATE;
        state.hItem = item;
        state.state = TVIS_EXPANDEDONCE;
        state.stateMask = TVIS_EXPANDEDONCE;
        SetItem(&state);
    }
    folder->Release();
    return answer;
}

int CShellTree::CompareItems(LPARAM first, LPARAM second, LPARAM)
{
    const auto* a = reinterpret_cast<const ShellItemData*>(first);
    const auto* b = reinterpret_cast<const ShellItemData*>(second);
    // Missing records compare as equal, leaving those items where they are.
    if (a == nullptr || b == nullptr || a->parentFolder == nullptr)
        return 0;
    const HRESULT hr = a->parentFolder->CompareIDs(0, a->relativeIdList, b->relativeIdList);
    if (FAILED(hr))
        return 0;
    // CompareIDs returns its signed result in the low 16 bits of the HRESULT; casting through
    // USHORT to SHORT restores the sign. Example: 0x0000FFFF gives -1.
    return static_cast<SHORT>(static_cast<USHORT>(hr & 0xFFFF));
}
