// The byte arithmetic of the seven blend modes, shared by every row that lays a dab: the
// compositor's on the 24-bit canvas and the layer painter's on straight-alpha tiles, so that both
// give the same bytes. Scalar is the formula of the blend table, Vector the same on sixteen bytes
// (SSE2), Wide the same in sixteen 16-bit lanes (AVX2, for the modes that multiply or divide).
// Engine internal.
#pragma once

#include <algorithm>

#include <immintrin.h>

namespace ptv::blendops {

// div255(x) = x / 255 truncated, exact for 0 <= x <= 65025.
inline __m128i Div255(__m128i x) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// Byte-wise (a * b) / 255 truncated.
inline __m128i MulDiv255(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    return _mm_packus_epi16(lo, hi);
}

// Byte-wise 255 a / b truncated, for lanes with a <= b and b > 0; other lanes get junk that
// the caller masks.
inline __m128i Div255Ratio(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 k255 = _mm_set1_ps(255.0f);
    __m128i q16[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i a16 = half ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
        const __m128i b16 = half ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
        const __m128 alo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a16, zero)), k255);
        const __m128 ahi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a16, zero)), k255);
        const __m128 blo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b16, zero));
        const __m128 bhi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(b16, zero));
        q16[half] =
            _mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(alo, blo)), _mm_cvttps_epi32(_mm_div_ps(ahi, bhi)));
    }
    return _mm_packus_epi16(q16[0], q16[1]);
}

inline __m128i Not(__m128i x) {
    return _mm_xor_si128(x, _mm_set1_epi8(-1));
}

// One struct a mode: Scalar is the formula of the blend table, Vector the same on sixteen bytes.
struct TNormal {
    static int Scalar(int, int s) { return s; }
    static __m128i Vector(__m128i, __m128i s) { return s; }
};
struct TScreen {
    static int Scalar(int d, int s) { return 255 - (255 - s) * (255 - d) / 255; }
    static __m128i Vector(__m128i d, __m128i s) { return Not(MulDiv255(Not(s), Not(d))); }
};
struct TColorDodge {
    static int Scalar(int d, int s) { return s == 255 ? 255 : std::min(255, d * 255 / (255 - s)); }
    static __m128i Vector(__m128i d, __m128i s) {
        const __m128i b = Not(s); // 255 - s
        // d >= 255 - s (s = 255 included) saturates at 255; below it 255 d / (255 - s) < 255.
        const __m128i saturated = _mm_cmpeq_epi8(_mm_max_epu8(d, b), d);
        return _mm_or_si128(Div255Ratio(d, b), saturated);
    }
};
struct TLinearDodge {
    static int Scalar(int d, int s) { return std::min(255, d + s); }
    static __m128i Vector(__m128i d, __m128i s) { return _mm_adds_epu8(d, s); }
};
struct TMultiply {
    static int Scalar(int d, int s) { return s * d / 255; }
    static __m128i Vector(__m128i d, __m128i s) { return MulDiv255(s, d); }
};
struct TColorBurn {
    static int Scalar(int d, int s) { return s == 0 ? 0 : std::max(0, (d + s - 255) * 255 / s); }
    static __m128i Vector(__m128i d, __m128i s) {
        // t = max(0, d + s - 255); t = 0 gives 0 (a quotient truncated toward zero, then
        // clamped), otherwise 0 < t <= s and the result is 255 t / s.
        const __m128i t = _mm_subs_epu8(d, Not(s));
        const __m128i empty = _mm_cmpeq_epi8(t, _mm_setzero_si128());
        return _mm_andnot_si128(empty, Div255Ratio(t, s));
    }
};
struct TLinearBurn {
    static int Scalar(int d, int s) { return std::max(0, d + s - 255); }
    static __m128i Vector(__m128i d, __m128i s) { return _mm_subs_epu8(d, Not(s)); }
};

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

// The modes that multiply or divide work in sixteen 16-bit lanes, one for each byte, the bytes
// widened once: Wide(d, s) is the same formula as Vector, on values 0..255 in 16-bit lanes.

// x / 255 truncated, exact for 0 <= x <= 65025.
inline __m256i Div255Wide(__m256i x) {
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
}

inline __m256i NotWide(__m256i x) {
    return _mm256_sub_epi16(_mm256_set1_epi16(255), x);
}

// The quotient 255 a / b, truncated, for 16-bit lanes of bytes a and b, without a division: the
// divider was most of the dodge and burn modes' time. The estimate 255 a * rcp(b) + 0.1 comes
// from the processor's reciprocal, whose relative error is at most 1.5 * 2^-12 on every processor.
// - Where 255 a / b < 256 the estimate lies above the true quotient by less than 0.2, so it
//   truncates to q or q + 1. The remainder 255 a - q' b then tells which: it lies in [-b, b),
//   which a signed 16-bit lane holds, and is negative exactly for q + 1, taken back.
// - Where 255 a / b >= 256 (a > b) the estimate is at least 256 too, and the lane ends at 255 or
//   more, read as unsigned (the pack stops at 0x7FFF).
// - Where b = 0 the reciprocal is infinite and the lane ends at 0x7FFF or 0x8000.
// The callers turn the last two into their mode's value with one min or max.
inline __m256i Quotient255Wide(__m256i a, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x = _mm256_sub_epi16(_mm256_slli_epi16(a, 8), a); // 255 a <= 65025
    const __m256 bias = _mm256_set1_ps(0.1f);
    // Widened within each 128-bit half; the pack puts the lanes back in their order.
    const auto estimate = [&](__m256i x32, __m256i b32) {
        return _mm256_cvttps_epi32(
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(x32), _mm256_rcp_ps(_mm256_cvtepi32_ps(b32)), bias));
    };
    const __m256i q =
        _mm256_packs_epi32(estimate(_mm256_unpacklo_epi16(x, zero), _mm256_unpacklo_epi16(b, zero)),
                           estimate(_mm256_unpackhi_epi16(x, zero), _mm256_unpackhi_epi16(b, zero)));
    const __m256i r = _mm256_sub_epi16(x, _mm256_mullo_epi16(q, b));
    return _mm256_add_epi16(q, _mm256_srai_epi16(r, 15)); // r < 0: one less
}

struct TScreenWide {
    static __m256i Wide(__m256i d, __m256i s) {
        return NotWide(Div255Wide(_mm256_mullo_epi16(NotWide(s), NotWide(d))));
    }
};
struct TMultiplyWide {
    static __m256i Wide(__m256i d, __m256i s) { return Div255Wide(_mm256_mullo_epi16(s, d)); }
};
struct TColorDodgeWide {
    static __m256i Wide(__m256i d, __m256i s) {
        // d >= 255 - s (s = 255 included) saturates at 255, which the unsigned min gives.
        return _mm256_min_epu16(Quotient255Wide(d, NotWide(s)), _mm256_set1_epi16(255));
    }
};
struct TColorBurnWide {
    static __m256i Wide(__m256i d, __m256i s) {
        // t = max(0, d + s - 255) <= s; s = 0 (t = 0 too) gives 0x8000, which the signed max
        // makes 0.
        const __m256i t = _mm256_subs_epu16(d, NotWide(s));
        return _mm256_max_epi16(Quotient255Wide(t, s), _mm256_setzero_si256());
    }
};

// The wide twin of a mode, where it has one.
template <class TBlend>
struct TWideOf {
    using Type = void;
};
template <>
struct TWideOf<TScreen> {
    using Type = TScreenWide;
};
template <>
struct TWideOf<TMultiply> {
    using Type = TMultiplyWide;
};
template <>
struct TWideOf<TColorDodge> {
    using Type = TColorDodgeWide;
};
template <>
struct TWideOf<TColorBurn> {
    using Type = TColorBurnWide;
};
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

} // namespace ptv::blendops
