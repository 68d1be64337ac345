// Drawing for the framework's controls: filled rectangles, lines and UTF-16
// text (Xft with fontconfig, so that Chinese and other scripts render) into
// a window of the calling thread. A canvas draws into an off-screen copy of
// the window's client area and shows it at once when it goes, so that a
// repaint does not flicker. The drawing uses a connection of its own per
// thread; without a display nothing is drawn.
#pragma once

#include "platform/win32/Types.h"

#include <memory>
#include <string>

namespace afx::draw {

// 0xRRGGBB.
using Color = uint32_t;

class Canvas {
public:
    explicit Canvas(HWND hwnd);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Usable() const;
    void Fill(const RECT& rect, Color color);
    // A one-pixel outline inside the rectangle.
    void Frame(const RECT& rect, Color color);
    void Line(int x1, int y1, int x2, int y2, Color color);
    // Text with its top at y, cut at the right edge maxRight.
    void Text(int x, int y, const std::u16string& text, Color color, int maxRight);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The height of a line of text and the width of a text, in pixels; fixed
// guesses without a display.
int LineHeight();
int TextWidth(const std::u16string& text);

}  // namespace afx::draw
