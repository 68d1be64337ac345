/*
 * Finds a message's handler. It walks each map's entry table up to the entry with a null handler,
 * then follows base to the base class's table, and returns the first entry that Matches accepts,
 * or nullptr after CWnd's table.
 */
#include "platform/afx/AfxMessageMap.h"

#include "platform/afx/AfxNotify.h"

namespace afx {

namespace {

bool Matches(const MessageEntry& entry, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (entry.message != message)
        return false;
    // A WM_NOTIFY entry bound to a control matches only when the header names that control and
    // code; a null lParam matches nothing.
    if (message == WM_NOTIFY && entry.commandId != kAnyCommand) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return header != nullptr && header->idFrom == entry.commandId && header->code == entry.notifyCode;
    }
    // Other messages, and WM_COMMAND entries without a command id, match on the message alone.
    if (message != WM_COMMAND || entry.commandId == kAnyCommand)
        return true;
    const WORD code = HIWORD(wParam);
    // Only notification codes 0 and 1 match, so other control notifications with the same id fall
    // through to later entries or DefWindowProc.
    return LOWORD(wParam) == entry.commandId && (code == 0 || code == 1);
}

}  // namespace

const MessageEntry* FindMessageEntry(const MessageMap* map, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (; map != nullptr; map = map->base != nullptr ? map->base() : nullptr) {
        for (const MessageEntry* entry = map->entries; entry->handler != nullptr; ++entry) {
            if (Matches(*entry, message, wParam, lParam))
                return entry;
        }
    }
    return nullptr;
}

}  // namespace afx
