// The compositor: StampDab lays a dab's colours through its mask onto the canvas in one of the
// seven blend modes, on the widest rows the processor has, a big dab's rows split between the
// pool's threads. The tip it lays is made in ptvBrushes.cpp.
#include "ptvCompositor.h"

#include "ptvBlendOps.h"
#include "ptvParallel.h"
#include "ptvSimd.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

namespace ptv {

// ---- Compositor -------------------------------------------------------------------------------
//
// Every destination byte d moves toward r = blend(d, s) by
//     step = (((|r - d| * Strength) >> 16) * c) >> 8,
// c being the coverage 0..256 of the mask byte. Since step <= |r - d| no clamping is needed.
//
// The byte loop runs sixteen bytes at a time in SSE2 (the x86-64 baseline): the strength step is
// a high 16-bit multiply, the coverage a low one, and each blend mode is one small function of
// the same shape chosen once per call, never a branch per pixel. The two dodge and burn modes
// divide by a source byte; here they do it as single-precision divisions, which are exact: the
// quotient 255 a / b (a <= b <= 255) is either an integer, which a correctly rounded division
// hits exactly, or lies at least 1/255 below the next integer, far beyond float's error. (The
// AVX2 rows below take a reciprocal and set the quotient right by its remainder instead.)

namespace {

// The modes' byte arithmetic (Scalar, Vector and Wide) lives in ptvBlendOps.h.
using namespace blendops;

// Coverage of every mask byte, repeated for the three bytes of its pixel: one 8-byte store a
// pixel, the fourth lane of each overwritten by the next pixel.
struct TCoverageTable {
    std::uint64_t Lanes[256];
    TCoverageTable() {
        for (int m = 0; m < 256; ++m)
            Lanes[m] = std::uint64_t(MaskCoverage(std::uint8_t(m))) * 0x0000000100010001ull;
    }
};
const TCoverageTable CoverageTable;

constexpr int ChunkPixels = 256;

// Blends n bytes of one row; cover holds the coverage of each byte.
template <class TBlend, bool FullStrength>
void BlendBytes(std::uint8_t* d, const std::uint8_t* s, const std::uint16_t* cover, int n, int strength) {
    int k = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i strength16 = _mm_set1_epi16(std::int16_t(std::uint16_t(strength)));
    for (; k + 16 <= n; k += 16) {
        const __m128i clo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + k));
        const __m128i chi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + k + 8));
        // Most of a tip's square lies outside its fibres: sixteen bytes without coverage stay.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(clo, chi), zero)) == 0xFFFF)
            continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const __m128i rv = TBlend::Vector(dv, sv);
        const __m128i up = _mm_subs_epu8(rv, dv);
        const __m128i down = _mm_subs_epu8(dv, rv);
        const __m128i delta = _mm_or_si128(up, down);
        __m128i lo = _mm_unpacklo_epi8(delta, zero);
        __m128i hi = _mm_unpackhi_epi8(delta, zero);
        if (!FullStrength) {
            lo = _mm_mulhi_epu16(lo, strength16);
            hi = _mm_mulhi_epu16(hi, strength16);
        }
        lo = _mm_srli_epi16(_mm_mullo_epi16(lo, clo), 8);
        hi = _mm_srli_epi16(_mm_mullo_epi16(hi, chi), 8);
        const __m128i step = _mm_packus_epi16(lo, hi);
        // step <= |r - d|, so min(step, up) is step where r > d and 0 elsewhere.
        const __m128i result =
            _mm_sub_epi8(_mm_add_epi8(dv, _mm_min_epu8(step, up)), _mm_min_epu8(step, down));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), result);
    }
    for (; k < n; ++k) {
        const int dv = d[k];
        const int delta = TBlend::Scalar(dv, s[k]) - dv;
        const int magnitude = FullStrength ? std::abs(delta) : (std::abs(delta) * strength) >> 16;
        const int step = (magnitude * cover[k]) >> 8;
        d[k] = std::uint8_t(delta > 0 ? dv + step : dv - step);
    }
}

// One stamp after clipping: pointers at the first covered pixel of each surface.
struct TStampJob {
    std::uint8_t* Dest;
    std::ptrdiff_t DestStride;
    const std::uint8_t* Src;
    std::ptrdiff_t SrcStride;
    const std::uint8_t* Mask;
    std::ptrdiff_t MaskStride;
    int Pixels; // a row
    int Rows;
    int Strength; // 1..65536
};

template <class TBlend, bool FullStrength>
void StampRows(const TStampJob& job) {
    std::uint16_t cover[3 * ChunkPixels + 4];
    for (int j = 0; j < job.Rows; ++j) {
        std::uint8_t* drow = job.Dest + j * job.DestStride;
        const std::uint8_t* srow = job.Src + j * job.SrcStride;
        const std::uint8_t* mrow = job.Mask + j * job.MaskStride;
        for (int i = 0; i < job.Pixels; i += ChunkPixels) {
            const int pixels = std::min(ChunkPixels, job.Pixels - i);
            for (int p = 0; p < pixels; ++p)
                std::memcpy(cover + 3 * p, &CoverageTable.Lanes[mrow[i + p]], 8);
            BlendBytes<TBlend, FullStrength>(drow + 3 * std::ptrdiff_t(i), srow + 3 * std::ptrdiff_t(i),
                                             cover, 3 * pixels, job.Strength);
        }
    }
}

// ---- Stamp rows in AVX2 ----------------------------------------------------------------------
// Sixteen pixels at a time: their mask bytes spread over the 48 bytes of the pixels with one
// shuffle for each third, the coverage and the steps worked out in sixteen 16-bit lanes at once.
// The same arithmetic as BlendBytes, byte for byte. Compiled for AVX2 and FMA (the dodge and
// burn quotient fuses its multiply and add) and called only where the processor has both.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

// d moves toward r by step = (((|r - d| * Strength) >> 16) * c) >> 8, in 16-bit lanes: the sign of
// r - d is put back on the step, which never exceeds |r - d|.
template <class TWide, bool FullStrength>
inline void Blend16Wide(std::uint8_t* d, const std::uint8_t* s, __m256i cover, __m256i strength16) {
    const __m256i d16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    const __m256i s16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m256i diff = _mm256_sub_epi16(TWide::Wide(d16, s16), d16);
    __m256i step = _mm256_abs_epi16(diff);
    if (!FullStrength)
        step = _mm256_mulhi_epu16(step, strength16);
    step = _mm256_srli_epi16(_mm256_mullo_epi16(step, cover), 8);
    const __m256i result = _mm256_add_epi16(d16, _mm256_sign_epi16(step, diff));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_packus_epi16(_mm256_castsi256_si128(result), _mm256_extracti128_si256(result, 1)));
}

template <class TBlend, bool FullStrength>
inline void Blend16Avx2(std::uint8_t* d, const std::uint8_t* s, __m128i masks, __m256i strength16) {
    const __m256i v = _mm256_cvtepu8_epi16(Not(masks)); // 255 - m
    const __m256i cover = _mm256_add_epi16(v, _mm256_srli_epi16(v, 7));
    using TWide = typename TWideOf<TBlend>::Type;
    if constexpr (!std::is_void_v<TWide>) {
        Blend16Wide<TWide, FullStrength>(d, s, cover, strength16);
        return;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i rv = TBlend::Vector(dv, sv);
    const __m128i up = _mm_subs_epu8(rv, dv);
    const __m128i down = _mm_subs_epu8(dv, rv);
    __m256i delta = _mm256_cvtepu8_epi16(_mm_or_si128(up, down));
    if (!FullStrength)
        delta = _mm256_mulhi_epu16(delta, strength16);
    delta = _mm256_srli_epi16(_mm256_mullo_epi16(delta, cover), 8);
    const __m128i step = _mm_packus_epi16(_mm256_castsi256_si128(delta), _mm256_extracti128_si256(delta, 1));
    const __m128i result = _mm_sub_epi8(_mm_add_epi8(dv, _mm_min_epu8(step, up)), _mm_min_epu8(step, down));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), result);
}

template <class TBlend, bool FullStrength>
void StampRowsAvx2(const TStampJob& job) {
    const __m256i strength16 = _mm256_set1_epi16(std::int16_t(std::uint16_t(job.Strength)));
    const __m128i untouched = _mm_set1_epi8(-1);
    __m128i thirds[3];
    for (int k = 0; k < 3; ++k)
        thirds[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(PixelOfByte[k]));
    for (int j = 0; j < job.Rows; ++j) {
        std::uint8_t* drow = job.Dest + j * job.DestStride;
        const std::uint8_t* srow = job.Src + j * job.SrcStride;
        const std::uint8_t* mrow = job.Mask + j * job.MaskStride;
        int p = 0;
        for (; p + 16 <= job.Pixels; p += 16) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mrow + p));
            // Most of a tip's square lies outside its fibres: sixteen pixels without coverage stay.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, untouched)) == 0xFFFF)
                continue;
            std::uint8_t* d = drow + 3 * std::ptrdiff_t(p);
            const std::uint8_t* s = srow + 3 * std::ptrdiff_t(p);
            for (int k = 0; k < 3; ++k)
                Blend16Avx2<TBlend, FullStrength>(d + 16 * k, s + 16 * k, _mm_shuffle_epi8(m, thirds[k]),
                                                  strength16);
        }
        // The last pixels of the row, fewer than sixteen, through the same vector steps: copied out
        // with their mask padded by untouched bytes, blended, and copied back.
        if (p < job.Pixels) {
            const int rest = job.Pixels - p;
            alignas(16) std::uint8_t maskRest[16];
            std::uint8_t dRest[48] = {}, sRest[48] = {};
            std::memset(maskRest, 255, sizeof maskRest);
            std::memcpy(maskRest, mrow + p, std::size_t(rest));
            std::memcpy(dRest, drow + 3 * std::ptrdiff_t(p), 3 * std::size_t(rest));
            std::memcpy(sRest, srow + 3 * std::ptrdiff_t(p), 3 * std::size_t(rest));
            const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(maskRest));
            for (int k = 0; k < 3; ++k)
                Blend16Avx2<TBlend, FullStrength>(dRest + 16 * k, sRest + 16 * k,
                                                  _mm_shuffle_epi8(m, thirds[k]), strength16);
            std::memcpy(drow + 3 * std::ptrdiff_t(p), dRest, 3 * std::size_t(rest));
        }
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

template <class TBlend>
void StampMode(const TStampJob& job) {
    const bool avx2 = UseAvx2() && HasFma();
    if (job.Strength == 65536)
        (avx2 ? StampRowsAvx2<TBlend, true> : StampRows<TBlend, true>)(job);
    else
        (avx2 ? StampRowsAvx2<TBlend, false> : StampRows<TBlend, false>)(job);
}

// The mask columns [lo, hi) that fall both on [0, destSize) at offset and on [0, srcSize) at
// srcOffset, computed in 64 bits so that no offset can overflow.
void ClipSpan(int maskSize, int offset, int destSize, int srcOffset, int srcSize, int& lo, int& hi) {
    std::int64_t a = 0, b = maskSize;
    a = std::max({a, -std::int64_t(offset), -std::int64_t(srcOffset)});
    b = std::min({b, std::int64_t(destSize) - offset, std::int64_t(srcSize) - srcOffset});
    lo = int(a);
    hi = int(std::max(a, b));
}

} // namespace

void StampDab(TBitmap& Dest, int X, int Y, TBitmap& Src, int SrcX, int SrcY, TBitmap& Mask, int Strength,
              int Mode) {
    if (Strength <= 0)
        return;
    Strength = std::min(Strength, 65536);
    Dest.SetPixelFormat(pf24bit);
    Src.SetPixelFormat(pf24bit);
    Mask.SetPixelFormat(pf8bit);

    int i0, i1, j0, j1;
    ClipSpan(Mask.Width(), X, Dest.Width(), SrcX, Src.Width(), i0, i1);
    ClipSpan(Mask.Height(), Y, Dest.Height(), SrcY, Src.Height(), j0, j1);
    if (i0 >= i1 || j0 >= j1)
        return;
    // The clipping keeps every source read inside Src; should it ever not, the pixel is named
    // instead of read outside the surface.
    const std::int64_t sx = std::int64_t(SrcX) + i1 - 1, sy = std::int64_t(SrcY) + j1 - 1;
    if (SrcX + std::int64_t(i0) < 0 || sx >= Src.Width() || SrcY + std::int64_t(j0) < 0 || sy >= Src.Height())
        throw Exception(Format("%d %d %d %d %d", int(sx), 0, Src.Width(), Src.Height(), int(sy)));

    const TStampJob job{Dest.ScanLine(Y + j0) + 3 * (std::ptrdiff_t(X) + i0),
                        Dest.BytesPerLine(),
                        Src.ScanLine(SrcY + j0) + 3 * (std::ptrdiff_t(SrcX) + i0),
                        Src.BytesPerLine(),
                        Mask.ScanLine(j0) + i0,
                        Mask.BytesPerLine(),
                        i1 - i0,
                        j1 - j0,
                        Strength};
    // The blend mode is chosen here, once per dab.
    void (*stamp)(const TStampJob&);
    switch (Mode) {
    case bmScreen:
        stamp = StampMode<TScreen>;
        break;
    case bmColorDodge:
        stamp = StampMode<TColorDodge>;
        break;
    case bmLinearDodge:
        stamp = StampMode<TLinearDodge>;
        break;
    case bmMultiply:
        stamp = StampMode<TMultiply>;
        break;
    case bmColorBurn:
        stamp = StampMode<TColorBurn>;
        break;
    case bmLinearBurn:
        stamp = StampMode<TLinearBurn>;
        break;
    default: // bmNormal, and any index a preset may hold beyond the seven modes
        stamp = StampMode<TNormal>;
        break;
    }
    // Rows are independent: a big dab splits them between the threads of the pool.
    ParallelFor(job.Rows, RowsPerPart(job.Pixels), [&](int first, int last) {
        TStampJob part = job;
        part.Dest += first * job.DestStride;
        part.Src += first * job.SrcStride;
        part.Mask += first * job.MaskStride;
        part.Rows = last - first;
        stamp(part);
    });
}

} // namespace ptv
