// The set of modifier keys and mouse buttons handed to mouse and key
// handlers: one bit per member, bit n for the member numbered n.
#pragma once

#include <cstdint>

enum LShiftStateBit : int {
    ssShift = 0,
    ssAlt = 1,
    ssCtrl = 2,
    ssLeft = 3,
    ssRight = 4,
    ssMiddle = 5,
    ssWheel = 6,
    ssDouble = 7,
};

class LShiftState {
public:
    constexpr LShiftState() = default;

    // Adds member n; any n outside 0..7 is ignored.
    constexpr void Include(int n)
    {
        if (n >= 0 && n <= 7) {
            m_bits = static_cast<uint8_t>(m_bits | (1u << n));
        }
    }
    constexpr bool Contains(int n) const { return n >= 0 && n <= 7 && ((m_bits >> n) & 1u) != 0; }
    constexpr bool IsEmpty() const { return m_bits == 0; }

    friend constexpr bool operator==(const LShiftState&, const LShiftState&) = default;

private:
    uint8_t m_bits = 0;
};

static_assert(sizeof(LShiftState) == 1);
