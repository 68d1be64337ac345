// The shell namespace as the folder picker sees it: a tree of folders rooted
// at a virtual desktop, each folder an object that enumerates its items,
// names them, tells their attributes, binds to its subfolders and compares
// two of its items. Items are named by item identifier lists
// (platform/win32/types/ShellIdList.h); lists and returned texts come from the
// shell's allocator. Everything here is synchronous and belongs to the
// calling thread.
//
// The objects are reference counted: whoever receives an object pointer owns
// one reference and gives it back with Release.
#pragma once

#include "platform/ole/OleTypes.h"
#include "platform/win32/types/Guid.h"
#include "platform/win32/types/ShellIdList.h"
#include "platform/win32/types/Types.h"

#include <string>

using REFIID = const GUID&;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// A success code carrying a 16-bit value, as CompareIDs reports its order.
constexpr HRESULT MAKE_HRESULT_SUCCESS(int value) { return static_cast<HRESULT>(static_cast<USHORT>(value)); }

// The interfaces BindToObject hands out.
extern const GUID IID_IShellFolder;

class IUnknownLike {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknownLike() = default;
};

// The shell's allocator: zero-filled blocks from the C heap.
class IMalloc : public IUnknownLike {
public:
    virtual void* Alloc(SIZE_T bytes) = 0;
    virtual void Free(void* block) = 0;
};
HRESULT SHGetMalloc(IMalloc** allocator);

// --- Display names -----------------------------------------------------------

constexpr UINT STRRET_WSTR = 0;    // pOleStr, from the shell's allocator
constexpr UINT STRRET_OFFSET = 1;  // ANSI text at uOffset bytes into the item's list
constexpr UINT STRRET_CSTR = 2;    // ANSI text in cStr
constexpr size_t kStrRetCStrSize = 260;

struct STRRET {
    UINT uType;
    union {
        LPWSTR pOleStr;
        UINT uOffset;
        char cStr[kStrRetCStrSize];
    };
};

constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

// --- Enumeration and attributes -------------------------------------------------

constexpr DWORD SHCONTF_FOLDERS = 0x0020;
constexpr DWORD SHCONTF_NONFOLDERS = 0x0040;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x0080;

// Reading the item may take long (a volume, or something on one).
constexpr ULONG SFGAO_ISSLOW = 0x00004000u;
constexpr ULONG SFGAO_FOLDER = 0x20000000u;
constexpr ULONG SFGAO_FILESYSTEM = 0x40000000u;
constexpr ULONG SFGAO_HASSUBFOLDER = 0x80000000u;

class IEnumIDList : public IUnknownLike {
public:
    // Up to count items (lists from the shell's allocator, the caller frees
    // them); S_OK when all were given, S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) = 0;
};

class IShellFolder : public IUnknownLike {
public:
    // The absolute list (from the desktop) or relative list (from this
    // folder) of a parsing name; *eaten and *attributes may be null.
    virtual HRESULT ParseDisplayName(HWND owner, void* bindContext, LPCWSTR name, ULONG* eaten, LPITEMIDLIST* list,
                                     ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) = 0;
    // The folder named by a list relative to this one.
    virtual HRESULT BindToObject(LPCITEMIDLIST list, void* bindContext, REFIID iid, void** folder) = 0;
    // A success code whose low 16 bits, signed, order the two items: below 0
    // when a comes first, 0 when they are the same.
    virtual HRESULT CompareIDs(LPARAM how, LPCITEMIDLIST a, LPCITEMIDLIST b) = 0;
    // *attributes holds the attributes asked for on entry and those of the
    // items that all have them on return.
    virtual HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* items, ULONG* attributes) = 0;
    virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST item, DWORD flags, STRRET* name) = 0;
};

// The root of the namespace; the caller releases it.
HRESULT SHGetDesktopFolder(IShellFolder** desktop);

// The file-system path of an absolute list; FALSE (path emptied) when the
// list names no file-system item. Paths are not cut at any length.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, std::u16string* path);

// --- Icons --------------------------------------------------------------------------

struct ImageListHandle__;
using HIMAGELIST = ImageListHandle__*;

constexpr UINT SHGFI_SMALLICON = 0x000001;
constexpr UINT SHGFI_OPENICON = 0x000002;
constexpr UINT SHGFI_PIDL = 0x000008;
constexpr UINT SHGFI_SYSICONINDEX = 0x004000;

struct SHFILEINFOW {
    void* hIcon;
    int iIcon;
    DWORD dwAttributes;
};

// The built-in small-icon image list: closed folder, open folder, volume,
// virtual folder.
enum ShellIcon : int { kIconFolder = 0, kIconFolderOpen = 1, kIconVolume = 2, kIconVirtual = 3, kIconCount = 4 };
HIMAGELIST ShellSystemImageList();

// With SHGFI_SYSICONINDEX: the system image list as the result and the
// item's icon in info->iIcon. With SHGFI_PIDL, path is an absolute item
// identifier list. 0 for an item that does not exist or a bad argument.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);
