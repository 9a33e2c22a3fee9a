// The compositor: a dab's place and strength, the seven blend modes and StampDab, which lays a
// dab's colours through its mask onto the canvas. The tip and colours it lays are made by
// ptvBrushes.h; which instructions it uses is set there too (SetBrushPath).
#pragma once

#include "ptvShared.h"

#include <cstdint>

namespace ptv {

// One dab: the canvas pixel under the centre of the tip, and its strength in 16.16 fixed point
// (65536 is full strength, 0 paints nothing).
struct TDab {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Strength = 65536;
};

enum TBlendMode : int {
    bmNormal,
    bmScreen,
    bmColorDodge,
    bmLinearDodge,
    bmMultiply,
    bmColorBurn,
    bmLinearBurn,
};
constexpr int BlendModeCount = 7;

// Coverage 0..256 of a mask byte: 255 gives 0, 128 gives 127, 127 gives 129, 0 gives 256.
constexpr int MaskCoverage(std::uint8_t m) {
    const int v = 255 - m;
    return v + (v >> 7);
}

// Lays the rectangle of Src at (SrcX, SrcY) through Mask onto Dest at (X, Y), moving every
// destination byte toward the blend of destination and source by Strength (16.16) and by the
// mask's coverage. Clipped pixel by pixel against Dest and Src. Strength is limited to 0..65536;
// a Mode outside 0..6 composites as Normal. Strength 0 touches nothing, formats included.
void StampDab(TBitmap& Dest, int X, int Y, TBitmap& Src, int SrcX, int SrcY, TBitmap& Mask, int Strength,
              int Mode);

} // namespace ptv
