#include "platform/afx/AfxMessageMap.h"

namespace afx {

namespace {

bool Matches(const MessageEntry& entry, UINT message, WPARAM wParam) {
    if (entry.message != message) return false;
    if (message != WM_COMMAND || entry.commandId == kAnyCommand) return true;
    const WORD code = HIWORD(wParam);
    return LOWORD(wParam) == entry.commandId && (code == 0 || code == 1);
}

}  // namespace

const MessageEntry* FindMessageEntry(const MessageMap* map, UINT message, WPARAM wParam) {
    for (; map != nullptr; map = map->base != nullptr ? map->base() : nullptr) {
        for (const MessageEntry* entry = map->entries; entry->handler != nullptr; ++entry) {
            if (Matches(*entry, message, wParam)) return entry;
        }
    }
    return nullptr;
}

}  // namespace afx
