// Device contexts and painting over the X server: a device context is a GC
// on a window (kept per window for CS_OWNDC classes), WM_PAINT comes from
// Expose events and from InvalidateRect.
#pragma once

#include "platform/win32/types/Types.h"

struct HDC__;
using HDC = HDC__*;

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// The window's device context: its own one for CS_OWNDC classes (the same
// value until the window is destroyed), else a new one to give back with
// ReleaseDC. hwnd 0 is the screen. NULL for a window that does not exist.
HDC GetDC(HWND hwnd);
// 1 when released (an own device context stays with its window), 0 for a
// device context that is not live.
int ReleaseDC(HWND hwnd, HDC dc);

// Windows of the calling thread. BeginPaint validates the window and gives
// the invalid rectangle; EndPaint flushes the drawing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Marks the rectangle (NULL: the whole client area) for a later WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Sends WM_PAINT now when the window of this thread has something invalid.
BOOL UpdateWindow(HWND hwnd);

// LOGPIXELSX / LOGPIXELSY: the screen's pixels per inch from its size in
// millimetres, or 96 when the server gives no size. Other indexes give 0.
int GetDeviceCaps(HDC dc, int index);
