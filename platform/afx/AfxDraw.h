// Drawing for the framework's controls: filled rectangles, lines and UTF-16
// text (Xft with fontconfig: a character the first font lacks is drawn with
// the best installed font that has it, so that Chinese, Arabic, Devanagari
// and emoji render; characters are drawn left to right, unshaped) into
// a window of the calling thread. A canvas draws into an off-screen copy of
// the window's client area and shows it at once when it goes, so that a
// repaint does not flicker. The drawing uses a connection of its own per
// thread; without a display nothing is drawn.
#pragma once

#include "platform/win32/types/Types.h"

#include <memory>
#include <string>

namespace afx::draw {

// 0xRRGGBB.
using Color = uint32_t;

// The face of dialogs and static controls.
constexpr Color kFaceColor = 0xF0F0F0;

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

// The text when it fits in width pixels, else an ellipsis and as much of
// its end as fits (for paths, whose end matters most).
std::u16string FitTextEnd(const std::u16string& text, int width);

// The size of the display's default screen in pixels; false without a
// display.
bool ScreenSize(int* width, int* height);

}  // namespace afx::draw
