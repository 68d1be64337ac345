// The identifier of one image: three narrow texts (GB18030), first, second
// and third, that together name it. Variants carry it as their IMAGEUID kind.
#pragma once

#include "lib/base/text/LString.h"

class LImageUID {
public:
    LImageUID() = default;
    LImageUID(LStringA firstText, LStringA secondText, LStringA thirdText);
    LImageUID(const LImageUID&) = default;
    LImageUID(LImageUID&&) noexcept = default;
    LImageUID& operator=(const LImageUID&) = default;
    LImageUID& operator=(LImageUID&&) noexcept = default;

    // All three texts equal, byte for byte (as LStringA compares them).
    bool operator==(const LImageUID& other) const;
    bool operator!=(const LImageUID& other) const { return !(*this == other); }
    // The first of first, second and third whose texts differ decides, by
    // LStringA's byte-wise order; all equal is not less.
    bool operator<(const LImageUID& other) const;

    // All three texts empty.
    bool IsEmpty() const;
    void Clear();

    LStringA first;
    LStringA second;
    LStringA third;
};
