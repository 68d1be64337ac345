/*
 * Builds a dotted identifier from a stored constant, a minute stamp counted from 2005, and the
 * Data1 field of a fresh GUID.
 */
#include "lib/system/info/UniqueId.h"

#include "lib/base/time/LDateTime.h"
#include "lib/system/ciphers/StoredConstants.h"
#include "platform/win32/types/Guid.h"

#include <string>

LStringA MakeUniqueId()
{
    static const LDateTime base(2005, 1, 1, 0, 0, 0);
    const uint32_t stamp = LDateTime::MinuteStampFrom(base);
    GUID guid{};
    while (CoCreateGuid(&guid) != S_OK) {}
    std::string id = std::string(GetStoredConstant2()) + "." + std::to_string(stamp) + "." +
                     std::to_string(static_cast<uint32_t>(guid.Data1));
    // The cut happens after joining, so the GUID digits at the end are the first to be lost.
    if (id.size() > 64)
        id.resize(64);
    return LStringA(id);
}
