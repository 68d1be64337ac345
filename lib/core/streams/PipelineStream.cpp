/*
 * Implements both ends of a pipe over one shared LPipelineState: the reader end creates the state
 * and the writer end attaches to it as the second copy. The writer stores the total, then fills
 * fixed-size blocks appended to the state's deque, adds each chunk to available under the lock and
 * sets the data event. The reader takes the front block, copies what is available, pops the block
 * once it is used up and resets the event when nothing is left. An end that sets failed makes the
 * other end throw at its next step.
 */
#include "lib/core/streams/PipelineStream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "platform/win32/types/Ids.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr const char* kLogFile = "Stream.cpp";
constexpr uint32_t kBlockStreamGranularity = 8192;
constexpr DWORD kReaderPollMs = 20;

}  // namespace

LPipelineState::~LPipelineState() = default;

// ---- Ends -----------------------------------------------------------------------------------------

LPipelineStream::LPipelineStream() : m_mode(kReader), m_state(std::make_shared<LPipelineState>())
{
    // The reader end counts as the first copy; the writer constructor raises the count to 2.
    m_state->copies = 1;
}

LPipelineStream::LPipelineStream(LPipelineStream& reader, bool waitAtEnd) : m_mode(kWriter), m_waitAtEnd(waitAtEnd)
{
    std::shared_ptr<LPipelineState> state = reader.m_state;
    // A reader that was Reset holds no state, so it cannot take a writer.
    if (!state)
        throw LException("The pipe object can have only one copy of");
    // The test and the update happen under one lock, so two writers built at the same time cannot
    // both attach.
    std::lock_guard<LCriticalSection> guard(state->lock);
    if (state->copies >= 2)
        throw LException("The pipe object can have only one copy of");
    state->copies = 2;
    m_state = std::move(state);
}

LPipelineStream::~LPipelineStream()
{
    try {
        if (m_state) {
            // A writer destroyed before SetSize leaves total at 0, so nothing is marked failed.
            // The Set below still wakes a reader blocked in GetSize, which then returns 0.
            if (m_moved < m_state->total.load())
                m_state->failed = true;
            if (m_mode == kWriter)
                m_state->data.Set();
            std::lock_guard<LCriticalSection> guard(m_state->lock);
            // The last end lets the unread blocks go; the state itself goes
            // with the last reference.
            if (--m_state->copies <= 0)
                m_state->blocks.clear();
        }
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, u"LPipelineStream::~LPipelineStream", u"An unknown exception error!");
    }
}

void LPipelineStream::ThrowReadAborted()
{
    throw LException("The pipeline data write error occurs, the read process is aborted.");
}

void LPipelineStream::ThrowWriteAborted()
{
    throw LException("Pipeline data read error has occurred, the writing process is aborted.");
}

// ---- LStream slots --------------------------------------------------------------------------------

void LPipelineStream::SetPosition(uint64_t) {}

uint64_t LPipelineStream::GetSize() const
{
    if (!m_state)
        return 0;
    // There is only one wait. A wake-up from the writer's destructor rather than from SetSize
    // leaves total at 0, so this returns 0.
    if (m_mode == kReader && m_state->total.load() == 0) {
        m_state->data.Wait();
        m_state->data.Reset();
    }
    if (m_state->failed)
        ThrowReadAborted();
    return static_cast<uint64_t>(m_state->total.load());
}

void LPipelineStream::SetSize(uint64_t size)
{
    if (m_mode != kWriter || !m_state)
        return;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw LException("The pipeline moves at most 2147483647 bytes");
    }
    m_state->total = static_cast<int32_t>(size);
    m_state->data.Set();
}

int64_t LPipelineStream::Available() const
{
    std::lock_guard<LCriticalSection> guard(m_state->lock);
    return m_state->available;
}

uint32_t LPipelineStream::Read(void* buffer, uint32_t count)
{
    if (m_mode != kReader || !m_state)
        return 0;
    LPipelineState& state = *m_state;
    auto* to = static_cast<BYTE*>(buffer);
    uint32_t copied = 0;
    // Before SetSize, total is 0, so Read returns 0 at once without waiting. A Read after the
    // whole total has moved also returns 0.
    while (copied < count && m_moved < state.total.load()) {
        // available is read again under the lock before every wait, so a
        // signal that the reset below cleared too early costs no data. The
        // same holds for a writer that gave up: it marks the pipe failed
        // before it signals, so failed is looked at before waiting too.
        if (Available() == 0 && !state.failed)
            state.data.Wait();
        if (state.failed)
            ThrowReadAborted();
        int64_t available;
        {
            std::lock_guard<LCriticalSection> guard(state.lock);
            // A block is picked up only when this end holds none, which is the case after the
            // previous block was used up and popped.
            if (!m_block && !state.blocks.empty()) {
                m_block = state.blocks.front().get();
                m_blockOffset = 0;
            }
            available = state.available;
        }
        if (m_block && available > 0) {
            // n is bounded by the rest of the request, the rest of this block, and what the writer
            // has counted as written, which may end inside the block it is still filling. Example:
            // count 100, 30 bytes left in the block and 500 available moves 30 bytes and pops the
            // block; the next pass continues in the next block.
            const uint32_t n =
                static_cast<uint32_t>(std::min<int64_t>({count - copied, kBlockSize - m_blockOffset, available}));
            // The copy runs without the lock because the writer adds bytes to available only after
            // copying them, and it writes only past them.
            std::memcpy(to + copied, m_block->GetMemory() + m_blockOffset, n);
            m_blockOffset += n;
            m_moved += n;
            copied += n;
            std::lock_guard<LCriticalSection> guard(state.lock);
            if (m_blockOffset == kBlockSize) {
                // Used up: the writer has let it go already.
                state.blocks.pop_front();
                m_block = nullptr;
            }
            state.available -= n;
            available = state.available;
        }
        if (available == 0)
            state.data.Reset();
    }
    return copied;
}

uint32_t LPipelineStream::Write(const void* buffer, uint32_t count)
{
    if (m_mode != kWriter || !m_state)
        return 0;
    LPipelineState& state = *m_state;
    if (state.total.load() == 0)
        throw LException("ERROR:LPipelineStream data size is not set,can not write.");
    const auto* from = static_cast<const BYTE*>(buffer);
    uint32_t placed = 0;
    while (placed < count) {
        if (state.failed)
            ThrowWriteAborted();
        if (!m_block) {
            // The deque owns each block. m_block is only a raw pointer to the back block, and that
            // block stays in the deque until the reader pops it.
            auto block = std::make_unique<LMemoryStream>(kBlockStreamGranularity);
            block->SetSize(kBlockSize);
            m_block = block.get();
            m_blockOffset = 0;
            std::lock_guard<LCriticalSection> guard(state.lock);
            state.blocks.push_back(std::move(block));
        }
        // Writing kBlockSize + 10 bytes into a new pipe fills one block, lets it go, and starts a
        // second block holding 10 bytes.
        const uint32_t n = std::min(count - placed, kBlockSize - m_blockOffset);
        std::memcpy(m_block->GetMemory() + m_blockOffset, from + placed, n);
        m_blockOffset += n;
        m_moved += n;
        placed += n;
        // A full block is let go before the reader may count its last byte,
        // so the reader never frees a block this end still points to.
        if (m_blockOffset == kBlockSize)
            m_block = nullptr;
        {
            std::lock_guard<LCriticalSection> guard(state.lock);
            // available grows only after the copy, so the reader does not read bytes that are not
            // yet in place.
            state.available += n;
        }
        state.data.Set();
    }
    // The wait starts only once this end has moved the total. count is returned whole, even for
    // bytes past the total.
    if (m_waitAtEnd && m_moved >= state.total.load())
        WaitForReaderEnd();
    return count;
}

void LPipelineStream::WaitForReaderEnd()
{
    LPipelineState& state = *m_state;
    for (;;) {
        int copies;
        {
            std::lock_guard<LCriticalSection> guard(state.lock);
            copies = state.copies;
        }
        // An end sets failed before it detaches, so failed is settled once
        // copies has dropped.
        if (state.failed)
            ThrowWriteAborted();
        if (copies <= 1)
            return;
        Sleep(kReaderPollMs);
    }
}

uint64_t LPipelineStream::Seek(int64_t, int) { return 0; }

// ---- Pipeline operations --------------------------------------------------------------------------

int64_t LPipelineStream::GetAvailable() const { return m_state ? Available() : 0; }

void LPipelineStream::Abort()
{
    if (m_state)
        m_state->failed = true;
}

void LPipelineStream::Reset()
{
    m_moved = 0;
    // Mode 0 makes Read, Write and SetSize do nothing. The state reference is dropped without
    // lowering copies, so the state still counts this end, and the destructor then finds no state
    // and does nothing.
    m_mode = 0;
    m_block = nullptr;
    m_blockOffset = 0;
    m_state.reset();
    m_waitAtEnd = false;
}

size_t LPipelineStream::GetBlockCount() const
{
    if (!m_state)
        return 0;
    std::lock_guard<LCriticalSection> guard(m_state->lock);
    return m_state->blocks.size();
}
