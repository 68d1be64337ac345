// CShellPidl: operations on the shell's item identifier lists, the base of
// the folder picker's tree. Lists come from and go back to the shell's
// allocator (SHGetMalloc).
#pragma once

#include "platform/shell/Shell.h"

#include <string>

class CShellPidl {
public:
    CShellPidl() = default;
    virtual ~CShellPidl() = default;

    // The list after its first item.
    static LPITEMIDLIST NextItemId(LPCITEMIDLIST list);
    // The bytes of the list with its terminator; 0 for no list.
    static UINT GetIdListSize(LPCITEMIDLIST list);
    // A zero-filled block of the shell's allocator; nullptr when none.
    static LPITEMIDLIST AllocIdList(UINT bytes);
    // A new list: first without its terminator (nothing for nullptr), then
    // second with its terminator. nullptr when second is nullptr or no
    // memory is left.
    static LPITEMIDLIST ConcatIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second);
    // A copy from the allocator of the list's first item and the two bytes
    // after it (the terminator of a one-item list).
    static LPITEMIDLIST CopyItemId(IMalloc* allocator, LPCITEMIDLIST list);
    // The folder's name of the item, copied from whichever form the folder
    // returned it in (ANSI text is converted); FALSE when the folder failed.
    // The name is not cut at any length.
    static BOOL GetDisplayName(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags, std::u16string* name);
    // The item's absolute list: its parsing name parsed by the desktop;
    // nullptr when either step fails.
    static LPITEMIDLIST GetAbsoluteIdList(IShellFolder* folder, LPCITEMIDLIST item);
    // SHGetFileInfoW's icon index of a list (SHGFI_PIDL in flags) or a path.
    static int GetIconIndex(LPCITEMIDLIST listOrPath, UINT flags);
};
