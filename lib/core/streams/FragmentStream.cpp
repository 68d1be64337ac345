/*
 * Joins part streams end to end into one stream, with null parts counting as empty. Read and Write
 * share Walk, which maps the position into each part in turn and restores that part's own position
 * afterwards; the parts fix the size and are not deleted here.
 */
#include "lib/core/streams/FragmentStream.h"

#include <algorithm>

LFragmentStream::LFragmentStream(const std::vector<LStream*>& parts) : m_parts(parts) {}

LFragmentStream::~LFragmentStream() = default;

// Clamped to the parts' total size at this moment.
void LFragmentStream::SetPosition(uint64_t position) { m_position = std::min(position, GetSize()); }

uint64_t LFragmentStream::GetSize() const
{
    uint64_t size = 0;
    for (const LStream* part : m_parts)
        size += part ? part->GetSize() : 0;
    return size;
}

void LFragmentStream::SetSize(uint64_t) {}

template <typename Transfer>
uint32_t LFragmentStream::Walk(uint32_t count, Transfer transfer)
{
    const uint64_t size = GetSize();
    // Example: size 100, position 90 and count 30 give wanted 10, so a write never grows the
    // stream.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, size > m_position ? size - m_position : 0));
    uint32_t moved = 0;
    uint64_t offset = m_position;  // inside the part being walked
    for (LStream* part : m_parts) {
        if (moved == wanted)
            break;
        if (!part)
            continue;
        const uint64_t partSize = part->GetSize();
        // With parts of 40 and 60 bytes and position 50, the first is skipped and the walk starts
        // at offset 10 of the second.
        if (offset >= partSize) {
            offset -= partSize;
            continue;
        }
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(wanted - moved, partSize - offset));
        const uint64_t saved = part->GetPosition();
        uint32_t done = 0;
        try {
            part->SetPosition(offset);
            done = std::min(transfer(*part, moved, piece), piece);
        } catch (...) {
            part->SetPosition(saved);
            throw;
        }
        part->SetPosition(saved);
        moved += done;
        offset = 0;
        // A short transfer ends the walk; later parts are not touched.
        if (done < piece)
            break;
    }
    m_position += moved;
    return moved;
}

uint32_t LFragmentStream::Read(void* buffer, uint32_t count)
{
    auto* to = static_cast<BYTE*>(buffer);
    return Walk(count, [to](LStream& part, uint32_t at, uint32_t n) { return part.Read(to + at, n); });
}

uint32_t LFragmentStream::Write(const void* buffer, uint32_t count)
{
    const auto* from = static_cast<const BYTE*>(buffer);
    return Walk(count, [from](LStream& part, uint32_t at, uint32_t n) { return part.Write(from + at, n); });
}
