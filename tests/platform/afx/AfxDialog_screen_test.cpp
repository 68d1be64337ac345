// Dialogs and drawing as they reach the screen: the pixels a dialog leaves,
// the focus moves of Tab and Shift+Tab with real keys (XTest, under the
// display's input lock), and text in scripts the first font lacks.
#include "afx_dialogs.h"
#include "afx_test_support.h"

#include "platform/afx/AfxControls.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxDraw.h"

#include <gtest/gtest.h>

#include "tests/support/x11_display.h"
#include "tests/support/xtest_injector.h"

#include <X11/Xutil.h>

#include <memory>
#include <string>
#include <vector>

using namespace afxtest;

namespace {

constexpr UINT kControlsTemplate = 9103;
constexpr int kFirstId = 10;
constexpr int kLabelId = 11;
constexpr int kDisabledId = 12;

// Two buttons that take the focus, a static that does not, a disabled
// button; the lower half of the dialog is bare.
void RegisterControlsLayout()
{
    afx::DialogLayout layout;
    layout.style = WS_POPUP | WS_VISIBLE;
    layout.x = 10;
    layout.y = 10;
    layout.cx = 160;
    layout.cy = 120;
    layout.controls = {
        {afx::ButtonClass(), u"First", kFirstId, WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 40, 14},
        {afx::StaticClass(), u"Label", kLabelId, WS_VISIBLE, 0, 50, 5, 40, 14},
        {afx::ButtonClass(), u"OK", IDOK, WS_VISIBLE | WS_TABSTOP, 0, 95, 5, 40, 14},
        {afx::ButtonClass(), u"Off", kDisabledId, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 5, 25, 40, 14},
    };
    afx::RegisterDialogLayout(kControlsTemplate, layout);
}

// The window's pixels as 0xRRGGBB, read from the server by a client of its
// own (what reaches the screen, not a copy the window keeps). The window is
// raised first: where another window lies over it, the server gives that
// window's pixels.
std::vector<uint32_t> ReadPixels(HWND window, int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    Display* display = xtest::OpenDisplay();
    if (display == nullptr)
        return pixels;
    XRaiseWindow(display, window);
    XSync(display, False);
    if (XImage* image = XGetImage(
            display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

class DialogScreenTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        RegisterControlsLayout();
    }
};

size_t NotFace(const std::vector<uint32_t>& pixels)
{
    size_t wrong = 0;
    for (uint32_t pixel : pixels)
        wrong += pixel != afx::draw::kFaceColor ? 1 : 0;
    return wrong;
}

TEST_F(DialogScreenTest, TheDialogPaintsItsFaceWhereNoControlDraws)
{
    // The pixels are read where the keys of other tests go (their dialogs
    // lie there too), and a new dialog takes the focus: the input lock keeps
    // the two apart.
    xtest::InputLock lock;
    ScriptedDialog dialog(kControlsTemplate);
    std::vector<uint32_t> bare;
    std::vector<uint32_t> button;
    int ticks = 0;
    dialog.onInit = [](ScriptedDialog& d) {
        d.SetTimer(1, 30);
        return TRUE;
    };
    dialog.onTimer = [&](ScriptedDialog& d, UINT_PTR) {
        if (!d.IsWindowVisible())
            return;
        // The server's exposure of the new window may still be on its way:
        // read until the face shows, for up to about 6 s.
        RECT client{};
        d.GetClientRect(&client);
        bare = ReadPixels(d.m_hWnd, 0, client.bottom / 2, client.right, client.bottom / 2);
        button = ReadPixels(d.GetDlgItem(kFirstId)->m_hWnd, 4, 4, 4, 4);
        if ((bare.empty() || NotFace(bare) != 0) && ++ticks < 200)
            return;
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(NotFace(bare), 0u) << std::hex << bare.front();
    // A control over the face keeps its own colours.
    ASSERT_FALSE(button.empty());
    EXPECT_NE(button.front(), afx::draw::kFaceColor);
}

TEST_F(DialogScreenTest, TabAndShiftTabMoveTheFocusSpacePressesTheButton)
{
    auto injector = std::make_unique<xtest::Injector>();
    if (!injector->Usable())
        GTEST_SKIP() << "no XTest";
    ScriptedDialog dialog(kControlsTemplate);
    // Each step: the keys, then the control expected to have the focus.
    struct Step {
        std::vector<KeySym> keys;
        int focused;
    };
    const std::vector<Step> steps = {
        {{}, kFirstId},
        {{XK_Tab}, IDOK},
        {{XK_Shift_L + 0x10000, XK_Tab}, kFirstId},  // Shift held for the Tab
        {{XK_Tab}, IDOK},
        {{XK_Tab}, kFirstId},  // round the end, past the disabled one
        {{XK_Tab}, IDOK},
    };
    size_t step = 0;
    bool keysSent = false;
    int ticks = 0;
    std::vector<int> seen;
    dialog.onInit = [](ScriptedDialog& d) {
        d.SetTimer(1, 30);
        return TRUE;
    };
    dialog.onTimer = [&](ScriptedDialog& d, UINT_PTR) {
        if (++ticks > 300) {
            d.EndDialog(-2);
            return;
        }
        if (!d.IsWindowVisible())
            return;
        if (step == steps.size()) {
            injector->Tap(XK_space);
            step = steps.size() + 1;
            return;
        }
        if (step > steps.size())
            return;
        if (!keysSent) {
            bool shift = false;
            for (KeySym key : steps[step].keys) {
                if (key == XK_Shift_L + 0x10000) {
                    injector->Key(XK_Shift_L, true);
                    shift = true;
                    continue;
                }
                injector->Tap(key);
            }
            if (shift)
                injector->Key(XK_Shift_L, false);
            keysSent = true;
            return;
        }
        const HWND focus = GetFocus();
        const int id =
            focus != 0 && GetParent(focus) == d.m_hWnd ? static_cast<int>(GetWindowLongPtrW(focus, GWLP_ID)) : 0;
        if (id != steps[step].focused)
            return;  // the keys may still be on their way
        seen.push_back(id);
        ++step;
        keysSent = false;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::vector<int> expected;
    for (const Step& s : steps)
        expected.push_back(s.focused);
    EXPECT_EQ(seen, expected);
}

size_t Inked(const std::vector<uint32_t>& pixels);

// The drawn pixels of one character, black on white, in a window of its own.
// The server may clear a new window once more when it exposes it: the text
// is drawn and read again until the read shows ink.
std::vector<uint32_t> DrawnGlyph(const std::u16string& text)
{
    CWnd window;
    if (!window.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 40, 40, 60, 40, 0, nullptr))
        return {};
    std::vector<uint32_t> pixels;
    PumpUntil(
        [&] {
            if (window.IsWindowVisible() == 0)
                return false;
            {
                afx::draw::Canvas canvas(window.m_hWnd);
                canvas.Fill({0, 0, 60, 40}, 0xFFFFFF);
                canvas.Text(4, 4, text, 0x000000, 60);
            }
            pixels = ReadPixels(window.m_hWnd, 0, 0, 60, 40);
            return Inked(pixels) > 0;
        },
        5000);
    window.DestroyWindow();
    return pixels;
}

size_t Inked(const std::vector<uint32_t>& pixels)
{
    size_t inked = 0;
    for (uint32_t pixel : pixels)
        inked += pixel != 0xFFFFFF ? 1 : 0;
    return inked;
}

TEST_F(DialogScreenTest, ScriptsTheFirstFontLacksDrawWithRealGlyphs)
{
    xtest::InputLock lock;
    // A private-use character no font has: the first font's missing-glyph box.
    const std::vector<uint32_t> box = DrawnGlyph(u"\U0010FFFD");
    ASSERT_FALSE(box.empty());
    ASSERT_GT(Inked(box), 0u);
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"Arabic ain", u"\u0639"},
        {"Devanagari ka", u"\u0915"},
        {"emoji grinning face", u"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> glyph = DrawnGlyph(c.text);
        EXPECT_GT(Inked(glyph), 0u);
        EXPECT_NE(glyph, box);
        EXPECT_GT(afx::draw::TextWidth(c.text), 0);
    }
}

TEST(FitTextEndTest, LongTextsKeepTheirEndBehindAnEllipsis)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
    const std::u16string path = u"/home/user/a/rather/long/path/to/the/folder/that/matters";
    EXPECT_EQ(afx::draw::FitTextEnd(path, 10000), path);
    const int room = afx::draw::TextWidth(u"\u2026/that/matters") + 1;
    const std::u16string fitted = afx::draw::FitTextEnd(path, room);
    EXPECT_EQ(fitted, u"\u2026/that/matters");
    EXPECT_LE(afx::draw::TextWidth(fitted), room);
    // A surrogate pair is never split.
    const std::u16string emoji = u"\U0001F600\U0001F600\U0001F600";
    const std::u16string cut = afx::draw::FitTextEnd(emoji, afx::draw::TextWidth(u"\u2026\U0001F600") + 1);
    ASSERT_FALSE(cut.empty());
    EXPECT_FALSE(cut[1] >= 0xDC00 && cut[1] <= 0xDFFF);
}

}  // namespace
