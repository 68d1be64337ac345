// Windows of another process: a helper process (this binary in a peer mode)
// owns a top-level window that the tests post and send to, and create
// children in.
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;
using wintest::Messages;

namespace {

constexpr UINT kPeerResize = WM_USER + 10;    // posted: wParam width, lParam height
constexpr UINT kPeerMove = WM_USER + 11;      // posted: wParam x, lParam y (signed)
constexpr UINT kPeerDestroy = WM_USER + 12;   // posted: the peer destroys its window
constexpr UINT kPeerAdd = WM_USER + 13;       // sent: returns wParam + lParam (signed)
constexpr UINT kPeerRecord = WM_USER + 14;    // posted: the peer says "post <wParam> <lParam>"
constexpr UINT kPeerDie = WM_USER + 15;       // sent: the peer ends without answering
constexpr UINT kPeerSendBack = WM_USER + 16;  // sent: wParam a test window; returns its kAskTest answer + 1
constexpr UINT kAskTest = WM_USER + 17;

struct PeerGeometry {
    int x, y, width, height;
};
PeerGeometry peerGeometry{};

LRESULT PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PeerGeometry& g = peerGeometry;
    switch (message) {
    case kPeerResize:
        g.width = static_cast<int>(wParam);
        g.height = static_cast<int>(lParam);
        MoveWindow(hwnd, g.x, g.y, g.width, g.height, TRUE);
        return 0;
    case kPeerMove:
        g.x = static_cast<int32_t>(wParam);
        g.y = static_cast<int>(lParam);
        MoveWindow(hwnd, g.x, g.y, g.width, g.height, TRUE);
        return 0;
    case kPeerDestroy:
        DestroyWindow(hwnd);
        wintest::PeerSay("destroyed");
        return 0;
    case kPeerAdd:
        return static_cast<LRESULT>(wParam) + lParam;
    case kPeerRecord:
        wintest::PeerSay("post " + std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    case kPeerDie:
        _exit(0);
    case kPeerSendBack:
        return SendMessageW(static_cast<HWND>(wParam), kAskTest, 0, 0) + 1;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Args: x y width height of the peer's window.
int ParentPeer(const std::vector<std::string>& args)
{
    if (args.size() != 4)
        return 2;
    for (UINT message : {kPeerResize, kPeerMove, kPeerDestroy, kPeerAdd, kPeerRecord, kPeerDie, kPeerSendBack}) {
        ChangeWindowMessageFilter(message, MSGFLT_ADD);
    }
    peerGeometry = PeerGeometry{std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3])};
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = u"LTestPeerParent";
    RegisterClassW(&wc);
    const PeerGeometry& g = peerGeometry;
    HWND hwnd = CreateWindowExW(
        0, u"LTestPeerParent", u"", WS_VISIBLE, g.x, g.y, g.width, g.height, 0, nullptr, nullptr, nullptr);
    wintest::PeerSay("hwnd " + std::to_string(hwnd));
    MSG msg;
    while (GetMessageW(&msg, 0, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
wintest::PeerMode parentPeer("parent", ParentPeer);

class MessageProcessTest : public wintest::WindowFixture {
protected:
    // Starts a peer with its window and returns the window.
    HWND StartPeer(const std::string& geometry = "50 60 300 200")
    {
        peer_ = std::make_unique<wintest::Peer>("parent", geometry);
        std::string line = peer_->ReadLineStartingWith("hwnd ");
        EXPECT_FALSE(line.empty()) << "the peer made no window";
        return line.empty() ? 0 : static_cast<HWND>(std::stoul(line.substr(5)));
    }

    void TearDown() override
    {
        peer_.reset();
        WindowFixture::TearDown();
    }

    std::unique_ptr<wintest::Peer> peer_;
    // The peer asks back with kAskTest.
    wintest::AllowFromOthers allowed_{kAskTest};
};

RECT ClientOf(HWND hwnd)
{
    RECT rect{-1, -1, -1, -1};
    GetClientRect(hwnd, &rect);
    return rect;
}

POINT OriginOf(HWND hwnd)
{
    POINT point{0, 0};
    ClientToScreen(hwnd, &point);
    return point;
}

TEST_F(MessageProcessTest, PostsKeepTheirOrderAndTheirThirtyTwoBitValues)
{
    HWND target = StartPeer();
    ASSERT_NE(target, 0u);
    constexpr int kPosts = 300;
    for (int i = 0; i < kPosts; ++i)
        ASSERT_TRUE(PostMessageW(target, kPeerRecord, static_cast<WPARAM>(i), -i));
    ASSERT_TRUE(PostMessageW(target, kPeerRecord, 0xFFFFFFFFu, -5));
    // Values beyond 32 bits are cut to their low 32 bits, as on the original platform.
    ASSERT_TRUE(PostMessageW(target, kPeerRecord, 0x100000007u, 0x100000003));
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_EQ(peer_->ReadLine(), "post " + std::to_string(i) + " " + std::to_string(-i));
    }
    EXPECT_EQ(peer_->ReadLine(), "post 4294967295 -5");
    EXPECT_EQ(peer_->ReadLine(), "post 7 3");
}

TEST_F(MessageProcessTest, SendsWaitForTheResultAndServeSendsMeanwhile)
{
    HWND target = StartPeer();
    ASSERT_NE(target, 0u);
    EXPECT_EQ(SendMessageW(target, kPeerAdd, 40, 2), 42);
    EXPECT_EQ(SendMessageW(target, kPeerAdd, 0, -7), -7);

    // The peer sends back to us while we wait for it.
    HWND mine = MakeWindow(0, 0, 0, 10, 10);
    wintest::SetHook([](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != kAskTest)
            return false;
        *result = 99;
        return true;
    });
    EXPECT_EQ(SendMessageW(target, kPeerSendBack, mine, 0), 100);
    EXPECT_EQ(Count(kAskTest, mine), 1u);
}

TEST_F(MessageProcessTest, ASendToAPeerThatDiesWhileItWaitsReturnsZero)
{
    HWND target = StartPeer();
    ASSERT_NE(target, 0u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageW(target, kPeerDie, 0, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(peer_->Wait(), 0);
}

TEST_F(MessageProcessTest, PostsAndSendsToAWindowThatIsGoneFail)
{
    // The peer lives on, so that the server gives the window's id to no one
    // else meanwhile.
    HWND target = StartPeer();
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(PostMessageW(target, kPeerRecord, 1, 1));
    EXPECT_EQ(peer_->ReadLine(), "post 1 1");
    ASSERT_TRUE(PostMessageW(target, kPeerDestroy, 0, 0));
    EXPECT_EQ(peer_->ReadLine(), "destroyed");
    // This thread watches the window since its first post: the server's
    // notice of the destruction makes later posts fail.
    EXPECT_TRUE(wintest::PumpUntil([&] { return !PostMessageW(target, kPeerRecord, 2, 2); }));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(target, kPeerAdd, 1, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A thread that never posted there checks at its first post.
    std::thread([&] {
        SetLastError(0);
        EXPECT_FALSE(PostMessageW(target, kPeerRecord, 3, 3));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }).join();
}

TEST_F(MessageProcessTest, AChildInsideAnotherProcessesWindow)
{
    HWND parent = StartPeer("50 60 300 200");
    ASSERT_NE(parent, 0u);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(ClientOf(parent).right, 300);
    EXPECT_EQ(ClientOf(parent).bottom, 200);
    EXPECT_EQ(OriginOf(parent).x, 50);
    EXPECT_EQ(OriginOf(parent).y, 60);

    // The parent is resized: the child hears nothing (it follows by asking).
    Log().clear();
    ASSERT_TRUE(PostMessageW(parent, kPeerResize, 400, 250));
    ASSERT_TRUE(wintest::PumpUntil([&] { return ClientOf(parent).right == 400; }));
    EXPECT_EQ(ClientOf(parent).bottom, 250);
    EXPECT_EQ(Count(WM_SIZE, child), 0u);
    ASSERT_TRUE(MoveWindow(child, 0, 0, 400, 250, TRUE));
    EXPECT_EQ(Count(WM_SIZE, child), 1u);
    wintest::PumpFor(50);
    EXPECT_EQ(Count(WM_SIZE, child), 1u);

    // Moved left of the screen: negative screen coordinates.
    ASSERT_TRUE(PostMessageW(parent, kPeerMove, static_cast<WPARAM>(static_cast<uint32_t>(-120)), 40));
    ASSERT_TRUE(wintest::PumpUntil([&] { return OriginOf(parent).x == -120; }));
    EXPECT_EQ(OriginOf(parent).y, 40);
    EXPECT_EQ(OriginOf(child).x, -120);
    EXPECT_EQ(OriginOf(child).y, 40);
}

TEST_F(MessageProcessTest, WindowsInsideAParentThatGoesAreDestroyedParentFirst)
{
    const struct {
        const char* what;
        bool killProcess;
    } cases[] = {{"the peer destroys its window", false}, {"the peer process ends", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND parent = StartPeer();
        ASSERT_NE(parent, 0u);
        HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent);
        HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 30, 20, child);
        ASSERT_TRUE(child && grandchild);
        Log().clear();
        if (c.killProcess) {
            peer_->Kill();
        } else {
            ASSERT_TRUE(PostMessageW(parent, kPeerDestroy, 0, 0));
        }
        wintest::ExpectDestroyedFromOutside(child, grandchild);
        peer_.reset();
    }
}

}  // namespace
