// Mouse, wheel and key input of frame windows: real input injected into the
// server (XTest), and wheel messages with screen points left of the origin.
#include "frameobject_test_support.h"

#include "lib/window/frames/FrameObject.h"

#include "platform/win32/x11/Input.h"

#include <chrono>
#include <memory>

namespace {

using frametest::Call;
using frametest::Injector;
using frametest::PumpFor;
using frametest::PumpUntil;
using frametest::RawClient;
using frametest::RecordingFrame;

LShiftState Shift(std::initializer_list<int> bits)
{
    LShiftState s;
    for (int b : bits)
        s.Include(b);
    return s;
}

// A mapped parent of another client at (900, 650), 300 x 200, with a
// following frame window in it: low on the right of the screen, away from
// the windows that other tests' controllers and hosts map near the origin,
// which would catch the injected input when they lie above it.
class FrameInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FRAMETEST_REQUIRE_DISPLAY();
        injector = std::make_unique<Injector>();
        if (!injector->Usable())
            GTEST_SKIP() << "no XTest";
        client = std::make_unique<RawClient>();
        parent = client->CreateWindow(900, 650, 300, 200);
        frame = std::make_unique<RecordingFrame>(parent, true);
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(PumpUntil([&] { return Viewable(frame->GetHandle()); }));
        // Start off the window, so that every move below is a real motion.
        injector->MoveTo(5, 5);
        PumpFor(20);
        frame->calls.clear();
    }
    void TearDown() override
    {
        frame.reset();
        injector.reset();
        frametest::PumpWaiting();
    }

    bool Viewable(HWND hwnd)
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(client->display(), hwnd, &a) != 0 && a.map_state == IsViewable;
    }
    void Click(unsigned button)
    {
        injector->Button(button, true);
        injector->Button(button, false);
    }

    std::unique_ptr<Injector> injector;
    std::unique_ptr<RawClient> client;
    HWND parent = 0;
    std::unique_ptr<RecordingFrame> frame;
};

TEST_F(FrameInputTest, ButtonsGiveTheirOwnBitsCaptureAndFocus)
{
    struct Case {
        unsigned button;
        KeySym modifier;  // held during the click, 0 for none
        bool takeFocus;
        LShiftState shift;
        bool focusedAtPress;
    } cases[] = {
        {1, 0, false, Shift({ssLeft}), false},
        {2, 0, true, Shift({ssMiddle}), false},
        {3, 0, true, Shift({ssRight}), false},  // a right press never moves the focus
        {1, 0, true, Shift({ssLeft}), true},    // focus comes before OnMouseDown
        {1, XK_Control_L, false, Shift({ssLeft, ssCtrl}), false},
        {3, XK_Shift_L, false, Shift({ssRight, ssShift}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " modifier " << c.modifier);
        // A fresh window each time, so that no earlier press gave it focus.
        frame = std::make_unique<RecordingFrame>(parent, true);
        frame->SetFocusable(c.takeFocus);
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(PumpUntil([&] { return Viewable(frame->GetHandle()); }));
        const HWND hwnd = frame->GetHandle();
        injector->MoveTo(950, 680);
        if (c.modifier != 0)
            injector->Key(c.modifier, true);
        Click(c.button);
        if (c.modifier != 0)
            injector->Key(c.modifier, false);
        ASSERT_TRUE(PumpUntil([&] { return frame->Count("MouseUp") == 1; }));
        const std::vector<Call> clicks = frame->Only({"MouseDown", "MouseUp"});
        ASSERT_EQ(clicks.size(), 2u);
        EXPECT_EQ(clicks[0].what, "MouseDown");
        EXPECT_EQ(clicks[0].shift, c.shift);
        EXPECT_EQ(clicks[0].point, LPoint(50, 30));
        EXPECT_EQ(clicks[0].focused, c.focusedAtPress);
        EXPECT_EQ(clicks[0].capture, hwnd);
        EXPECT_EQ(clicks[1].shift, c.shift);
        EXPECT_EQ(clicks[1].point, LPoint(50, 30));
        EXPECT_NE(GetCapture(), hwnd);
        EXPECT_EQ(frame->IsFocused(), c.focusedAtPress);
    }
}

TEST_F(FrameInputTest, MoveWithAButtonHeldCarriesAllButtons)
{
    injector->MoveTo(950, 680);
    injector->Button(1, true);
    injector->MoveTo(960, 685);
    ASSERT_TRUE(PumpUntil([&] {
        const auto moves = frame->Only({"MouseMove"});
        return !moves.empty() && moves.back().point == LPoint(60, 35);
    }));
    EXPECT_EQ(frame->Only({"MouseMove"}).back().shift, Shift({ssLeft}));
    injector->Button(1, false);
    ASSERT_TRUE(PumpUntil([&] { return frame->Count("MouseUp") == 1; }));
}

TEST_F(FrameInputTest, DoubleClickIsPressReleaseDblClickRelease)
{
    injector->MoveTo(950, 680);
    // The server stamps each press; on a loaded machine the two clicks can
    // land further apart than the double-click time. Such a pair is two
    // single clicks by design, so the pair is retried, after a pause that
    // keeps it from pairing with the previous press, until one went quickly.
    std::vector<Call> clicks;
    for (int attempt = 0; attempt < 5; ++attempt) {
        frame->calls.clear();
        const auto started = std::chrono::steady_clock::now();
        Click(1);
        Click(1);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(PumpUntil([&] { return frame->Count("MouseUp") == 2; }));
        clicks = frame->Only({"MouseDown", "MouseUp", "DblClick"});
        if (took < std::chrono::milliseconds(win32::detail::kDoubleClickMs / 2))
            break;
        PumpFor(static_cast<int>(win32::detail::kDoubleClickMs) + 100);
    }
    ASSERT_EQ(clicks.size(), 4u);
    const char* expected[] = {"MouseDown", "MouseUp", "DblClick", "MouseUp"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(clicks[i].what, expected[i]);
        EXPECT_EQ(clicks[i].shift, Shift({ssLeft}));  // never ssDouble
        EXPECT_EQ(clicks[i].point, LPoint(50, 30));
    }
}

TEST_F(FrameInputTest, WheelOverAParentLeftOfTheOrigin)
{
    const HWND left = client->CreateWindow(-100, 650, 400, 200);
    frame = std::make_unique<RecordingFrame>(left, true);
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(PumpUntil([&] { return Viewable(frame->GetHandle()); }));
    EXPECT_EQ(frame->GetScreenRect().left, -100);
    injector->MoveTo(50, 700);
    Click(4);
    Click(5);
    ASSERT_TRUE(PumpUntil([&] { return frame->Count("MouseWheel") == 2; }));
    const std::vector<Call> turns = frame->Only({"MouseWheel"});
    EXPECT_EQ(turns[0].delta, 120);
    EXPECT_EQ(turns[1].delta, -120);
    for (const Call& turn : turns) {
        EXPECT_EQ(turn.shift, Shift({ssWheel}));
        EXPECT_EQ(turn.point, LPoint(150, 50));
    }
}

TEST_F(FrameInputTest, KeysCarryTheModifiersHeldNow)
{
    frame->SetFocusable(true);
    frame->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return frame->IsFocused() && frame->Count("SetFocus") == 1; }));
    struct Case {
        KeySym modifier;
        LShiftState shift;
    } cases[] = {
        {0, Shift({})},
        {XK_Shift_L, Shift({ssShift})},
        {XK_Control_L, Shift({ssCtrl})},
        {XK_Alt_L, Shift({ssAlt})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "modifier " << c.modifier);
        frame->calls.clear();
        auto keyA = [&](const char* what) {
            std::vector<Call> out;
            for (const Call& k : frame->Only({what})) {
                if (k.value == 'A')
                    out.push_back(k);
            }
            return out;
        };
        // The state is read when the message is handled, so the keys stay
        // down until it has been.
        if (c.modifier != 0)
            injector->Key(c.modifier, true);
        injector->Key(XK_a, true);
        ASSERT_TRUE(PumpUntil([&] { return keyA("KeyDown").size() == 1; }));
        injector->Key(XK_a, false);
        ASSERT_TRUE(PumpUntil([&] { return keyA("KeyUp").size() == 1; }));
        if (c.modifier != 0)
            injector->Key(c.modifier, false);
        EXPECT_EQ(keyA("KeyDown")[0].shift, c.shift);
        EXPECT_EQ(keyA("KeyUp")[0].shift, c.shift);
    }
}

// Wheel messages carry screen points as signed 16-bit halves. A following
// window converts with its cached rectangles; one that does not follow has
// empty ones and converts with its real position.
TEST(FrameObjectWheelTest, ScreenPointsLeftOfTheOriginBecomeClientPoints)
{
    FRAMETEST_REQUIRE_DISPLAY();
    RawClient client;
    const HWND parent = client.CreateWindow(-100, 300, 400, 200);
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "not following");
        RecordingFrame frame(parent, follow);
        ASSERT_TRUE(frame.Create());
        const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(MK_SHIFT | MK_RBUTTON), static_cast<WORD>(-240));
        const LPARAM lParam = MAKELPARAM(static_cast<WORD>(-50), static_cast<WORD>(320));
        EXPECT_EQ(SendMessageW(frame.GetHandle(), WM_MOUSEWHEEL, wParam, lParam), 0);
        const std::vector<Call> turns = frame.Only({"MouseWheel"});
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].delta, -240);
        EXPECT_EQ(turns[0].shift, Shift({ssShift, ssRight, ssWheel}));
        EXPECT_EQ(turns[0].point, LPoint(50, 20));
    }
}

}  // namespace
