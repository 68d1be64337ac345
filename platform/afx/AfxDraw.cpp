#include "platform/afx/AfxDraw.h"

#include "platform/win32/Utf8Codec.h"
#include "platform/win32/WinUser.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <map>

namespace afx::draw {

namespace {

// The font: one that covers Latin and CJK text first, then the system's
// sans-serif face.
constexpr char kFontPattern[] = "WenQuanYi Micro Hei,sans-serif:pixelsize=13";

struct Fonts {
    Display* display = nullptr;
    XftFont* font = nullptr;
    std::map<Color, XftColor> colors;

    Fonts()
    {
        if (std::getenv("DISPLAY") == nullptr) return;
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        font = XftFontOpenName(display, DefaultScreen(display), kFontPattern);
    }
    ~Fonts()
    {
        if (display == nullptr) return;
        const int screen = DefaultScreen(display);
        for (auto& [rgb, color] : colors)
            XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &color);
        if (font != nullptr) XftFontClose(display, font);
        XCloseDisplay(display);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    XftColor* ColorOf(Color rgb)
    {
        auto it = colors.find(rgb);
        if (it != colors.end()) return &it->second;
        XRenderColor render{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                            static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                            static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
        XftColor color{};
        const int screen = DefaultScreen(display);
        if (!XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &render,
                                &color))
            return nullptr;
        return &colors.emplace(rgb, color).first->second;
    }
};

Fonts& ThreadFonts()
{
    thread_local Fonts fonts;
    return fonts;
}

std::string Utf8(const std::u16string& text)
{
    const size_t size = win32::EncodeUtf8(text.data(), text.size(), nullptr, 0).count;
    std::string out(size, '\0');
    win32::EncodeUtf8(text.data(), text.size(), out.data(), out.size());
    return out;
}

unsigned long Pixel(Color rgb) { return rgb; }

}  // namespace

struct Canvas::State {
    Display* display = nullptr;
    Window window = 0;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    int width = 0;
    int height = 0;
};

Canvas::Canvas(HWND hwnd) : m_state(std::make_unique<State>())
{
    Fonts& fonts = ThreadFonts();
    if (fonts.display == nullptr || fonts.font == nullptr) return;
    RECT client{};
    if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return;
    State& s = *m_state;
    s.display = fonts.display;
    s.window = hwnd;
    s.width = client.right;
    s.height = client.bottom;
    const int screen = DefaultScreen(s.display);
    // The window may be of another depth than the root (the layer makes
    // windows of the default depth).
    s.pixmap = XCreatePixmap(s.display, s.window, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
                             static_cast<unsigned>(DefaultDepth(s.display, screen)));
    s.gc = XCreateGC(s.display, s.pixmap, 0, nullptr);
    s.draw = XftDrawCreate(s.display, s.pixmap, DefaultVisual(s.display, screen), DefaultColormap(s.display, screen));
}

Canvas::~Canvas()
{
    State& s = *m_state;
    if (s.display == nullptr) return;
    XCopyArea(s.display, s.pixmap, s.window, s.gc, 0, 0, static_cast<unsigned>(s.width),
              static_cast<unsigned>(s.height), 0, 0);
    if (s.draw != nullptr) XftDrawDestroy(s.draw);
    XFreeGC(s.display, s.gc);
    XFreePixmap(s.display, s.pixmap);
    XFlush(s.display);
}

bool Canvas::Usable() const { return m_state->display != nullptr; }

void Canvas::Fill(const RECT& rect, Color color)
{
    State& s = *m_state;
    if (s.display == nullptr || rect.right <= rect.left || rect.bottom <= rect.top) return;
    XSetForeground(s.display, s.gc, Pixel(color));
    XFillRectangle(s.display, s.pixmap, s.gc, rect.left, rect.top, static_cast<unsigned>(rect.right - rect.left),
                   static_cast<unsigned>(rect.bottom - rect.top));
}

void Canvas::Frame(const RECT& rect, Color color)
{
    State& s = *m_state;
    if (s.display == nullptr || rect.right - rect.left < 1 || rect.bottom - rect.top < 1) return;
    XSetForeground(s.display, s.gc, Pixel(color));
    XDrawRectangle(s.display, s.pixmap, s.gc, rect.left, rect.top, static_cast<unsigned>(rect.right - rect.left - 1),
                   static_cast<unsigned>(rect.bottom - rect.top - 1));
}

void Canvas::Line(int x1, int y1, int x2, int y2, Color color)
{
    State& s = *m_state;
    if (s.display == nullptr) return;
    XSetForeground(s.display, s.gc, Pixel(color));
    XDrawLine(s.display, s.pixmap, s.gc, x1, y1, x2, y2);
}

void Canvas::Text(int x, int y, const std::u16string& text, Color color, int maxRight)
{
    State& s = *m_state;
    if (s.display == nullptr || s.draw == nullptr || text.empty() || maxRight <= x) return;
    Fonts& fonts = ThreadFonts();
    XftColor* xftColor = fonts.ColorOf(color);
    if (xftColor == nullptr) return;
    XRectangle clip{static_cast<short>(x), 0, static_cast<unsigned short>(maxRight - x),
                    static_cast<unsigned short>(s.height)};
    XftDrawSetClipRectangles(s.draw, 0, 0, &clip, 1);
    const std::string utf8 = Utf8(text);
    XftDrawStringUtf8(s.draw, xftColor, fonts.font, x, y + fonts.font->ascent,
                      reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
    XftDrawSetClip(s.draw, nullptr);
}

int LineHeight()
{
    Fonts& fonts = ThreadFonts();
    if (fonts.font == nullptr) return 16;
    return fonts.font->ascent + fonts.font->descent;
}

int TextWidth(const std::u16string& text)
{
    Fonts& fonts = ThreadFonts();
    if (fonts.font == nullptr) return static_cast<int>(text.size()) * 7;
    const std::string utf8 = Utf8(text);
    XGlyphInfo extents{};
    XftTextExtentsUtf8(fonts.display, fonts.font, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
}

}  // namespace afx::draw
