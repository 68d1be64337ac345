// Item identifier lists: the shell namespace's names for its items. A list is
// a run of items, each a 16-bit byte count (itself included) and then that
// many bytes less two of data; an item with a count of 0 ends the list. The
// bytes carry no alignment: the counts are read and written as bytes.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstring>

#pragma pack(push, 1)
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)

using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

namespace win32 {

// The byte count of the item that starts at the pointer.
inline USHORT ItemIdByteCount(const void* item)
{
    USHORT cb = 0;
    std::memcpy(&cb, item, sizeof cb);
    return cb;
}

inline void SetItemIdByteCount(void* item, USHORT cb) { std::memcpy(item, &cb, sizeof cb); }

// The bytes of the whole list, its terminator included; 0 for no list.
inline size_t IdListByteCount(LPCITEMIDLIST list)
{
    if (list == nullptr)
        return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    size_t total = 0;
    for (USHORT cb = ItemIdByteCount(p); cb != 0; cb = ItemIdByteCount(p)) {
        total += cb;
        p += cb;
    }
    return total + sizeof(USHORT);
}

}  // namespace win32
