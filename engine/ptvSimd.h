// What the engine's vector paths share: whether the processor has AVX2 and the program lets the
// pixel paths use it, and how the 48 bytes of sixteen colour pixels map to their pixels. Engine
// internal.
#pragma once

#include <cstdint>

namespace ptv {

// AVX2 present and not switched off by SetBrushPath(TBrushPath::Plain).
bool UseAvx2();
bool HasAvx2();
// The fused multiply-add: AVX2 processors have it in practice, but it is asked all the same.
bool HasFma();

// For each third of the 48 bytes of sixteen blue-green-red pixels, the pixel each byte belongs
// to: a byte shuffle by one of these spreads sixteen per-pixel bytes over that third.
alignas(16) inline constexpr std::uint8_t PixelOfByte[3][16] = {
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
    {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
    {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
};

} // namespace ptv
