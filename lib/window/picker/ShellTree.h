// CShellTree: the folder picker's tree control, filled from the shell
// namespace: the desktop's folders at the top level, each item's subfolders
// added on its first expansion (or first selection, for an item that shows
// the expand box) and then sorted.
//
// A slow item (SFGAO_ISSLOW: a volume, or a folder on one) is read only when
// it is expanded, and then on a thread of its own, so that a hung volume
// stops neither painting nor keys: the item opens at once with its box, its
// children come when the read is done (posted to the tree as
// kFolderReadDone), and the box goes when the read failed or found nothing.
// A folder that gives no subfolders loses its box in any case.
//
// Every item carries a record of its parent folder (a reference is held),
// its own id list relative to that folder and its absolute id list. The tree
// owns the records and frees them when it is refilled or destroyed.
#pragma once

#include "lib/window/picker/ShellPidl.h"
#include "platform/afx/AfxString.h"
#include "platform/afx/AfxTreeView.h"

#include <cstdint>
#include <vector>

// The record behind an item's value.
struct ShellItemData {
    IShellFolder* parentFolder;
    LPITEMIDLIST relativeIdList;
    LPITEMIDLIST absoluteIdList;
};

class CShellTree : public CTreeCtrl, public CShellPidl {
public:
    CShellTree() = default;
    ~CShellTree() override;

    // The small-icon system image list becomes the tree's image list, when
    // the shell gives one.
    void AttachSystemImageList();
    // Empties the tree, fills it with the desktop's folders, expands and
    // selects the first of them.
    void FillFromDesktop();
    // Adds the folder's subfolders under parent, in the shell's enumeration
    // order; absolute is the folder's absolute list (nullptr for the desktop).
    void InsertChildFolders(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent);
    // TVN_ITEMEXPANDINGW: the first expansion of an item fills and sorts its
    // children. *result := 0.
    void ExpandItem(NMTREEVIEWW* info, LRESULT* result);
    // TVN_SELCHANGEDW: TRUE with the path when the selection is a file-system
    // folder. An item with the expand box that was never expanded gets its
    // children here. *result := 0.
    BOOL QuerySelectedFolder(NMTREEVIEWW* info, LRESULT* result, CString* path);
    void SetItemIcons(LPCITEMIDLIST absolute, HTREEITEM item);
    // The sort order of two items of one parent: the parent folder's
    // CompareIDs, its result's low 16 bits signed; 0 when it failed.
    static int CompareItems(LPARAM first, LPARAM second, LPARAM unused);

    // wParam: the number of a background read of this tree.
    static constexpr UINT kFolderReadDone = WM_USER + 0x7E20;
    // Whether the item's children are being read in the background.
    bool IsReading(HTREEITEM item) const;

    // A folder's subfolders as the enumeration gave them.
    struct ListedFolder {
        LPITEMIDLIST relative;  // the shell's allocator
        std::u16string name;
        bool hasSubfolders;
    };

protected:
    LRESULT OnFolderReadDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The folder's subfolders; false when it could not be enumerated. Safe
    // on any thread.
    static bool ListChildFolders(IShellFolder* folder, HWND owner, std::vector<ListedFolder>* listed);
    // Inserts them under parent (taking their lists), then sorts; a parent
    // that got none loses its box.
    void InsertListed(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent,
                      std::vector<ListedFolder>* listed);
    void StartRead(HTREEITEM item, const ShellItemData* data);
    void SetChildIndicator(HTREEITEM item, int children);
    static bool IsSlow(const ShellItemData* data);
    // Binds the folder of an item's record; nullptr when it is no folder.
    static IShellFolder* BindItemFolder(const ShellItemData* data);
    void SortChildren(HTREEITEM item);
    void FreeItemData();

    std::vector<ShellItemData*> m_records;
    // The reads under way, by number.
    std::vector<uint64_t> m_reads;
};
