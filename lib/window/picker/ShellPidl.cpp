/*
 * Static, stateless helpers for shell item identifier lists, which the folder picker's tree builds
 * on. Walking and measuring rest on each item's leading byte count. Lists that are built here are
 * allocated from the shell allocator, or from the caller's allocator for a single-item copy, and
 * the caller frees them there. Display names are read from any STRRET form into UTF-16, and an
 * item's absolute list is obtained by letting the desktop parse that item's parsing name.
 */
#include "lib/window/picker/ShellPidl.h"

#include "platform/win32/text/CodePage.h"

#include <cstring>

LPITEMIDLIST CShellPidl::NextItemId(LPCITEMIDLIST list)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    // Steps past the first item by its byte count, landing on the next item or on the list's
    // terminator.
    return reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE*>(p + win32::ItemIdByteCount(p)));
}

UINT CShellPidl::GetIdListSize(LPCITEMIDLIST list) { return static_cast<UINT>(win32::IdListByteCount(list)); }

LPITEMIDLIST CShellPidl::AllocIdList(UINT bytes)
{
    IMalloc* heap = nullptr;
    // Each call takes and releases its own reference to the shell allocator; the block must be
    // freed through that allocator.
    if (FAILED(SHGetMalloc(&heap)) || heap == nullptr)
        return nullptr;
    void* block = heap->Alloc(bytes);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    heap->Release();
    return static_cast<LPITEMIDLIST>(block);
}

LPITEMIDLIST CShellPidl::ConcatIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (second == nullptr)
        return nullptr;
    // The 2 bytes dropped are first's terminator, so second's items follow first's directly and
    // second's terminator ends the result. Example: first with one 20-byte item is 22 bytes,
    // second with one 14-byte item is 16 bytes, giving 20 + 16 = 36 bytes.
    const UINT firstBytes = first != nullptr ? GetIdListSize(first) - 2 : 0;
    const UINT secondBytes = GetIdListSize(second);
    LPITEMIDLIST joined = AllocIdList(firstBytes + secondBytes);
    if (joined == nullptr)
        return nullptr;
    auto* out = reinterpret_cast<BYTE*>(joined);
    if (firstBytes > 0)
        std::memcpy(out, first, firstBytes);
    std::memcpy(out + firstBytes, second, secondBytes);
    return joined;
}

LPITEMIDLIST CShellPidl::CopyItemId(IMalloc* allocator, LPCITEMIDLIST list)
{
    if (allocator == nullptr || list == nullptr)
        return nullptr;
    // Example: a first item of 14 bytes gives a 16-byte copy.
    const UINT bytes = win32::ItemIdByteCount(list) + 2u;
    void* copy = allocator->Alloc(bytes);
    if (copy != nullptr)
        std::memcpy(copy, list, bytes);
    return static_cast<LPITEMIDLIST>(copy);
}

BOOL CShellPidl::GetDisplayName(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags, std::u16string* name)
{
    if (folder == nullptr || name == nullptr)
        return FALSE;
    STRRET str{};
    // Only exact S_OK counts; any other code, including other success codes, is treated as
    // failure.
    if (folder->GetDisplayNameOf(item, flags, &str) != S_OK)
        return FALSE;
    auto fromAnsi = [](const char* text, size_t length) {
        std::u16string wide;
        if (length == 0)
            return wide;
        // The first call measures the UTF-16 length and the second converts into a buffer of
        // exactly that size; an empty or unconvertible text gives an empty name.
        const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
        if (units <= 0)
            return wide;
        wide.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), units);
        return wide;
    };
    switch (str.uType) {
    case STRRET_WSTR: {
        *name = str.pOleStr != nullptr ? std::u16string(str.pOleStr) : std::u16string();
        // The wide text belongs to the shell allocator; it is copied into name first and then
        // freed there.
        IMalloc* heap = nullptr;
        if (SUCCEEDED(SHGetMalloc(&heap)) && heap != nullptr) {
            heap->Free(str.pOleStr);
            heap->Release();
        }
        return TRUE;
    }
    case STRRET_OFFSET: {
        // The text lies inside the item's first item id; it may not run past
        // that item's bytes.
        const UINT itemBytes = item != nullptr ? win32::ItemIdByteCount(item) : 0;
        // The item's size bounds the text: an offset at or past its end is refused, and strnlen
        // reads no further than the item. Example: a 30-byte item with offset 10 allows at most 20
        // bytes.
        if (str.uOffset >= itemBytes)
            return FALSE;
        const char* text = reinterpret_cast<const char*>(item) + str.uOffset;
        *name = fromAnsi(text, strnlen(text, itemBytes - str.uOffset));
        return TRUE;
    }
    // cStr is a fixed array, so its own size bounds the scan in the same way.
    case STRRET_CSTR:
        *name = fromAnsi(str.cStr, strnlen(str.cStr, sizeof str.cStr));
        return TRUE;
    default:
        return FALSE;
    }
}

LPITEMIDLIST CShellPidl::GetAbsoluteIdList(IShellFolder* folder, LPCITEMIDLIST item)
{
    std::u16string parsingName;
    // A parsing name can be parsed back by the desktop, which makes the result absolute whichever
    // folder the item is relative to.
    if (!GetDisplayName(folder, item, SHGDN_FORPARSING, &parsingName))
        return nullptr;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || desktop == nullptr)
        return nullptr;
    LPITEMIDLIST absolute = nullptr;
    ULONG eaten = 0;
    // The result is reset on failure so that nullptr alone signals it.
    if (FAILED(desktop->ParseDisplayName(0, nullptr, parsingName.c_str(), &eaten, &absolute, nullptr)))
        absolute = nullptr;
    desktop->Release();
    return absolute;
}

int CShellPidl::GetIconIndex(LPCITEMIDLIST listOrPath, UINT flags)
{
    SHFILEINFOW info{};
    // The return value is ignored; if the call fails, info stays zeroed and the index is 0.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(listOrPath), 0, &info, sizeof info, flags);
    return info.iIcon;
}
