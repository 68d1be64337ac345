/*
 * Keeps the process's dialog layouts in a map guarded by a mutex and keyed by template id, and
 * converts dialog units to pixels with fixed base units.
 */
#include "platform/afx/AfxDialogLayout.h"

#include <map>
#include <mutex>

namespace afx {

namespace {

struct LayoutTable {
    std::mutex mutex;
    std::map<UINT, DialogLayout> layouts;
};

LayoutTable& Layouts()
{
    // Never freed, so lookups stay valid during static destruction.
    static auto* table = new LayoutTable;
    return *table;
}

// units * base / divisor, rounded half away from zero, in 64 bits.
int Scale(int units, int base, int divisor)
{
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    // Half the divisor is added before truncating: 3 units across gives 18 / 4 = 4.5, which
    // becomes 5 px, and -3 units gives -5.
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

}  // namespace

void RegisterDialogLayout(UINT templateId, DialogLayout layout)
{
    LayoutTable& table = Layouts();
    std::lock_guard lock(table.mutex);
    table.layouts[templateId] = std::move(layout);
}

std::optional<DialogLayout> FindDialogLayout(UINT templateId)
{
    LayoutTable& table = Layouts();
    std::lock_guard lock(table.mutex);
    auto it = table.layouts.find(templateId);
    if (it == table.layouts.end())
        return std::nullopt;
    // A copy, so the caller keeps its layout after the lock is released.
    return it->second;
}

int DialogUnitsToPixelsX(int units) { return Scale(units, kDialogBaseUnitX, 4); }

int DialogUnitsToPixelsY(int units) { return Scale(units, kDialogBaseUnitY, 8); }

}  // namespace afx
