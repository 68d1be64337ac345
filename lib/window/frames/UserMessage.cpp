// Cross-thread user messages of frame windows: a process-wide ring of slots,
// each a value list and a memory stream, written under one lock by any
// thread and read on the window's thread when the posted kUserMessage that
// names the slot arrives.
#include "lib/window/frames/FrameObject.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/threads/LCriticalSection.h"
#include "lib/base/text/LString.h"
#include "platform/win32/types/Ids.h"

#include <exception>
#include <mutex>
#include <string>

namespace {

struct UserMessageRing {
    LCriticalSection lock;
    // The next slot to use.
    int index = 0;
    LVariantList params[LFrameObject::kUserMessageSlots];
    // Block size 8192 each, the memory stream's default.
    LMemoryStream streams[LFrameObject::kUserMessageSlots];
};

// Made on first use (thread-safely) and never destroyed: threads that post
// late in the process's exit still find it.
UserMessageRing& Ring()
{
    static auto* ring = new UserMessageRing();
    return *ring;
}

// "command:<command> value:<the list's text form>"
std::u16string CommandText(int command, const LVariantList& params)
{
    std::u16string values;
    VariantListToText(params, values);
    std::u16string text = u"command:";
    text += LStringW(command);
    text += u" value:";
    text += values;
    return text;
}

// A list of the one value, or an empty list for an empty value.
LVariantList ListOf(const LVariant& value)
{
    LVariantList params;
    if (!value.IsEmpty())
        params.push_back(value);
    return params;
}

// The forms without a stream of both operations: a new empty one.
template <void (LFrameObject::*Full)(int, LVariantList&, LMemoryStream&)>
void WithNewStream(LFrameObject& frame, int command, LVariantList& params)
{
    LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
    (frame.*Full)(command, params, stream);
}

}  // namespace

void LFrameObject::UserMessage(int command, LVariantList& params, LMemoryStream& stream)
{
    if (m_window == 0)
        return;
    if (GetCurrentThreadId() != m_creatingThread) {
        PostUserMessage(command, params, stream);
        return;
    }
    try {
        OnUserMessage(command, &params, &stream);
    } catch (const std::exception& e) {
        const std::u16string what = LStringW(e.what());
        Log(2,
            u"LFrameObject::UserMessage",
            u"An std exception error!" + CommandText(command, params) + u" excption:" + what);
    } catch (...) {
        Log(2, u"LFrameObject::UserMessage", u"An unknown exception error!" + CommandText(command, params));
    }
}

void LFrameObject::UserMessage(int command, LVariantList& params)
{
    WithNewStream<&LFrameObject::UserMessage>(*this, command, params);
}

void LFrameObject::UserMessage(int command, LVariant value)
{
    LVariantList params = ListOf(value);
    UserMessage(command, params);
}

void LFrameObject::PostUserMessage(int command, LVariantList& params, LMemoryStream& stream)
{
    if (m_window == 0)
        return;
    UserMessageRing& ring = Ring();
    std::lock_guard guard(ring.lock);
    try {
        int i = ring.index;
        if (i < 0 || i >= kUserMessageSlots) {
            i = 0;
            ring.index = 0;
        }
        ring.params[i].clear();
        ring.params[i] = params;
        ring.streams[i].Clear();
        if (stream.GetSize() != 0)
            ring.streams[i].MoveFrom(stream);
        ::PostMessageW(m_window, kUserMessage, static_cast<WPARAM>(command), static_cast<LPARAM>(i));
        ring.index = i + 1 >= kUserMessageSlots ? 0 : i + 1;
    } catch (...) {
        // The ring path reports nothing; the lock is released by the guard.
    }
}

void LFrameObject::PostUserMessage(int command, LVariantList& params)
{
    WithNewStream<&LFrameObject::PostUserMessage>(*this, command, params);
}

void LFrameObject::PostUserMessage(int command, LVariant value)
{
    LVariantList params = ListOf(value);
    PostUserMessage(command, params);
}

void LFrameObject::DeliverUserMessage(WPARAM wParam, LPARAM lParam)
{
    // Any client of the display can post this message: a slot outside the
    // ring is refused.
    if (lParam < 0 || lParam >= kUserMessageSlots) {
        Log(2, u"LFrameObject::_WndProc", u"User message slot out of range: " + LStringW(static_cast<long>(lParam)));
        return;
    }
    const int slot = static_cast<int>(lParam);
    // Take the slot's values under the lock, so that a sender reusing the
    // slot meanwhile does not race with the handler. The list stays in the
    // slot until it is reused; the stream is emptied by the move.
    LVariantList params;
    LMemoryStream stream(LMemoryStream::kDefaultBlockSize);
    {
        UserMessageRing& ring = Ring();
        std::lock_guard guard(ring.lock);
        params = ring.params[slot];
        stream.MoveFrom(ring.streams[slot]);
    }
    OnUserMessage(static_cast<int>(wParam), &params, &stream);
}
