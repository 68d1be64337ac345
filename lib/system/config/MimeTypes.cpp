// The MIME lookups: each fills its map from its table on its first call.
#include "lib/system/config/MimeTypes.h"

#include <map>

#include "lib/base/text/LNameKey.h"
#include "lib/system/config/MimeTypeRows.h"

namespace {

using MimeMap = std::map<LNameKey, LStringA>;

// Narrow keys only, so that the map has one ordering. emplace keeps the first
// row of a key.
template <size_t N>
MimeMap Fill(const MimeRow (&rows)[N], bool byExtension)
{
    MimeMap map;
    for (const MimeRow& row : rows) {
        if (byExtension)
            map.emplace(LNameKey(row.extension), LStringA(row.mimeType));
        else
            map.emplace(LNameKey(row.mimeType), LStringA(row.extension));
    }
    return map;
}

LStringA Find(const MimeMap& map, const LStringA& key)
{
    const auto it = map.find(LNameKey(static_cast<const std::string&>(key)));
    return it != map.end() ? it->second : LStringA();
}

}  // namespace

LStringA GetMimeTypeByExtension(const LStringA& extension)
{
    // Function-local statics are filled once, safely from any thread.
    static const MimeMap map = Fill(kExtensionMimeRows, true);
    return Find(map, extension);
}

LStringA GetExtensionByMimeType(const LStringA& mimeType)
{
    static const MimeMap map = Fill(kMimeExtensionRows, false);
    return Find(map, mimeType);
}
