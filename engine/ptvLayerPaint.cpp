// A dab on a layer's tiles. The dab's rectangle is cut at the tiles' edges; each piece runs rows of
// one tile, eight pixels at a time in AVX2 (where the processor has it and the program lets it),
// or pixel by pixel in plain integers. Both give the same bytes.
//
// Three kinds of pixel, told apart eight at a time by their alpha:
// - opaque: StampDab's step, the same 16-bit-lane arithmetic as its AVX2 rows (the blend modes
//   come from the same ptvBlendOps.h), each colour byte of a pixel given the mask's coverage and
//   the alpha byte coverage 0, so it stays;
// - transparent: the paint's colour and the dab's alpha a;
// - in between: source-over of the paint, mixed with its blend by the layer's alpha.
// The eraser and the pick-up's reading of layer pixels have AVX2 rows of their own; the pick-up
// itself is StampDab's, from a 24-bit copy of the colours under the tip and a mask of 255 - α.
//
// The mixed pixel, a and αd as bytes A and D: in reals, with Cs' = (1 - αd) s + αd r,
//     αo = a + αd (1 - a)                      = (255 A + 255 D - A D) / 255²
//     Co = (a Cs' + (1 - a) αd d) / αo        = (ws s + wr r + wd d) / (ws + wr + wd),
// ws = A (255 - D), wr = A D, wd = (255 - A) D: a weighted mean of s, r and d. The alpha byte
// 255 αo = A + D - A D / 255 is never a half (A D / 255 is not, 255 being odd), so it is exactly
// A + D - round(A D / 255). The colour is worked as d + Ws (s - d) + Wr (r - d) with the weights
// ws / den and wr / den in 15-bit fixed point (one single-precision division a pixel; both are
// below 1 for 1 <= D <= 254, at most 32640 / 32768), each term to 1/128 of a level and the sum
// rounded: at most 0.02 of a level from the real value before the last rounding, so within one
// level of it, and nearly always the nearest byte (in the tests all but about one in 300).
#include "ptvLayerPaint.h"

#include "ptvBlendOps.h"
#include "ptvCompositor.h"
#include "ptvParallel.h"
#include "ptvSimd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace ptv {

namespace {

using namespace blendops;
using TTile = TRgbaTiles::TTile;
constexpr int TileSide = TRgbaTiles::TileSide;
static_assert(sizeof(TRgba) == 4, "a layer pixel is four bytes: blue, green, red, alpha");

// ---- The stamp's place -------------------------------------------------------------------------

// The part of a stamp that lands inside the clip: layer pixels Left.. and Top.., stamp pixel
// (I0, J0) on the first.
struct TStampArea {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int I0 = 0, J0 = 0;
};

// Worked in 64 bits, so that no place or size can overflow; the area is held within ±2^30, where
// a tile's edge is still an int.
bool ClipStamp(int x, int y, int width, int height, const TPictureRect& clip, TStampArea& area) {
    constexpr std::int64_t limit = std::int64_t(1) << 30;
    const std::int64_t x0 = std::max({std::int64_t(x), std::int64_t(clip.Left), -limit});
    const std::int64_t y0 = std::max({std::int64_t(y), std::int64_t(clip.Top), -limit});
    const std::int64_t x1 = std::min({std::int64_t(x) + width, std::int64_t(clip.Left) + clip.Width, limit});
    const std::int64_t y1 = std::min({std::int64_t(y) + height, std::int64_t(clip.Top) + clip.Height, limit});
    if (x0 >= x1 || y0 >= y1)
        return false;
    area = {int(x0), int(y0), int(x1 - x0), int(y1 - y0), int(x0 - x), int(y0 - y)};
    return true;
}

// Calls fn(tx, ty, left, top, width, height) for every tile the area's rows [first, last) meet,
// with the piece of the area inside it, in layer pixels.
template <class TFn>
void ForEachPiece(const TStampArea& area, int first, int last, TFn&& fn) {
    const int bottom = area.Top + last, right = area.Left + area.Width;
    for (int y = area.Top + first; y < bottom;) {
        const int ty = TRgbaTiles::TileOf(y);
        const int yEnd = std::min(bottom, ty * TileSide + TileSide);
        for (int x = area.Left; x < right;) {
            const int tx = TRgbaTiles::TileOf(x);
            const int xEnd = std::min(right, tx * TileSide + TileSide);
            fn(tx, ty, x, y, xEnd - x, yEnd - y);
            x = xEnd;
        }
        y = yEnd;
    }
}

// The written tile's pixel (x, y) for writing: the layer is the caller's to change, and its tiles
// are looked up, never made, while the rows run (possibly on several threads).
TRgba* TilePixel(const TTile& tile, int tx, int ty, int x, int y) {
    return const_cast<TRgba*>(tile.data()) + (y - ty * TileSide) * TileSide + (x - tx * TileSide);
}

// A 24-bit colour surface and an 8-bit mask as given, or converted copies of them.
struct TDabSurfaces {
    TBitmap ColoursCopy, MaskCopy;
    const TBitmap* Colours = nullptr;
    const TBitmap* Mask = nullptr;
    TDabSurfaces(const TBitmap* colours, const TBitmap& mask) {
        if (colours)
            Colours = &As24Bit(*colours, ColoursCopy);
        Mask = &mask;
        if (mask.PixelFormat() != pf8bit) {
            MaskCopy.Assign(mask);
            MaskCopy.SetPixelFormat(pf8bit);
            Mask = &MaskCopy;
        }
    }
};

// ---- One pixel, in plain integers ---------------------------------------------------------------

// What every row of a dab shares.
struct TPaintJob {
    int Strength = 0; // 1..65536
    int Alpha = 0;    // (255 * Strength) >> 16: the dab's alpha at full coverage, 1..255
    int MaskMax = 0;  // the largest mask byte whose alpha is not 0
};

inline int DabAlpha(int alpha, int coverage) {
    return (alpha * coverage) >> 8;
}

// StampDab's step of the byte d toward r.
inline int StepToward(int d, int r, int strength, int coverage) {
    const int delta = r - d;
    const int step = (((delta < 0 ? -delta : delta) * strength) >> 16) * coverage >> 8;
    return delta > 0 ? d + step : d - step;
}

// round(x / 255) for 0 <= x <= 65025: never a half, see above.
inline int Round255(int x) {
    const int t = x + 128;
    return (t + (t >> 8)) >> 8;
}

// The mixed pixel's weights of s - d and r - d in 15-bit fixed point, as the vector rows make them.
struct TMixWeights {
    int Ws, Wr;
};
inline TMixWeights MixWeights(int a, int d) {
    const int den = 255 * (a + d) - a * d;
    const float inv = 32768.0f / float(den);
    return {std::min(32767, int(std::nearbyint(float(a * (255 - d)) * inv))),
            std::min(32767, int(std::nearbyint(float(a * d) * inv)))};
}

// The rounding high multiply of the vector rows: (a b + 2^14) >> 15.
inline int MulHrs(int a, int b) {
    return (a * b + 0x4000) >> 15;
}

inline int MixChannel(int d, int s, int r, const TMixWeights& w) {
    const int x = d * 128 + MulHrs((s - d) * 128, w.Ws) + MulHrs((r - d) * 128, w.Wr);
    return std::clamp((x + 64) >> 7, 0, 255);
}

template <class TBlend, bool LockAlpha>
inline void PaintPixel(TRgba& pixel, const std::uint8_t* s, int m, const TPaintJob& job) {
    const int c = MaskCoverage(std::uint8_t(m));
    const int a = DabAlpha(job.Alpha, c);
    if (a == 0)
        return;
    std::uint8_t p[4];
    std::memcpy(p, &pixel, 4);
    const int alpha = p[3];
    if (alpha == 255 || (LockAlpha && alpha != 0)) {
        for (int k = 0; k < 3; ++k)
            p[k] = std::uint8_t(StepToward(p[k], TBlend::Scalar(p[k], s[k]), job.Strength, c));
    } else if (LockAlpha) {
        return;
    } else if (alpha == 0) {
        p[0] = s[0], p[1] = s[1], p[2] = s[2], p[3] = std::uint8_t(a);
    } else {
        const TMixWeights w = MixWeights(a, alpha);
        for (int k = 0; k < 3; ++k)
            p[k] = std::uint8_t(MixChannel(p[k], s[k], TBlend::Scalar(p[k], s[k]), w));
        p[3] = std::uint8_t(a + alpha - Round255(a * alpha));
    }
    std::memcpy(&pixel, p, 4);
}

// One piece of a dab: rows of one tile (TileSide pixels apart) and the stamp's pixels on them.
struct TPiece {
    TRgba* Layer;
    const std::uint8_t* Colours;
    std::ptrdiff_t ColoursStride;
    const std::uint8_t* Mask;
    std::ptrdiff_t MaskStride;
    int Pixels, Rows;
};

template <class TBlend, bool LockAlpha>
void PaintPiecePlain(const TPiece& piece, const TPaintJob& job) {
    for (int j = 0; j < piece.Rows; ++j) {
        TRgba* row = piece.Layer + j * TileSide;
        const std::uint8_t* s = piece.Colours + j * piece.ColoursStride;
        const std::uint8_t* m = piece.Mask + j * piece.MaskStride;
        for (int i = 0; i < piece.Pixels; ++i)
            PaintPixel<TBlend, LockAlpha>(row[i], s + 3 * i, m[i], job);
    }
}

// ---- Eight pixels at a time in AVX2 ---------------------------------------------------------------

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

// The modes that need no product in 16-bit lanes too, so that every mode's opaque step is the one
// of StampDab's wide rows.
struct TNormalWide {
    static __m256i Wide(__m256i, __m256i s) { return s; }
};
struct TLinearDodgeWide {
    static __m256i Wide(__m256i d, __m256i s) {
        return _mm256_min_epu16(_mm256_add_epi16(d, s), _mm256_set1_epi16(255));
    }
};
struct TLinearBurnWide {
    static __m256i Wide(__m256i d, __m256i s) {
        return _mm256_subs_epu16(_mm256_add_epi16(d, s), _mm256_set1_epi16(255));
    }
};
template <class TBlend>
struct TLayerWide {
    using Type = typename TWideOf<TBlend>::Type;
};
template <>
struct TLayerWide<TNormal> {
    using Type = TNormalWide;
};
template <>
struct TLayerWide<TLinearDodge> {
    using Type = TLinearDodgeWide;
};
template <>
struct TLayerWide<TLinearBurn> {
    using Type = TLinearBurnWide;
};

#define PTV_Z char(0x80)
// The 16-bit lanes of the colour bytes of in-lane pixels 0 and 1 (low) or 2 and 3 (high) of
// _mm256_unpacklo/hi_epi8, each given the byte of its pixel (pixels 0..7 in each 128-bit lane
// of the source); the alpha lanes get 0.
alignas(32) const char SpreadLoCtl[32] = {
    0, PTV_Z, 0, PTV_Z, 0, PTV_Z, PTV_Z, PTV_Z, 1, PTV_Z, 1, PTV_Z, 1, PTV_Z, PTV_Z, PTV_Z,
    4, PTV_Z, 4, PTV_Z, 4, PTV_Z, PTV_Z, PTV_Z, 5, PTV_Z, 5, PTV_Z, 5, PTV_Z, PTV_Z, PTV_Z};
alignas(32) const char SpreadHiCtl[32] = {
    2, PTV_Z, 2, PTV_Z, 2, PTV_Z, PTV_Z, PTV_Z, 3, PTV_Z, 3, PTV_Z, 3, PTV_Z, PTV_Z, PTV_Z,
    6, PTV_Z, 6, PTV_Z, 6, PTV_Z, PTV_Z, PTV_Z, 7, PTV_Z, 7, PTV_Z, 7, PTV_Z, PTV_Z, PTV_Z};
// Four blue-green-red pixels into four blue-green-red-0 ones: the low lane from the group's first
// 16 bytes, the high one from its bytes 8..23.
alignas(32) const char ExpandCtl[32] = {0, 1, 2, PTV_Z, 3, 4, 5, PTV_Z, 6,  7,  8,  PTV_Z, 9,  10, 11, PTV_Z,
                                        4, 5, 6, PTV_Z, 7, 8, 9, PTV_Z, 10, 11, 12, PTV_Z, 13, 14, 15, PTV_Z};
// The weights after _mm256_packs_epi32(Ws, Wr), spread to the four 16-bit lanes of their pixel:
// Ws of in-lane pixels 0, 1 / 2, 3 and Wr of the same.
alignas(32) const char WeightLoCtl[32] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,
                                          0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3};
alignas(32) const char WeightHiCtl[32] = {4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7,
                                          4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7};
#undef PTV_Z

inline __m256i Load256(const void* p) {
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}

// The constants of a dab's rows, made once a piece.
struct TAvxJob {
    __m256i Strength16, Alpha32, SpreadLo, SpreadHi, Expand, WeightLo, WeightHi;
    __m128i MaskMax;
    explicit TAvxJob(const TPaintJob& job)
        : Strength16(_mm256_set1_epi16(std::int16_t(std::uint16_t(job.Strength)))),
          Alpha32(_mm256_set1_epi32(job.Alpha)), SpreadLo(Load256(SpreadLoCtl)),
          SpreadHi(Load256(SpreadHiCtl)), Expand(Load256(ExpandCtl)), WeightLo(Load256(WeightLoCtl)),
          WeightHi(Load256(WeightHiCtl)), MaskMax(_mm_set1_epi8(char(job.MaskMax))) {}
};

// StampDab's step in 16-bit lanes, as its wide rows take it.
template <bool FullStrength>
inline __m256i Step16(__m256i d16, __m256i r16, __m256i cover, const TAvxJob& q) {
    const __m256i diff = _mm256_sub_epi16(r16, d16);
    __m256i step = _mm256_abs_epi16(diff);
    if (!FullStrength)
        step = _mm256_mulhi_epu16(step, q.Strength16);
    step = _mm256_srli_epi16(_mm256_mullo_epi16(step, cover), 8);
    return _mm256_add_epi16(d16, _mm256_sign_epi16(step, diff));
}

// The mixed colour of one 16-bit half (see the top of the file).
inline __m256i Mix16(__m256i d16, __m256i s16, __m256i r16, __m256i ws, __m256i wr) {
    const __m256i ds = _mm256_slli_epi16(_mm256_sub_epi16(s16, d16), 7);
    const __m256i dr = _mm256_slli_epi16(_mm256_sub_epi16(r16, d16), 7);
    const __m256i x =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(d16, 7), _mm256_mulhrs_epi16(ds, ws)),
                         _mm256_mulhrs_epi16(dr, wr));
    return _mm256_srai_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(64)), 7);
}

enum TGroupKind { gkOpaque, gkTransparent, gkMixed, gkLockAlpha };

// Eight pixels px of the layer under eight paint pixels sx (blue, green, red, 0) and the inverted
// mask bytes v8 (255 - m, the low eight).
template <class TWide, bool FullStrength, TGroupKind Kind>
__attribute__((always_inline)) inline __m256i PaintGroup(__m256i px, __m256i sx, __m128i v8,
                                                         const TAvxJob& q) {
    const __m256i zero = _mm256_setzero_si256();
    // The dab's alpha a, a pixel a 32-bit lane.
    const __m256i v32 = _mm256_cvtepu8_epi32(v8);
    const __m256i a32 =
        _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(v32, _mm256_srli_epi32(v32, 7)), q.Alpha32), 8);
    if constexpr (Kind == gkTransparent) {
        const __m256i painted = _mm256_or_si256(sx, _mm256_slli_epi32(a32, 24));
        return _mm256_blendv_epi8(painted, px, _mm256_cmpeq_epi32(a32, zero));
    } else {
        // The bytes in 16-bit lanes, two halves; the coverage of each colour byte, 0 under alpha.
        const __m256i vb = _mm256_broadcastsi128_si256(v8);
        const __m256i vlo = _mm256_shuffle_epi8(vb, q.SpreadLo);
        const __m256i vhi = _mm256_shuffle_epi8(vb, q.SpreadHi);
        const __m256i clo = _mm256_add_epi16(vlo, _mm256_srli_epi16(vlo, 7));
        const __m256i chi = _mm256_add_epi16(vhi, _mm256_srli_epi16(vhi, 7));
        const __m256i dlo = _mm256_unpacklo_epi8(px, zero), dhi = _mm256_unpackhi_epi8(px, zero);
        const __m256i slo = _mm256_unpacklo_epi8(sx, zero), shi = _mm256_unpackhi_epi8(sx, zero);
        const __m256i rlo = TWide::Wide(dlo, slo), rhi = TWide::Wide(dhi, shi);
        const auto opaqueStep = [&] {
            return _mm256_packus_epi16(Step16<FullStrength>(dlo, rlo, clo, q),
                                       Step16<FullStrength>(dhi, rhi, chi, q));
        };
        if constexpr (Kind == gkOpaque)
            return opaqueStep();
        const __m256i d32 = _mm256_srli_epi32(px, 24);
        if constexpr (Kind == gkLockAlpha)
            return _mm256_blendv_epi8(opaqueStep(), px, _mm256_cmpeq_epi32(d32, zero));
        // The mixed pixels' alpha and weights, a pixel a 32-bit lane.
        const __m256i ad = _mm256_mullo_epi16(a32, d32);
        const __m256i sum = _mm256_add_epi32(a32, d32);
        const __m256i t = _mm256_add_epi32(ad, _mm256_set1_epi32(128));
        const __m256i alpha =
            _mm256_sub_epi32(sum, _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8));
        const __m256i den = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sum, 8), sum), ad);
        const __m256 inv = _mm256_div_ps(_mm256_set1_ps(32768.0f), _mm256_cvtepi32_ps(den));
        const __m256i ws32 = _mm256_mullo_epi16(a32, _mm256_sub_epi32(_mm256_set1_epi32(255), d32));
        const __m256i weights =
            _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(ws32), inv)),
                               _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(ad), inv)));
        const __m256i wslo = _mm256_shuffle_epi8(weights, q.WeightLo);
        const __m256i wshi = _mm256_shuffle_epi8(weights, q.WeightHi);
        // Wr sits 8 bytes above Ws in each lane.
        const __m256i wrlo = _mm256_shuffle_epi8(_mm256_srli_si256(weights, 8), q.WeightLo);
        const __m256i wrhi = _mm256_shuffle_epi8(_mm256_srli_si256(weights, 8), q.WeightHi);
        __m256i result =
            _mm256_packus_epi16(Mix16(dlo, slo, rlo, wslo, wrlo), Mix16(dhi, shi, rhi, wshi, wrhi));
        result = _mm256_or_si256(_mm256_and_si256(result, _mm256_set1_epi32(0x00FFFFFF)),
                                 _mm256_slli_epi32(alpha, 24));
        // Opaque and transparent pixels among them take their own rule; the steps of the first are
        // worked out only where there are some.
        const __m256i clear = _mm256_cmpeq_epi32(d32, zero);
        if (!_mm256_testz_si256(clear, clear))
            result = _mm256_blendv_epi8(result, _mm256_or_si256(sx, _mm256_slli_epi32(a32, 24)), clear);
        const __m256i opaque = _mm256_cmpeq_epi32(d32, _mm256_set1_epi32(255));
        if (!_mm256_testz_si256(opaque, opaque))
            result = _mm256_blendv_epi8(result, opaqueStep(), opaque);
        return _mm256_blendv_epi8(result, px, _mm256_cmpeq_epi32(a32, zero));
    }
}

// Eight pixels at layer, their paint at s (24 bytes) and mask bytes at m (8 bytes).
template <class TWide, bool FullStrength, bool LockAlpha>
__attribute__((always_inline)) inline void PaintEight(TRgba* layer, const std::uint8_t* s,
                                                      const std::uint8_t* m, const TAvxJob& q) {
    const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
    // Eight pixels none of which gets any alpha stay (most of a tip's square outside its fibres).
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(m8, q.MaskMax), m8)) & 0xFF) == 0)
        return;
    const __m128i v8 = _mm_xor_si128(m8, _mm_set1_epi8(-1));
    __m256i* at = reinterpret_cast<__m256i*>(layer);
    const __m256i px = _mm256_loadu_si256(at);
    const unsigned alphaBytes = 0x88888888u;
    const unsigned opaque =
        unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(px, _mm256_set1_epi8(-1)))) & alphaBytes;
    const unsigned clear =
        unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(px, _mm256_setzero_si256()))) & alphaBytes;
    if (LockAlpha && clear == alphaBytes)
        return;
    const __m256i bgr =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), 1);
    const __m256i sx = _mm256_shuffle_epi8(bgr, q.Expand);
    __m256i result;
    if (LockAlpha)
        result = PaintGroup<TWide, FullStrength, gkLockAlpha>(px, sx, v8, q);
    else if (opaque == alphaBytes)
        result = PaintGroup<TWide, FullStrength, gkOpaque>(px, sx, v8, q);
    else if (clear == alphaBytes)
        result = PaintGroup<TWide, FullStrength, gkTransparent>(px, sx, v8, q);
    else
        result = PaintGroup<TWide, FullStrength, gkMixed>(px, sx, v8, q);
    _mm256_storeu_si256(at, result);
}

template <class TBlend, bool FullStrength, bool LockAlpha>
void PaintPieceAvx2(const TPiece& piece, const TPaintJob& job) {
    using TWide = typename TLayerWide<TBlend>::Type;
    const TAvxJob q(job);
    for (int j = 0; j < piece.Rows; ++j) {
        TRgba* row = piece.Layer + j * TileSide;
        const std::uint8_t* s = piece.Colours + j * piece.ColoursStride;
        const std::uint8_t* m = piece.Mask + j * piece.MaskStride;
        int i = 0;
        for (; i + 8 <= piece.Pixels; i += 8)
            PaintEight<TWide, FullStrength, LockAlpha>(row + i, s + 3 * i, m + i, q);
        // The last pixels of the row, fewer than eight, through the same steps: copied out with
        // their mask padded by bytes that paint nothing, and back.
        if (i < piece.Pixels) {
            const int rest = piece.Pixels - i;
            TRgba pixels[8];
            std::uint8_t paint[24] = {}, mask[8];
            std::memset(mask, 255, sizeof mask);
            std::memcpy(pixels, row + i, 4 * std::size_t(rest));
            std::memcpy(paint, s + 3 * i, 3 * std::size_t(rest));
            std::memcpy(mask, m + i, std::size_t(rest));
            PaintEight<TWide, FullStrength, LockAlpha>(pixels, paint, mask, q);
            std::memcpy(row + i, pixels, 4 * std::size_t(rest));
        }
    }
}

// The eraser, eight pixels at a time: each alpha takes StampDab's Normal step toward 0 (the
// step never exceeds it, so it comes off the top byte without a borrow).
template <bool FullStrength>
__attribute__((always_inline)) inline void EraseEight(TRgba* layer, const std::uint8_t* m,
                                                      __m256i strength16) {
    const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(m8, _mm_set1_epi8(-1))) & 0xFF) == 0xFF)
        return;
    __m256i* at = reinterpret_cast<__m256i*>(layer);
    const __m256i px = _mm256_loadu_si256(at);
    const __m256i v32 = _mm256_cvtepu8_epi32(_mm_xor_si128(m8, _mm_set1_epi8(-1)));
    const __m256i cover = _mm256_add_epi32(v32, _mm256_srli_epi32(v32, 7));
    __m256i step = _mm256_srli_epi32(px, 24);
    if (!FullStrength)
        step = _mm256_mulhi_epu16(step, strength16); // (alpha * strength) >> 16 in the low half
    step = _mm256_srli_epi32(_mm256_mullo_epi16(step, cover), 8);
    _mm256_storeu_si256(at, _mm256_sub_epi32(px, _mm256_slli_epi32(step, 24)));
}

template <bool FullStrength>
void ErasePieceAvx2(TRgba* layer, const std::uint8_t* mask, std::ptrdiff_t maskStride, int pixels, int rows,
                    int strength) {
    const __m256i strength16 = _mm256_set1_epi16(std::int16_t(std::uint16_t(strength)));
    for (int j = 0; j < rows; ++j) {
        TRgba* row = layer + j * TileSide;
        const std::uint8_t* m = mask + j * maskStride;
        int i = 0;
        for (; i + 8 <= pixels; i += 8)
            EraseEight<FullStrength>(row + i, m + i, strength16);
        if (i < pixels) {
            const int rest = pixels - i;
            TRgba last[8];
            std::uint8_t lastMask[8];
            std::memset(lastMask, 255, sizeof lastMask);
            std::memcpy(last, row + i, 4 * std::size_t(rest));
            std::memcpy(lastMask, m + i, std::size_t(rest));
            EraseEight<FullStrength>(last, lastMask, strength16);
            std::memcpy(row + i, last, 4 * std::size_t(rest));
        }
    }
}

// Straight-alpha pixels into blue-green-red bytes and the mask bytes 255 - α, eight at a time;
// returns how many it did. Each group writes four bytes past its colours, which the next one
// overwrites, so it stops while at least two pixels follow.
int TakeRowAvx2(std::uint8_t* c, std::uint8_t* m, const TRgba* pixels, int count) {
    const __m256i toBgr = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                           5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i toAlpha = _mm256_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3,
                                             7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int i = 0;
    for (; i + 10 <= count; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        const __m256i bgr = _mm256_shuffle_epi8(px, toBgr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 3 * i), _mm256_castsi256_si128(bgr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 3 * i + 12), _mm256_extracti128_si256(bgr, 1));
        const __m256i alpha = _mm256_xor_si256(_mm256_shuffle_epi8(px, toAlpha), _mm256_set1_epi8(-1));
        const std::uint32_t lo = std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(alpha)));
        const std::uint32_t hi = std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(alpha, 1)));
        std::memcpy(m + i, &lo, 4);
        std::memcpy(m + i + 4, &hi, 4);
    }
    return i;
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

using TPieceFn = void (*)(const TPiece&, const TPaintJob&);

template <class TBlend, bool LockAlpha>
TPieceFn PieceFor(bool avx2, bool fullStrength) {
    if (!avx2)
        return PaintPiecePlain<TBlend, LockAlpha>;
    return fullStrength ? PaintPieceAvx2<TBlend, true, LockAlpha> : PaintPieceAvx2<TBlend, false, LockAlpha>;
}

template <class TBlend>
TPieceFn PieceFor(bool avx2, bool fullStrength, bool lockAlpha) {
    return lockAlpha ? PieceFor<TBlend, true>(avx2, fullStrength)
                     : PieceFor<TBlend, false>(avx2, fullStrength);
}

// The blend mode is chosen here, once per dab.
TPieceFn ChoosePiece(int mode, bool lockAlpha, bool fullStrength) {
    const bool avx2 = UseAvx2() && HasFma();
    switch (mode) {
    case bmScreen:
        return PieceFor<TScreen>(avx2, fullStrength, lockAlpha);
    case bmColorDodge:
        return PieceFor<TColorDodge>(avx2, fullStrength, lockAlpha);
    case bmLinearDodge:
        return PieceFor<TLinearDodge>(avx2, fullStrength, lockAlpha);
    case bmMultiply:
        return PieceFor<TMultiply>(avx2, fullStrength, lockAlpha);
    case bmColorBurn:
        return PieceFor<TColorBurn>(avx2, fullStrength, lockAlpha);
    case bmLinearBurn:
        return PieceFor<TLinearBurn>(avx2, fullStrength, lockAlpha);
    default: // bmNormal, and any index a preset may hold beyond the seven modes
        return PieceFor<TNormal>(avx2, fullStrength, lockAlpha);
    }
}

// The largest mask byte m whose alpha ((alpha * coverage(m)) >> 8) is above 0, or -1 for none:
// the coverage needed is ceil(256 / alpha), and coverage(255 - v) = v + (v >> 7) grows with v.
int LargestPaintingMaskByte(int alpha) {
    if (alpha <= 0)
        return -1;
    const int need = (256 + alpha - 1) / alpha;
    const int v = need <= 127 ? need : need <= 129 ? 128 : need - 1;
    return v > 255 ? -1 : 255 - v;
}

// Whether a mask rectangle holds a byte at most maskMax.
bool AnyMaskAtMost(const TBitmap& mask, int i0, int j0, int width, int height, int maskMax) {
    for (int j = j0; j < j0 + height; ++j) {
        const std::uint8_t* m = mask.ScanLine(j) + i0;
        bool any = false;
        for (int i = 0; i < width; ++i)
            any |= m[i] <= maskMax;
        if (any)
            return true;
    }
    return false;
}

// The rows of a dab split between the pool's threads as StampDab's: each part calls
// fn(pixels, i, j, width, height) for the pieces of its rows on written tiles, pixels the first
// layer pixel of a piece (its rows TileSide apart) and (i, j) the stamp's pixel on it. Tiles are
// only looked up here, never made, so the parts may run at once.
template <class TFn>
void RunPieces(const TRgbaTiles& layer, const TStampArea& area, TFn&& fn) {
    ParallelFor(area.Height, RowsPerPart(area.Width), [&](int first, int last) {
        ForEachPiece(area, first, last, [&](int tx, int ty, int x, int y, int width, int height) {
            if (const TTile* tile = layer.Tile(tx, ty))
                fn(TilePixel(*tile, tx, ty, x, y), x - area.Left + area.I0, y - area.Top + area.J0, width,
                   height);
        });
    });
}

// ---- The eraser ---------------------------------------------------------------------------------

void ErasePiecePlain(TRgba* layer, const std::uint8_t* mask, std::ptrdiff_t maskStride, int pixels, int rows,
                     int strength) {
    for (int j = 0; j < rows; ++j) {
        TRgba* row = layer + j * TileSide;
        const std::uint8_t* m = mask + j * maskStride;
        for (int i = 0; i < pixels; ++i) {
            const int alpha = row[i].A;
            const int step = ((alpha * strength) >> 16) * MaskCoverage(m[i]) >> 8;
            row[i].A = std::uint8_t(alpha - step);
        }
    }
}

// ---- Pick-up ------------------------------------------------------------------------------------

// The colour and the mask (255 - α) a pick-up takes, the tip's size, made again for each.
struct TPickUpSurfaces {
    TBitmap Colours, Mask;
    void Size(int width, int height) {
        if (Mask.PixelFormat() != pf8bit || !Mask.Palette())
            MakeGrayBitmap(Mask);
        Colours.SetSize(width, height);
        Mask.SetSize(width, height);
    }
    // Pixels of a straight-alpha row into the row j of both.
    void Take(int j, int i0, const TRgba* pixels, int count) {
        std::uint8_t* c = Colours.ScanLine(j) + 3 * std::ptrdiff_t(i0);
        std::uint8_t* m = Mask.ScanLine(j) + i0;
        for (int i = UseAvx2() ? TakeRowAvx2(c, m, pixels, count) : 0; i < count; ++i) {
            c[3 * i] = pixels[i].B;
            c[3 * i + 1] = pixels[i].G;
            c[3 * i + 2] = pixels[i].R;
            m[i] = std::uint8_t(255 - pixels[i].A);
        }
    }
};

// One set a thread: a pick-up comes with every dab and allocates nothing once the tip's size is met.
TPickUpSurfaces& PickUpScratch() {
    thread_local TPickUpSurfaces scratch;
    return scratch;
}

} // namespace

void StampDabOnLayer(TRgbaTiles& Layer, int X, int Y, const TBitmap& Colours, const TBitmap& Mask,
                     int Strength, int Mode, bool LockAlpha, const TPictureRect& Clip) {
    if (Strength <= 0)
        return;
    TPaintJob job;
    job.Strength = std::min(Strength, 65536);
    job.Alpha = (255 * job.Strength) >> 16;
    job.MaskMax = LargestPaintingMaskByte(job.Alpha);
    if (job.MaskMax < 0)
        return; // too weak to move any byte: even StampDab's step is 0 everywhere
    const TDabSurfaces dab(&Colours, Mask);
    TStampArea area;
    if (!ClipStamp(X, Y, std::min(dab.Mask->Width(), dab.Colours->Width()),
                   std::min(dab.Mask->Height(), dab.Colours->Height()), Clip, area))
        return;
    // Tiles are made first, on this thread, where some pixel of a missing one gets alpha.
    if (!LockAlpha)
        ForEachPiece(area, 0, area.Height, [&](int tx, int ty, int x, int y, int width, int height) {
            if (!Layer.Tile(tx, ty) && AnyMaskAtMost(*dab.Mask, x - area.Left + area.I0,
                                                     y - area.Top + area.J0, width, height, job.MaskMax))
                Layer.TileForWriting(tx, ty);
        });
    const TPieceFn paint = ChoosePiece(Mode, LockAlpha, job.Strength == 65536);
    const TBitmap& colours = *dab.Colours;
    const TBitmap& mask = *dab.Mask;
    RunPieces(Layer, area, [&](TRgba* pixels, int i, int j, int width, int height) {
        paint({pixels, colours.ScanLine(j) + 3 * std::ptrdiff_t(i), colours.BytesPerLine(),
               mask.ScanLine(j) + i, mask.BytesPerLine(), width, height},
              job);
    });
}

void EraseDabOnLayer(TRgbaTiles& Layer, int X, int Y, const TBitmap& Mask, int Strength,
                     const TPictureRect& Clip) {
    if (Strength <= 0)
        return;
    Strength = std::min(Strength, 65536);
    const TDabSurfaces dab(nullptr, Mask);
    TStampArea area;
    if (!ClipStamp(X, Y, dab.Mask->Width(), dab.Mask->Height(), Clip, area))
        return;
    const TBitmap& mask = *dab.Mask;
    const auto erase = !UseAvx2()          ? ErasePiecePlain
                       : Strength == 65536 ? ErasePieceAvx2<true>
                                           : ErasePieceAvx2<false>;
    RunPieces(Layer, area, [&](TRgba* pixels, int i, int j, int width, int height) {
        erase(pixels, mask.ScanLine(j) + i, mask.BytesPerLine(), width, height, Strength);
    });
}

void PickUpFromLayer(TBitmap& TipColours, const TRgbaTiles& Layer, int X, int Y, int Strength,
                     const TPictureRect& Clip) {
    if (Strength <= 0)
        return;
    TPickUpSurfaces& from = PickUpScratch();
    from.Size(TipColours.Width(), TipColours.Height());
    FillGrayBitmap(from.Mask, 255); // nothing to take where no written pixel lies
    TStampArea area;
    if (ClipStamp(X, Y, TipColours.Width(), TipColours.Height(), Clip, area))
        ForEachPiece(area, 0, area.Height, [&](int tx, int ty, int x, int y, int width, int height) {
            if (const TTile* tile = Layer.Tile(tx, ty))
                for (int row = 0; row < height; ++row)
                    from.Take(y + row - area.Top + area.J0, x - area.Left + area.I0,
                              TilePixel(*tile, tx, ty, x, y + row), width);
        });
    StampDab(TipColours, 0, 0, from.Colours, 0, 0, from.Mask, Strength, bmNormal);
}

void PickUpFromComposite(TBitmap& TipColours, const TRgba* Composite, std::ptrdiff_t Stride, int Strength) {
    if (Strength <= 0)
        return;
    TPickUpSurfaces& from = PickUpScratch();
    from.Size(TipColours.Width(), TipColours.Height());
    for (int j = 0; j < TipColours.Height(); ++j)
        from.Take(j, 0, Composite + j * Stride, TipColours.Width());
    StampDab(TipColours, 0, 0, from.Colours, 0, 0, from.Mask, Strength, bmNormal);
}

} // namespace ptv
