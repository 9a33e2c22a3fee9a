// The brush's blend table in plain integers, a byte of the surface d and of the paint s: the
// reference that the canvas's and the layers' dabs are both checked against.
#pragma once

#include "ptvCompositor.h"

#include <algorithm>

inline int ReferenceBlend(int mode, int d, int s) {
    using namespace ptv;
    switch (mode) {
    case bmScreen:
        return 255 - (255 - s) * (255 - d) / 255;
    case bmColorDodge:
        return s == 255 ? 255 : std::min(255, d * 255 / (255 - s));
    case bmLinearDodge:
        return std::min(255, d + s);
    case bmMultiply:
        return s * d / 255;
    case bmColorBurn:
        return s == 0 ? 0 : std::max(0, (d + s - 255) * 255 / s);
    case bmLinearBurn:
        return std::max(0, d + s - 255);
    default:
        return s;
    }
}
