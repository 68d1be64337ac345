// The four patient-orientation texts shown at the edges of an image, which
// move round when the image is rotated or flipped.
#pragma once

#include "lib/base/text/LString.h"

struct LOrientationLabels {
    LStringA top;
    LStringA bottom;
    LStringA left;
    LStringA right;

    // Only the top text is looked at.
    bool IsEmpty() const { return top.empty(); }
    void Clear()
    {
        top.clear();
        bottom.clear();
        left.clear();
        right.clear();
    }
    // Clockwise by 90, 180 or 270 degrees; other angles change nothing.
    void Rotate(int degrees);
    // 1 exchanges left and right, 2 top and bottom; others change nothing.
    void Flip(int flip);
};
