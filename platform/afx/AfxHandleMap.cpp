/*
 * Keeps the handle-to-object map behind one mutex, so any thread can look up, add or remove
 * owners. The window being created and the current message are thread_local and need no lock. Both
 * scope classes save the thread's previous value and restore it when destroyed, so nested
 * creations and nested message handling unwind in order.
 */
#include "platform/afx/AfxHandleMap.h"

#include <mutex>
#include <unordered_map>

namespace afx::detail {

namespace {

struct PermanentMap {
    std::mutex mutex;
    std::unordered_map<HWND, CWnd*> objects;
};

// Never destroyed: objects with static storage may be deleted after any
// other static has gone.
PermanentMap& Permanent()
{
    static auto* map = new PermanentMap;
    return *map;
}

thread_local CWnd* t_beingCreated = nullptr;
thread_local MSG t_currentMessage{};

}  // namespace

CWnd* FindPermanent(HWND hwnd)
{
    if (hwnd == 0)
        return nullptr;
    PermanentMap& map = Permanent();
    std::lock_guard lock(map.mutex);
    auto it = map.objects.find(hwnd);
    return it != map.objects.end() ? it->second : nullptr;
}

bool InsertPermanent(HWND hwnd, CWnd* wnd)
{
    PermanentMap& map = Permanent();
    std::lock_guard lock(map.mutex);
    // emplace never overwrites: an existing owner is kept and false is returned.
    return map.objects.emplace(hwnd, wnd).second;
}

void ErasePermanent(HWND hwnd, const CWnd* wnd)
{
    PermanentMap& map = Permanent();
    std::lock_guard lock(map.mutex);
    auto it = map.objects.find(hwnd);
    // Checking the owner keeps an object that no longer owns the handle from erasing the entry of
    // the object that does.
    if (it != map.objects.end() && it->second == wnd)
        map.objects.erase(it);
}

std::vector<HWND> PermanentHandles()
{
    PermanentMap& map = Permanent();
    std::lock_guard lock(map.mutex);
    // A copy taken under the lock, so callers can walk it while other threads change the map.
    std::vector<HWND> handles;
    handles.reserve(map.objects.size());
    for (const auto& entry : map.objects)
        handles.push_back(entry.first);
    return handles;
}

CreationScope::CreationScope(CWnd* wnd) : previous_(t_beingCreated) { t_beingCreated = wnd; }

CreationScope::~CreationScope() { t_beingCreated = previous_; }

CWnd* TakeWindowBeingCreated()
{
    CWnd* wnd = t_beingCreated;
    // Cleared so that only the first WM_NCCREATE after the scope opens binds to wnd; the scope's
    // destructor still restores the saved value.
    t_beingCreated = nullptr;
    return wnd;
}

CurrentMessageScope::CurrentMessageScope(const MSG& msg) : previous_(t_currentMessage) { t_currentMessage = msg; }

CurrentMessageScope::~CurrentMessageScope() { t_currentMessage = previous_; }

// Points at this thread's value, which stays valid while the thread lives. Outside any scope it is
// an all-empty MSG.
const MSG* CurrentMessage() { return &t_currentMessage; }

}  // namespace afx::detail
