/*
 * Keeps each window's entry in a process-wide map keyed by handle and owned by unique pointers,
 * and answers lookups and tree walks over it. None of these functions locks, so callers must hold
 * WindowTableMutex for the call and for as long as they use a returned entry pointer.
 */
#include "platform/win32/x11/WindowTable.h"

#include <unordered_map>

namespace win32::detail {

namespace {

// Never destroyed: threads may still look windows up while the process exits.
std::unordered_map<HWND, std::unique_ptr<WindowEntry>>& Entries()
{
    static auto* entries = new std::unordered_map<HWND, std::unique_ptr<WindowEntry>>;
    return *entries;
}

}  // namespace

std::mutex& WindowTableMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

WindowEntry* FindWindowLocked(HWND hwnd)
{
    if (hwnd == 0)
        return nullptr;
    auto it = Entries().find(hwnd);
    return it == Entries().end() ? nullptr : it->second.get();
}

WindowEntry* InsertWindowLocked(std::unique_ptr<WindowEntry> entry)
{
    HWND hwnd = entry->hwnd;
    // Inserting a handle that is already present replaces the old entry and frees it.
    auto& slot = Entries()[hwnd];
    slot = std::move(entry);
    return slot.get();
}

void EraseWindowLocked(HWND hwnd) { Entries().erase(hwnd); }

std::vector<HWND> WindowsOfThreadLocked(DWORD tid)
{
    std::vector<HWND> result;
    for (const auto& [hwnd, entry] : Entries()) {
        if (entry->ownerTid == tid)
            result.push_back(hwnd);
    }
    return result;
}

std::vector<HWND> SubtreeLocked(HWND hwnd)
{
    std::vector<HWND> result;
    if (FindWindowLocked(hwnd) == nullptr)
        return result;
    result.push_back(hwnd);
    // Breadth-first: result grows while it is read, so it is indexed rather than iterated, and
    // every window comes after its parent.
    for (size_t i = 0; i < result.size(); ++i) {
        for (const auto& [other, entry] : Entries()) {
            // An entry naming itself as its parent is skipped, so the walk cannot keep adding it
            // forever.
            if (entry->parent == result[i] && other != result[i])
                result.push_back(other);
        }
    }
    return result;
}

bool IsSelfOrDescendantLocked(HWND hwnd, HWND ancestor)
{
    // Bounded walk: a parent chain in the table cannot be longer than the table.
    for (size_t steps = 0; hwnd != 0 && steps <= Entries().size(); ++steps) {
        if (hwnd == ancestor)
            return true;
        const WindowEntry* entry = FindWindowLocked(hwnd);
        // The walk stops at a top-level window, because an owned window's parent field holds its
        // owner.
        if (entry == nullptr || !entry->child)
            return false;
        hwnd = entry->parent;
    }
    return false;
}

bool ClassHasWindowsLocked(const WindowClass* windowClass)
{
    for (const auto& [hwnd, entry] : Entries()) {
        if (entry->windowClass.get() == windowClass)
            return true;
    }
    return false;
}

}  // namespace win32::detail
