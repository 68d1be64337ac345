/*
 * Draws rectangles, lines and UTF-16 text into an off-screen pixmap for one window, then copies
 * the pixmap onto the window when the canvas is destroyed. A per-thread Fonts object owns the X
 * connection, the primary Xft font, the allocated colors and a fontconfig fallback list that is
 * sorted on first need. Canvases borrow that connection instead of opening their own. Text is cut
 * into runs of characters that one font draws. Drawing, TextWidth and FitTextEnd all build the
 * same runs, so measured widths match what is drawn.
 */
#include "platform/afx/AfxDraw.h"

#include "platform/win32/x11/WinUser.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

namespace afx::draw {

namespace {

// The font: one that covers Latin and CJK text first, then the system's
// sans-serif face.
constexpr char kFontPattern[] = "WenQuanYi Micro Hei,sans-serif:pixelsize=13";

// Exists once per thread, through ThreadFonts. When DISPLAY is unset or the connection or font
// cannot be opened, display or font stays nullptr, and every caller checks these before drawing.
struct Fonts {
    Display* display = nullptr;
    XftFont* font = nullptr;
    // Allocated colors keyed by 0xRRGGBB. ColorOf hands out pointers into the map, which stay
    // valid because std::map never moves its elements on insertion. The destructor frees them all.
    std::map<Color, XftColor> colors;
    // The fallback search: the request as fontconfig completes it, the
    // installed fonts ordered by how well they match it (made on first
    // need), the ones opened so far by their place in that order, and the
    // font found for each character (nullptr: none has it).
    FcPattern* request = nullptr;
    FcFontSet* candidates = nullptr;
    // Set before the sort is tried, so a failed parse or sort is never retried and candidates
    // stays nullptr.
    bool sorted = false;
    // A candidate that failed to open is kept as nullptr, so it is not opened again.
    std::map<int, XftFont*> opened;
    // Misses are cached as nullptr too, so a character no font has costs one search, not one per
    // call.
    std::unordered_map<FcChar32, XftFont*> fallback;

    Fonts()
    {
        // With no DISPLAY variable, display stays nullptr, which callers read as "no display".
        if (std::getenv("DISPLAY") == nullptr)
            return;
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        // May leave font nullptr; Canvas, LineHeight and TextWidth then fall back to drawing
        // nothing or to fixed sizes.
        font = XftFontOpenName(display, DefaultScreen(display), kFontPattern);
    }
    ~Fonts()
    {
        if (display == nullptr)
            return;
        const int screen = DefaultScreen(display);
        // Colors and fonts are released while the connection is still open, because their release
        // needs it; the display is closed last.
        for (auto& [rgb, color] : colors)
            XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &color);
        for (auto& [index, opening] : opened) {
            if (opening != nullptr)
                XftFontClose(display, opening);
        }
        if (candidates != nullptr)
            FcFontSetDestroy(candidates);
        if (request != nullptr)
            FcPatternDestroy(request);
        if (font != nullptr)
            XftFontClose(display, font);
        XCloseDisplay(display);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    XftColor* ColorOf(Color rgb)
    {
        auto it = colors.find(rgb);
        if (it != colors.end())
            return &it->second;
        // Each 8-bit channel is widened to 16 bits by multiplying by 257, so 0xFF becomes 0xFFFF
        // and 0x80 becomes 0x8080; alpha is fully opaque.
        XRenderColor render{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                            static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                            static_cast<unsigned short>((rgb & 0xFF) * 257),
                            0xFFFF};
        XftColor color{};
        const int screen = DefaultScreen(display);
        // On failure nothing is cached, so the next call with the same color tries again.
        if (!XftColorAllocValue(
                display, DefaultVisual(display, screen), DefaultColormap(display, screen), &render, &color))
            return nullptr;
        return &colors.emplace(rgb, color).first->second;
    }

    void SortCandidates()
    {
        sorted = true;
        // The parsed request is kept, because OpenCandidate merges it with each candidate it
        // opens.
        request = FcNameParse(reinterpret_cast<const FcChar8*>(kFontPattern));
        if (request == nullptr)
            return;
        FcConfigSubstitute(nullptr, request, FcMatchPattern);
        XftDefaultSubstitute(display, DefaultScreen(display), request);
        FcResult result = FcResultNoMatch;
        // With trim set, fontconfig drops fonts that add no characters to those of the better
        // matches. The result may be nullptr, which FontFor checks.
        candidates = FcFontSort(nullptr, request, FcTrue, nullptr, &result);
    }

    // Called only from FontFor's loop, after a sort succeeded, with index below candidates->nfont.
    XftFont* OpenCandidate(int index)
    {
        auto it = opened.find(index);
        if (it != opened.end())
            return it->second;
        XftFont* opening = nullptr;
        if (FcPattern* prepared = FcFontRenderPrepare(nullptr, request, candidates->fonts[index])) {
            // The font takes the pattern when it opens.
            opening = XftFontOpenPattern(display, prepared);
            // No font took the prepared pattern, so it is freed here.
            if (opening == nullptr)
                FcPatternDestroy(prepared);
        }
        opened.emplace(index, opening);
        return opening;
    }

    // The font that draws the character: the first font when it has it,
    // else the best match that has it, else the first font (its
    // missing-glyph box).
    XftFont* FontFor(FcChar32 c)
    {
        // The primary font is asked first, so no cache or search is needed for most text.
        if (XftCharExists(display, font, c))
            return font;
        auto known = fallback.find(c);
        if (known != fallback.end())
            return known->second != nullptr ? known->second : font;
        if (!sorted)
            SortCandidates();
        XftFont* found = nullptr;
        // The charset test reads only the pattern and opens no font. The first candidate that
        // opens and really has the glyph ends the search.
        for (int i = 0; candidates != nullptr && i < candidates->nfont && found == nullptr; ++i) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(candidates->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, c))
                continue;
            XftFont* candidate = OpenCandidate(i);
            if (candidate != nullptr && XftCharExists(display, candidate, c))
                found = candidate;
        }
        // Stores nullptr when nothing was found, so a later call returns the primary font at once.
        fallback.emplace(c, found);
        return found != nullptr ? found : font;
    }
};

Fonts& ThreadFonts()
{
    // Each thread opens its own connection on its first call; it is closed when the thread ends.
    thread_local Fonts fonts;
    return fonts;
}

// Runs of characters that one font draws, in the text's order. Unpaired
// surrogates become U+FFFD.
struct Run {
    XftFont* font;
    std::vector<FcChar32> chars;
};

// Decodes surrogate pairs into code points. For example, 0xD83D followed by 0xDE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
std::vector<Run> Runs(Fonts& fonts, const std::u16string& text)
{
    std::vector<Run> runs;
    for (size_t i = 0; i < text.size(); ++i) {
        FcChar32 c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        XftFont* font = fonts.FontFor(c);
        // A new run starts only when the font changes, so neighbouring characters that share a
        // font are drawn and measured in one call.
        if (runs.empty() || runs.back().font != font)
            runs.push_back({font, {}});
        runs.back().chars.push_back(c);
    }
    return runs;
}

int RunWidth(Fonts& fonts, const Run& run)
{
    XGlyphInfo extents{};
    XftTextExtents32(fonts.display, run.font, run.chars.data(), static_cast<int>(run.chars.size()), &extents);
    // The advance (xOff), not the ink width, so the next run starts where this one's pen ends.
    return extents.xOff;
}

// Passes 0xRRGGBB through unchanged as the pixel value. This matches the pixel layout only on a
// visual whose red, green and blue fields are 8 bits each, in that order.
unsigned long Pixel(Color rgb) { return rgb; }

}  // namespace

// Drawing targets of one canvas. display is borrowed from ThreadFonts and is never closed here;
// nullptr means the canvas is unusable and draws nothing.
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
    // Without a display or a font, or with an empty client area, the canvas stays unusable.
    if (fonts.display == nullptr || fonts.font == nullptr)
        return;
    RECT client{};
    if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0)
        return;
    State& s = *m_state;
    s.display = fonts.display;
    // The window handle is used directly as the X window id. right and bottom of the client
    // rectangle serve as width and height.
    s.window = hwnd;
    s.width = client.right;
    s.height = client.bottom;
    const int screen = DefaultScreen(s.display);
    // The window may be of another depth than the root (the layer makes
    // windows of the default depth).
    s.pixmap = XCreatePixmap(s.display,
                             s.window,
                             static_cast<unsigned>(s.width),
                             static_cast<unsigned>(s.height),
                             static_cast<unsigned>(DefaultDepth(s.display, screen)));
    s.gc = XCreateGC(s.display, s.pixmap, 0, nullptr);
    // Xft text goes into the same pixmap as the GC's shapes, so both appear together in the final
    // copy.
    s.draw = XftDrawCreate(s.display, s.pixmap, DefaultVisual(s.display, screen), DefaultColormap(s.display, screen));
}

Canvas::~Canvas()
{
    State& s = *m_state;
    if (s.display == nullptr)
        return;
    // The whole pixmap is copied in one request, so the window changes only once for everything
    // drawn.
    XCopyArea(s.display,
              s.pixmap,
              s.window,
              s.gc,
              0,
              0,
              static_cast<unsigned>(s.width),
              static_cast<unsigned>(s.height),
              0,
              0);
    if (s.draw != nullptr)
        XftDrawDestroy(s.draw);
    XFreeGC(s.display, s.gc);
    XFreePixmap(s.display, s.pixmap);
    // Sends the queued copy to the server now, instead of when the next event is read.
    XFlush(s.display);
}

bool Canvas::Usable() const { return m_state->display != nullptr; }

void Canvas::Fill(const RECT& rect, Color color)
{
    State& s = *m_state;
    // right and bottom are exclusive; an empty or inverted rectangle draws nothing.
    if (s.display == nullptr || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    XSetForeground(s.display, s.gc, Pixel(color));
    XFillRectangle(s.display,
                   s.pixmap,
                   s.gc,
                   rect.left,
                   rect.top,
                   static_cast<unsigned>(rect.right - rect.left),
                   static_cast<unsigned>(rect.bottom - rect.top));
}

void Canvas::Frame(const RECT& rect, Color color)
{
    State& s = *m_state;
    if (s.display == nullptr || rect.right - rect.left < 1 || rect.bottom - rect.top < 1)
        return;
    XSetForeground(s.display, s.gc, Pixel(color));
    // XDrawRectangle covers width + 1 pixels, hence the minus one: a rectangle from 0 to 10
    // outlines columns 0 to 9. A 1×1 rectangle draws a single pixel.
    XDrawRectangle(s.display,
                   s.pixmap,
                   s.gc,
                   rect.left,
                   rect.top,
                   static_cast<unsigned>(rect.right - rect.left - 1),
                   static_cast<unsigned>(rect.bottom - rect.top - 1));
}

void Canvas::Line(int x1, int y1, int x2, int y2, Color color)
{
    State& s = *m_state;
    if (s.display == nullptr)
        return;
    XSetForeground(s.display, s.gc, Pixel(color));
    XDrawLine(s.display, s.pixmap, s.gc, x1, y1, x2, y2);
}

void Canvas::Text(int x, int y, const std::u16string& text, Color color, int maxRight)
{
    State& s = *m_state;
    if (s.display == nullptr || s.draw == nullptr || text.empty() || maxRight <= x)
        return;
    Fonts& fonts = ThreadFonts();
    XftColor* xftColor = fonts.ColorOf(color);
    if (xftColor == nullptr)
        return;
    // Clips from the starting x to maxRight over the whole height: x = 10 and maxRight = 110 give
    // a clip 100 pixels wide. A run that crosses maxRight is cut there.
    XRectangle clip{
        static_cast<short>(x), 0, static_cast<unsigned short>(maxRight - x), static_cast<unsigned short>(s.height)};
    XftDrawSetClipRectangles(s.draw, 0, 0, &clip, 1);
    // Every run on the first font's baseline.
    const int baseline = y + fonts.font->ascent;
    for (const Run& run : Runs(fonts, text)) {
        // Runs that would start at or past the right edge are skipped entirely.
        if (x >= maxRight)
            break;
        XftDrawString32(s.draw, xftColor, run.font, x, baseline, run.chars.data(), static_cast<int>(run.chars.size()));
        x += RunWidth(fonts, run);
    }
    // The clip is cleared so that the next Text call on this canvas starts from its own clip.
    XftDrawSetClip(s.draw, nullptr);
}

int LineHeight()
{
    Fonts& fonts = ThreadFonts();
    if (fonts.font == nullptr)
        return 16;
    return fonts.font->ascent + fonts.font->descent;
}

int TextWidth(const std::u16string& text)
{
    Fonts& fonts = ThreadFonts();
    // Without a font, the guess is 7 pixels per UTF-16 unit, so a surrogate pair counts as 14.
    if (fonts.font == nullptr)
        return static_cast<int>(text.size()) * 7;
    int width = 0;
    for (const Run& run : Runs(fonts, text))
        width += RunWidth(fonts, run);
    return width;
}

std::u16string FitTextEnd(const std::u16string& text, int width)
{
    if (TextWidth(text) <= width)
        return text;
    // Binary search over the first kept index, in the range 1 to text.size(). Index text.size()
    // keeps only the ellipsis, so the result may be wider than width when even the ellipsis alone
    // does not fit.
    const std::u16string ellipsis = u"\u2026";
    // The first place from which the rest fits behind the ellipsis; the
    // width falls as the place moves right.
    size_t low = 1;
    size_t high = text.size();
    // high is always a place that fits, or text.size(). The loop narrows to the smallest such
    // place.
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (TextWidth(ellipsis + text.substr(middle)) <= width) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // Never half a surrogate pair.
    if (low < text.size() && text[low] >= 0xDC00 && text[low] <= 0xDFFF)
        ++low;
    return ellipsis + text.substr(low);
}

bool ScreenSize(int* width, int* height)
{
    // On false, *width and *height are left untouched.
    Fonts& fonts = ThreadFonts();
    if (fonts.display == nullptr)
        return false;
    const int screen = DefaultScreen(fonts.display);
    *width = DisplayWidth(fonts.display, screen);
    *height = DisplayHeight(fonts.display, screen);
    return true;
}

}  // namespace afx::draw
