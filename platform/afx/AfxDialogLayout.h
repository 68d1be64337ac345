// Dialog layouts: what a dialog template says about a dialog (its styles,
// place, size and caption, and the controls on it), registered in the
// process under the template's id. CDialog makes its window from the layout
// of its template id.
//
// Places and sizes are in dialog units of the dialog font (a quarter of the
// average character width across, an eighth of the character height down);
// the window's pixels come from the font's base units, 6 x 13 pixels for
// the 8-point dialog font at 96 dots per inch.
#pragma once

#include "platform/win32/x11/WinUser.h"

#include <optional>
#include <string>
#include <vector>

namespace afx {

struct DialogControl {
    std::u16string className;
    std::u16string text;
    int id = 0;
    DWORD style = 0;  // WS_CHILD is added
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogLayout {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string caption;
    std::vector<DialogControl> controls;
};

// Registers the layout under the id, in place of one registered before.
void RegisterDialogLayout(UINT templateId, DialogLayout layout);
// A copy of the id's layout; nothing when none is registered.
std::optional<DialogLayout> FindDialogLayout(UINT templateId);

constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;

// Pixels of a horizontal and a vertical length in dialog units, rounded to
// the nearest pixel (halves away from zero).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

}  // namespace afx
