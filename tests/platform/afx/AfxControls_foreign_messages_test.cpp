// The controls' messages carry pointers (a text to show, a string to fill, a
// tree item): from another client of the display none of them may reach a
// control. A raw X connection posts and sends each of them, with a value
// that would be read or written as an address, to a static control, a
// button and a tree; the process lives on, every send is answered 0 and the
// controls keep what they had.
#include "afx_test_support.h"

#include "platform/afx/AfxControls.h"
#include "platform/afx/AfxTreeView.h"
#include "tests/support/exact_text.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace {

using testsupport::Exact;

// Another program's connection: posts and sends as the window layer's
// client messages, and collects the answers on a window of its own.
class RawPeer {
public:
    RawPeer() : display_(xtest::OpenDisplay())
    {
        if (display_ == nullptr)
            return;
        post_ = XInternAtom(display_, "L_WIN32_POST", False);
        send_ = XInternAtom(display_, "L_WIN32_SEND", False);
        reply_ = XInternAtom(display_, "L_WIN32_REPLY", False);
        replies_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSync(display_, False);
    }
    ~RawPeer()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool ok() const { return display_ != nullptr; }

    void Post(HWND target, UINT message, long wParam, long lParam) { Event(target, post_, message, wParam, lParam, 0); }
    void Send(HWND target, UINT message, long wParam, long lParam)
    {
        Event(target, send_, message, wParam, lParam, ++sequence_);
    }
    long sent() const { return sequence_; }

    // The answers that have come in, by sequence number.
    std::vector<std::pair<long, long>> TakeReplies()
    {
        std::vector<std::pair<long, long>> taken;
        XSync(display_, False);
        XEvent event;
        while (XCheckTypedWindowEvent(display_, replies_, ClientMessage, &event)) {
            if (event.xclient.message_type == reply_)
                taken.emplace_back(event.xclient.data.l[0], event.xclient.data.l[1]);
        }
        return taken;
    }

private:
    void Event(HWND target, Atom type, UINT message, long wParam, long lParam, long sequence)
    {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = target;
        event.message_type = type;
        event.format = 32;
        event.data.l[0] = static_cast<long>(message);
        event.data.l[1] = wParam;
        event.data.l[2] = lParam;
        event.data.l[3] = sequence;
        event.data.l[4] = static_cast<long>(replies_);
        XSendEvent(display_, target, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        XFlush(display_);
    }

    Display* display_;
    Atom post_ = 0;
    Atom send_ = 0;
    Atom reply_ = 0;
    Window replies_ = 0;
    long sequence_ = 0;
};

class ForeignControlMessagesTest : public afxtest::DisplayTest {};

TEST_F(ForeignControlMessagesTest, MessagesThatCarryPointersAreRefusedFromOtherClients)
{
    RawPeer peer;
    ASSERT_TRUE(peer.ok());
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, afx::DefaultWindowClass(), u"", 0, 0, 0, 300, 200, 0, nullptr));
    CStatic label;
    ASSERT_TRUE(
        label.CreateEx(0, afx::StaticClass(), u"kept", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent.m_hWnd, nullptr));
    CButton button;
    ASSERT_TRUE(button.CreateEx(
        0, afx::ButtonClass(), u"press", WS_CHILD | WS_VISIBLE, 0, 30, 100, 20, parent.m_hWnd, nullptr));
    CTreeCtrl tree;
    ASSERT_TRUE(
        tree.CreateEx(0, afx::TreeViewClass(), u"", WS_CHILD | WS_VISIBLE, 0, 60, 200, 100, parent.m_hWnd, nullptr));
    std::u16string text = u"item";
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = text.data();
    const HTREEITEM item = tree.InsertItem(&insert);
    ASSERT_NE(item, nullptr);

    const UINT messages[] = {
        afx::kSetControlText,
        afx::kGetControlText,
        TVM_INSERTITEMW,
        TVM_DELETEITEM,
        TVM_EXPAND,
        TVM_SELECTITEM,
        TVM_GETNEXTITEM,
        TVM_GETITEMW,
        TVM_SETITEMW,
        TVM_SORTCHILDRENCB,
        TVM_GETCOUNT,
        TVM_SETIMAGELIST,
        TVM_GETIMAGELIST,
    };
    // An address no mapping holds, and the item's own handle.
    const long values[] = {4096, static_cast<long>(reinterpret_cast<uintptr_t>(item))};
    for (const HWND target : {label.m_hWnd, button.m_hWnd, tree.m_hWnd, parent.m_hWnd}) {
        for (const UINT message : messages) {
            for (const long value : values) {
                peer.Post(target, message, TVGN_CHILD, value);
                peer.Send(target, message, TVGN_CHILD, value);
            }
        }
    }
    std::vector<std::pair<long, long>> replies;
    ASSERT_TRUE(afxtest::PumpUntil([&] {
        for (const auto& reply : peer.TakeReplies())
            replies.push_back(reply);
        return static_cast<long>(replies.size()) == peer.sent();
    })) << replies.size()
        << " of " << peer.sent() << " sends answered";
    for (const auto& [sequence, result] : replies)
        EXPECT_EQ(result, 0) << "send " << sequence;

    EXPECT_EQ(Exact(label.GetWindowText()), u"kept");
    EXPECT_EQ(Exact(button.GetWindowText()), u"press");
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(Exact(tree.GetItemText(item)), u"item");
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    parent.DestroyWindow();
}

}  // namespace
