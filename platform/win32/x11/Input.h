// How X input becomes Win32 input: button and key state bits, virtual keys,
// double clicks and packed points.
#pragma once

#include "platform/win32/x11/WindowLayer.h"

#include <X11/X.h>

#include <vector>

namespace win32::detail {

// A second press of the same button on the same window becomes a double
// click when it comes less than this many milliseconds after the first and
// at most this many pixels away from it in each direction.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

bool IsDoubleClick(const ClickRecord& previous, const ClickRecord& press);

// MK_SHIFT, MK_CONTROL and the MK_ button bits of an X state.
WPARAM MouseKeysFromState(unsigned state);

// The virtual key of a keysym; 0 for keys the layer does not report.
UINT VirtualKeyFromKeysym(KeySym keysym);

// The keysyms that make a virtual key (both Shift keys for VK_SHIFT, ...).
std::vector<KeySym> KeysymsOfVirtualKey(UINT virtualKey);

// A point as two signed 16-bit halves, as mouse messages carry it.
LPARAM PackPoint(int x, int y);

}  // namespace win32::detail
