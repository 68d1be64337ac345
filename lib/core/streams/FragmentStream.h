// One stream over an ordered list of other streams, presenting their bytes
// end to end.
#pragma once

#include "lib/core/streams/Stream.h"

#include <cstdint>
#include <vector>

class LFragmentStream : public LStream {
public:
    // Copies the list; the parts are not owned and must outlive the
    // fragment; a null part counts as empty. Position 0.
    explicit LFragmentStream(const std::vector<LStream*>& parts);
    ~LFragmentStream() override;

    uint64_t GetPosition() const override { return m_position; }
    // p, or the size when p lies beyond it.
    void SetPosition(uint64_t position) override;
    // The sum of the parts' sizes.
    uint64_t GetSize() const override;
    // Does nothing.
    void SetSize(uint64_t size) override;
    // Read and Write walk the parts from the one that holds the position.
    // Each part moves at most what it holds after the offset reached in it,
    // at that offset, and keeps its own position (saved and restored). When
    // a part moves less than that, the walk stops there. The fragment
    // advances by the bytes moved and returns them.
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    LStreamType GetStreamType() const override { return stFragment; }

private:
    // Moves count bytes through the parts with transfer(part, offset in
    // buffer, bytes), which returns what the part moved.
    template <typename Transfer>
    uint32_t Walk(uint32_t count, Transfer transfer);

    std::vector<LStream*> m_parts;
    uint64_t m_position = 0;
};
