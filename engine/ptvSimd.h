// What the engine's vector paths share: what the processor has (AVX2, FMA, AVX-512), whether the
// program lets the pixel paths use AVX2, and how the 48 bytes of sixteen colour pixels map to their
// pixels. Engine internal.
#pragma once

#include <cstdint>

namespace ptv {

// What the processor has, asked once. Written here only, so every unit asks the same way.
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// The fused multiply-add: AVX2 processors have it in practice, but it is asked all the same.
inline bool HasFma() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
// The byte-shuffle AVX-512 the filters' widest rows take.
inline bool HasAvx512() {
    static const bool has =
        HasAvx2() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    return has;
}

// AVX2 present and not switched off by SetBrushPath(TBrushPath::Plain).
bool UseAvx2();

// For each third of the 48 bytes of sixteen blue-green-red pixels, the pixel each byte belongs
// to: a byte shuffle by one of these spreads sixteen per-pixel bytes over that third.
alignas(16) inline constexpr std::uint8_t PixelOfByte[3][16] = {
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
    {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
    {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
};

} // namespace ptv
