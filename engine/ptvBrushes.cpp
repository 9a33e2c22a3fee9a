#include "ptvBrushes.h"

#include "ptvParallel.h"
#include "ptvSimd.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace ptv {

namespace {

// Pulls a value into [lo, hi]; NaN becomes lo.
double Limit(double value, double lo, double hi) {
    if (!(value >= lo))
        return lo;
    return value > hi ? hi : value;
}

TBrushTipParams SaneTip(const TBrushTipParams& p) {
    TBrushTipParams t;
    t.Size = Limit(p.Size, 1, 1000);
    t.Roundness = Limit(p.Roundness, 0.01, 1);
    t.Sharpness = Limit(p.Sharpness, 0, 1);
    t.Density = Limit(p.Density, 0, 1);
    t.Flow = Limit(p.Flow, 0, 1);
    t.Angle = std::isfinite(p.Angle) ? p.Angle : 0;
    return t;
}

// True when x lies so close to a half that the double arithmetic of a fast path might round it
// the other way than the same formula carried in extended precision; such values are recomputed
// in long double. The fast paths are off by far less than the margin.
bool NearHalf(double x) {
    return 0.5 - std::fabs(x - NearestFast(x)) < 1e-9;
}

} // namespace

// ---- Tip generator ----------------------------------------------------------------------------

TBrushTipGeometry BrushTipGeometry(const TBrushTipParams& params) {
    const TBrushTipParams p = SaneTip(params);
    TBrushTipGeometry g;
    g.S = p.Size;
    g.W = double(static_cast<long double>(p.Size) * p.Roundness);
    g.Side = NearestInt(std::sqrt(static_cast<long double>(g.S) * g.S + static_cast<long double>(g.W) * g.W));
    g.L = double(static_cast<long double>(p.Sharpness) * g.S * 0.5L);
    g.A = double(static_cast<long double>(g.S) * 0.5L - g.L);
    g.Count = NearestInt(static_cast<long double>(p.Density) * g.S * g.W * 0.2L);
    return g;
}

namespace {

// The smallest integer >= x and the largest <= x, for |x| well inside the int range.
int Ceil(double x) {
    const int i = int(x);
    return i < x ? i + 1 : i;
}
int Floor(double x) {
    const int i = int(x);
    return i > x ? i - 1 : i;
}

// One fibre pixel exactly as written: each quantity carried in extended precision and stored as
// a double, the new level rounded to nearest with halves to even.
std::uint8_t FibrePixelExact(int col, int row, int b, double X, double Y, double R, double Flow) {
    const long double dx = col - static_cast<long double>(X);
    const long double dy = row - static_cast<long double>(Y);
    const double d2 = double(dx * dx + dy * dy);
    const double cover = double(std::max(1 - d2 / (static_cast<long double>(R) * R), 0.0L));
    const double factor = double(std::min(cover * 0.2L * Flow, 1.0L));
    return std::uint8_t(Nearest((1 - static_cast<long double>(factor)) * b));
}

// The precomputed numbers of one fibre.
struct TFibre {
    double X, Y, R, Flow;
    double R2;    // R squared
    double PerD2; // k / R2, with k = 0.2 Flow
    double Base;  // 1 - k
};

// Darkens columns col0..col1 of one row, in double precision: with k = 0.2 Flow <= 0.2 the
// factor never reaches its limit of 1, so the level folds into one multiply-add a pixel,
//     (1 - (1 - d2 / R2) k) b = ((1 - k + dy2 k / R2) + dx2 k / R2) b,
// within 1e-12 of the formula in extended precision. It rounds the same way unless it lies next
// to a half; those pixels are recomputed as written.
void FibreRowScalar(const TFibre& f, std::uint8_t* line, int row, int col0, int col1) {
    const double dy = row - f.Y;
    const double rowBase = f.Base + dy * dy * f.PerD2;
    for (int col = col0; col <= col1; ++col) {
        const double dx = col - f.X;
        const int b = line[col];
        const double level = (rowBase + dx * dx * f.PerD2) * b;
        line[col] = NearHalf(level) ? FibrePixelExact(col, row, b, f.X, f.Y, f.R, f.Flow)
                                    : std::uint8_t(NearestFast(level));
    }
}

// The eight columns from col0 of a row where a lane lies next to a half: the columns inside the
// disc, by the scalar row.
void FibreRow8Exact(const TFibre& f, std::uint8_t* line, int row, int col0, double dy2) {
    int c0 = col0, c1 = col0 + 7;
    while (c0 <= c1 && (c0 - f.X) * (c0 - f.X) >= f.R2 - dy2)
        ++c0;
    while (c1 >= c0 && (c1 - f.X) * (c1 - f.X) >= f.R2 - dy2)
        --c1;
    FibreRowScalar(f, line, row, c0, c1);
}

// The same over the eight columns from col0, four single-precision lanes at a time: no loop of
// varying length and no unpredictable branch per pixel. Lanes outside the disc keep their bytes.
// Float is within 1e-4 of the exact level here (at most 255), so a row where any lane lies within
// 4e-3 of a half is done again by the scalar row, which settles such pixels exactly.
void FibreRow8(const TFibre& f, std::uint8_t* line, int row, int col0, const __m128 dx2[2],
               const __m128 q[2]) {
    const double dy = row - f.Y;
    const double dy2 = dy * dy;
    const __m128 limit = _mm_set1_ps(float(f.R2 - dy2));
    const __m128 base = _mm_set1_ps(float(f.Base + dy2 * f.PerD2));
    const __m128 magic = _mm_set1_ps(12582912.0f); // 1.5 x 2^23: adding it rounds to an integer
    const __m128 nearHalf = _mm_set1_ps(0.5f - 4e-3f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i zero = _mm_setzero_si128();

    const __m128i old8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + col0));
    const __m128i old16 = _mm_unpacklo_epi8(old8, zero);
    __m128i level32[2];
    __m128 inside[2];
    int risky = 0;
    for (int h = 0; h < 2; ++h) {
        const __m128 b =
            _mm_cvtepi32_ps(h ? _mm_unpackhi_epi16(old16, zero) : _mm_unpacklo_epi16(old16, zero));
        const __m128 level = _mm_mul_ps(_mm_add_ps(base, q[h]), b);
        const __m128 rounded = _mm_sub_ps(_mm_add_ps(level, magic), magic);
        inside[h] = _mm_cmplt_ps(dx2[h], limit);
        const __m128 distance = _mm_and_ps(_mm_sub_ps(level, rounded), absMask);
        risky |= _mm_movemask_ps(_mm_and_ps(inside[h], _mm_cmpgt_ps(distance, nearHalf)));
        level32[h] = _mm_cvttps_epi32(rounded);
    }
    if (risky) {
        FibreRow8Exact(f, line, row, col0, dy2);
        return;
    }
    const __m128i new8 = _mm_packus_epi16(_mm_packs_epi32(level32[0], level32[1]), zero);
    const __m128i keep16 = _mm_packs_epi32(_mm_castps_si128(inside[0]), _mm_castps_si128(inside[1]));
    const __m128i take = _mm_packs_epi16(keep16, zero); // 0xFF where the lane is inside the disc
    const __m128i result = _mm_or_si128(_mm_and_si128(take, new8), _mm_andnot_si128(take, old8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line + col0), result);
}

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Every row of an 8-wide fibre as FibreRow8 does each, the eight lanes in one register: the same
// single-precision steps lane by lane, so the same bytes, and the same rows settled exactly.
void Fibre8RowsAvx2(const TFibre& f, std::uint8_t* bits, std::ptrdiff_t stride, int row0, int row1,
                    int col0) {
    // Each column's dx squared, and times k / R2, in double and then rounded to float, four
    // columns a register.
    __m128 halves[2][2];
    for (int h = 0; h < 2; ++h) {
        const __m256d dx = _mm256_sub_pd(
            _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(col0 + 4 * h), _mm_setr_epi32(0, 1, 2, 3))),
            _mm256_set1_pd(f.X));
        const __m256d dx2 = _mm256_mul_pd(dx, dx);
        halves[0][h] = _mm256_cvtpd_ps(dx2);
        halves[1][h] = _mm256_cvtpd_ps(_mm256_mul_pd(dx2, _mm256_set1_pd(f.PerD2)));
    }
    const __m256 dx2v = _mm256_set_m128(halves[0][1], halves[0][0]);
    const __m256 qv = _mm256_set_m128(halves[1][1], halves[1][0]);
    const __m256 magic = _mm256_set1_ps(12582912.0f);
    const __m256 nearHalf = _mm256_set1_ps(0.5f - 4e-3f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m128i zero = _mm_setzero_si128();
    // Each row's disc limit and base level the same way, for all its rows at once: a disc at most
    // eight columns wide spans at most eight rows.
    alignas(32) float limits[8], bases[8];
    for (int h = 0; h < 2; ++h) {
        const __m256d dy = _mm256_sub_pd(
            _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(row0 + 4 * h), _mm_setr_epi32(0, 1, 2, 3))),
            _mm256_set1_pd(f.Y));
        const __m256d dy2 = _mm256_mul_pd(dy, dy);
        _mm_store_ps(limits + 4 * h, _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(f.R2), dy2)));
        _mm_store_ps(bases + 4 * h,
                     _mm256_cvtpd_ps(
                         _mm256_add_pd(_mm256_set1_pd(f.Base), _mm256_mul_pd(dy2, _mm256_set1_pd(f.PerD2)))));
    }
    // Every row worked out before any is written (the rows are independent), then written, a row
    // next to a half settled exactly.
    const int rows = row1 - row0 + 1;
    std::uint64_t levels[8];
    int risky = 0;
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* const line = bits + (row0 + i) * stride;
        const __m256 limit = _mm256_broadcast_ss(limits + i);
        const __m256 base = _mm256_broadcast_ss(bases + i);
        const __m128i old8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + col0));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(old8));
        const __m256 level = _mm256_mul_ps(_mm256_add_ps(base, qv), b);
        const __m256 rounded = _mm256_sub_ps(_mm256_add_ps(level, magic), magic);
        const __m256 inside = _mm256_cmp_ps(dx2v, limit, _CMP_LT_OS);
        const __m256 distance = _mm256_and_ps(_mm256_sub_ps(level, rounded), absMask);
        risky |=
            (_mm256_movemask_ps(_mm256_and_ps(inside, _mm256_cmp_ps(distance, nearHalf, _CMP_GT_OS))) != 0)
            << i;
        // Lanes outside the disc keep their old level, a whole number that converts back to itself.
        const __m256i level32 = _mm256_cvttps_epi32(_mm256_blendv_ps(b, rounded, inside));
        levels[i] = std::uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(
            _mm_packs_epi32(_mm256_castsi256_si128(level32), _mm256_extracti128_si256(level32, 1)), zero)));
    }
    for (int i = 0; i < rows; ++i) {
        std::uint8_t* const line = bits + (row0 + i) * stride;
        if (risky >> i & 1) {
            const double dy = row0 + i - f.Y;
            FibreRow8Exact(f, line, row0 + i, col0, dy * dy);
        } else {
            std::memcpy(line + col0, &levels[i], 8);
        }
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Darkens the pixels of one fibre on a grey surface of width x height bytes, rows stride apart.
//
// Only pixels closer to the centre than R change: a pixel farther off has no coverage, and one
// just inside it has so little that its level rounds back to itself. So the rows walk the disc,
// which changes the same pixels as walking the fibre's nearest-rounded box.
void DrawFibreRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int height, double X, double Y,
                   double R, double Flow, bool avx2, int rowBegin = 0, int rowEnd = INT_MAX) {
    if (X + R < 0 || Y + R < 0 || X - R > width || Y - R > height)
        return; // wholly off the surface; from here on every coordinate is a small number
    TFibre f;
    f.X = X;
    f.Y = Y;
    f.R = R;
    f.Flow = Flow;
    f.R2 = R * R;
    const double k = 0.2 * Flow;
    f.PerD2 = k / f.R2;
    f.Base = 1 - k;
    // Rows rowBegin .. rowEnd - 1 only: a band of the tip drawn on its own thread.
    const int row0 = std::max({Ceil(Y - R), 0, rowBegin});
    const int row1 = std::min({Floor(Y + R), height - 1, rowEnd - 1});

    // A fibre whose disc spans at most eight whole columns of the surface takes the 8-wide path.
    const int left = Ceil(X - R);
    if (left >= 0 && left + 8 <= width && Floor(X + R) < left + 8) {
        if (avx2) {
            Fibre8RowsAvx2(f, bits, stride, row0, row1, left);
            return;
        }
        float d2[8], qq[8];
        for (int i = 0; i < 8; ++i) {
            const double dx = left + i - X;
            d2[i] = float(dx * dx);
            qq[i] = float(dx * dx * f.PerD2);
        }
        const __m128 dx2[2] = {_mm_loadu_ps(d2), _mm_loadu_ps(d2 + 4)};
        const __m128 q[2] = {_mm_loadu_ps(qq), _mm_loadu_ps(qq + 4)};
        for (int row = row0; row <= row1; ++row)
            FibreRow8(f, bits + row * stride, row, left, dx2, q);
        return;
    }

    for (int row = row0; row <= row1; ++row) {
        const double dy = row - Y;
        const double dy2 = dy * dy;
        if (dy2 >= f.R2)
            continue;
        const double half = std::sqrt(f.R2 - dy2);
        const int col0 = std::max(Ceil(X - half), 0);
        const int col1 = std::min(Floor(X + half), width - 1);
        // The clipping keeps the span on the surface; should it ever not, the pixel is named
        // instead of written outside the surface.
        if (col1 >= width || col0 < 0)
            throw Exception(Format("%d %d %d %d ", col0 < 0 ? col0 : col1, row, width, height));
        FibreRowScalar(f, bits + row * stride, row, col0, col1);
    }
}

} // namespace

void DrawFibre(TBitmap& mask, double X, double Y, double R, double Flow) {
    if (!std::isfinite(X) || !std::isfinite(Y) || !(R > 0) || !std::isfinite(R))
        return;
    mask.SetPixelFormat(pf8bit);
    if (mask.Width() == 0 || mask.Height() == 0)
        return;
    DrawFibreRows(mask.ScanLine(0), mask.BytesPerLine(), mask.Width(), mask.Height(), X, Y, R,
                  Limit(Flow, 0, 1), UseAvx2());
}

namespace {

// What every draw of one tip shares.
struct TTipFrame {
    double S, W, L, A; // as in TBrushTipGeometry
    double CosA, SinA;
    long double Cx, Cy; // the mask's centre
};

// One draw exactly as written: three random numbers to a fibre, each step carried in extended
// precision and stored as a double.
TFibreDraw FibreExact(double r1d, double r2d, double r3d, const TTipFrame& t) {
    const long double r1 = r1d, r2 = r2d, r3 = r3d;
    const double R = double(3 * r1 + 0.5L);
    const double u = double((2 * r2 - 1) * t.S * 0.5L);
    const double v = double((2 * r3 - 1) * t.W * 0.5L);
    // Inside the straight middle, or inside one of the two half-ellipse ends. When the outline is
    // a full rectangle (A = 0) every draw passes the first test. The ends' divisions are worked
    // out only for a draw beyond the middle.
    const long double ul = u;
    if (!(-t.L <= u && u < t.L)) {
        const double q = double(static_cast<long double>(v) / t.W * 2);
        const bool inside = ((ul + t.L) / t.A) * ((ul + t.L) / t.A) + static_cast<long double>(q) * q < 1 ||
                            ((ul - t.L) / t.A) * ((ul - t.L) / t.A) + static_cast<long double>(q) * q < 1;
        if (!inside)
            return {0, 0, R, false};
    }
    return {double(t.Cx + t.CosA * ul - t.SinA * static_cast<long double>(v)),
            double(t.Cy + t.SinA * ul + t.CosA * static_cast<long double>(v)), R, true};
}

// The frame of a tip's draws: its geometry, its turn and the mask's centre.
TTipFrame TipFrame(const TBrushTipParams& p, const TBrushTipGeometry& g) {
    TTipFrame t;
    t.S = g.S;
    t.W = g.W;
    t.L = g.L;
    t.A = g.A;
    t.CosA = double(std::cos(static_cast<long double>(p.Angle)));
    t.SinA = double(std::sin(static_cast<long double>(p.Angle)));
    t.Cx = g.Side * 0.5L;
    t.Cy = g.Side * 0.5L;
    return t;
}

// ---- Four draws at once ------------------------------------------------------------------------
// Extended precision runs on the x87 unit, one draw at a time. The same draws in double precision,
// four to a register: each step works out its exact value (products and quotients split by fused
// multiply-adds, sums by two-sums) and takes the double extended precision would have stored,
// which is that value rounded once, unless the value lies so close to a rounding boundary that the
// extended step's own rounding might tip it. Such a lane (about one draw in two hundred) is done
// as written. Compiled for AVX2 and FMA and called only where the processor has them.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

inline __m256d Abs4(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

// The step between doubles in x's binade, 2^(exponent - 52); 0 for x zero or subnormal.
inline __m256d Step4(__m256d x) {
    const __m256i exponent =
        _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x7FF0000000000000ll));
    return _mm256_mul_pd(_mm256_castsi256_pd(exponent), _mm256_set1_pd(0x1p-52));
}

// How far a value may lie from x, on either side, and still round to x: half a step, or a quarter
// when x is a power of two (the binade below it is finer). 0 for x zero or subnormal, which no
// check below then passes.
inline __m256d HalfGap4(__m256d x) {
    const __m256i mantissa =
        _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll));
    const __m256d powerOfTwo = _mm256_castsi256_pd(_mm256_cmpeq_epi64(mantissa, _mm256_setzero_si256()));
    return _mm256_mul_pd(Step4(x), _mm256_blendv_pd(_mm256_set1_pd(0.5), _mm256_set1_pd(0.25), powerOfTwo));
}

// Whether x + error (x the double nearest that exact value; error within a part in 2^40 of the
// exact difference) rounds to x also after a first rounding to 64 bits, which moves it by at
// most 2^-12 of a step: it does when the exact value lies further inside x's rounding interval
// than 2^-11 of a step.
inline __m256d FarInside4(__m256d x, __m256d error) {
    return _mm256_cmp_pd(_mm256_add_pd(Abs4(error), _mm256_mul_pd(Step4(x), _mm256_set1_pd(0x1p-11))),
                         HalfGap4(x), _CMP_LT_OQ);
}

// The same with error exact: it also does when the exact value has at most 64 bits (error a
// whole number of 2^-11 steps), so that the first rounding keeps it and the second is the one
// that gave x, halves included.
inline __m256d StoresAs4(__m256d x, __m256d error) {
    // error / (step 2^-11): times 2^(1023 + 63 - e) for x's biased exponent e, a power of two, so
    // exact. Only for e above 64, where that power is a normal double.
    const __m256i e =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7FF));
    const __m256d perUnit =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(2109), e), 52));
    const __m256d units = _mm256_mul_pd(error, perUnit);
    const __m256d whole = _mm256_and_pd(
        _mm256_cmp_pd(units, _mm256_round_pd(units, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                      _CMP_EQ_OQ),
        _mm256_castsi256_pd(_mm256_cmpgt_epi64(e, _mm256_set1_epi64x(64))));
    return _mm256_or_pd(FarInside4(x, error), whole);
}

// a + b = sum + error exactly.
inline void TwoSum4(__m256d a, __m256d b, __m256d& sum, __m256d& error) {
    sum = _mm256_add_pd(a, b);
    const __m256d bb = _mm256_sub_pd(sum, a);
    error = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(sum, bb)), _mm256_sub_pd(b, bb));
}

// c + x y + z w as extended precision works it out, ((c + x y) + z w), each of the four steps
// rounded to 64 bits, then stored as a double; ok false where that double is not certain. The
// exact value is hi + lo; the extended result lies within 2^-63 (|c| + |x y| + |z w| + |hi|) of it
// (four roundings of 2^-64 each, relative to the terms they round), so when the exact value lies
// further than twice that inside hi's rounding interval, the stored double is hi.
inline __m256d FrameSum4(__m256d c, __m256d x, __m256d y, __m256d z, __m256d w, __m256d& ok) {
    const __m256d p1 = _mm256_mul_pd(x, y), e1 = _mm256_fmsub_pd(x, y, p1);
    const __m256d p2 = _mm256_mul_pd(z, w), e2 = _mm256_fmsub_pd(z, w, p2);
    __m256d s, es, s2, es2, hi, lo;
    TwoSum4(c, p1, s, es);
    TwoSum4(s, p2, s2, es2);
    TwoSum4(s2, _mm256_add_pd(_mm256_add_pd(es, es2), _mm256_add_pd(e1, e2)), hi, lo);
    const __m256d bound =
        _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(Abs4(c), Abs4(p1)), _mm256_add_pd(Abs4(p2), Abs4(hi))),
                      _mm256_set1_pd(0x1p-62));
    ok = _mm256_cmp_pd(_mm256_add_pd(Abs4(lo), bound), HalfGap4(hi), _CMP_LT_OQ);
    // A tip turned by a multiple of a right angle multiplies by 0 and 1: both products exact, and
    // one of the sums too (its addend 0, or no rounding), so the other sum's rounding to 64 bits is
    // the only one before the double, and it is judged as exactly as a product's.
    const __m256d zero = _mm256_setzero_pd();
    const __m256d exactProducts =
        _mm256_and_pd(_mm256_cmp_pd(e1, zero, _CMP_EQ_OQ), _mm256_cmp_pd(e2, zero, _CMP_EQ_OQ));
    const __m256d firstExact = _mm256_cmp_pd(es, zero, _CMP_EQ_OQ);
    const __m256d secondNothing = _mm256_cmp_pd(p2, zero, _CMP_EQ_OQ);
    const __m256d single = _mm256_and_pd(exactProducts, _mm256_or_pd(firstExact, secondNothing));
    ok = _mm256_or_pd(ok, _mm256_and_pd(single, StoresAs4(s2, _mm256_blendv_pd(es, es2, firstExact))));
    return hi;
}

// Draws first .. first + 3 (numbers three a draw); returns the lanes (bit i for draw i) whose
// draws are certain and written to out.
int FibreExact4(const double* n, const TTipFrame& t, TFibreDraw* out) {
    const __m256d one = _mm256_set1_pd(1), two = _mm256_set1_pd(2), half = _mm256_set1_pd(0.5);
    const __m256d r1 = _mm256_set_pd(n[9], n[6], n[3], n[0]);
    const __m256d r2 = _mm256_set_pd(n[10], n[7], n[4], n[1]);
    const __m256d r3 = _mm256_set_pd(n[11], n[8], n[5], n[2]);
    // 3 r1 + 0.5 needs at most 55 bits: extended precision holds it, so one rounding, as here.
    const __m256d R = _mm256_fmadd_pd(_mm256_set1_pd(3), r1, half);
    // (2 r - 1) is exact; its product with S or W is rounded to 64 bits, halved, stored.
    const __m256d S = _mm256_set1_pd(t.S), W = _mm256_set1_pd(t.W);
    const __m256d a2 = _mm256_fmsub_pd(two, r2, one), a3 = _mm256_fmsub_pd(two, r3, one);
    const __m256d pu = _mm256_mul_pd(a2, S), pv = _mm256_mul_pd(a3, W);
    __m256d ok =
        _mm256_and_pd(StoresAs4(pu, _mm256_fmsub_pd(a2, S, pu)), StoresAs4(pv, _mm256_fmsub_pd(a3, W, pv)));
    const __m256d u = _mm256_mul_pd(pu, half), v = _mm256_mul_pd(pv, half);

    // Beyond the straight middle: q = v / W x 2 rounded to 64 bits and stored (the quotient's
    // remainder v - d W is exact), then the two ends' tests, decided here only where the sum lies
    // clearly on one side of 1 (double precision is within 1e-15 of it, relatively).
    const __m256d L = _mm256_set1_pd(t.L);
    const __m256d middle = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(_mm256_setzero_pd(), L), u, _CMP_LE_OQ),
                                         _mm256_cmp_pd(u, L, _CMP_LT_OQ));
    const __m256d d = _mm256_div_pd(v, W);
    // The quotient less d, within 2^-52 of it: the remainder v - d W is exact.
    const __m256d qError = _mm256_mul_pd(_mm256_fnmadd_pd(d, W, v), _mm256_set1_pd(1 / t.W));
    const __m256d qOk = FarInside4(d, _mm256_mul_pd(qError, _mm256_set1_pd(1 + 0x1p-40)));
    const __m256d q = _mm256_mul_pd(d, two);
    const __m256d q2 = _mm256_mul_pd(q, q);
    const __m256d perA = _mm256_set1_pd(1 / t.A); // infinite for A = 0, as the division would go
    const __m256d end1 = _mm256_mul_pd(_mm256_add_pd(u, L), perA),
                  end2 = _mm256_mul_pd(_mm256_sub_pd(u, L), perA);
    const __m256d sum1 = _mm256_add_pd(_mm256_mul_pd(end1, end1), q2);
    const __m256d sum2 = _mm256_add_pd(_mm256_mul_pd(end2, end2), q2);
    const __m256d above = _mm256_set1_pd(1 + 1e-13), below = _mm256_set1_pd(1 - 1e-13);
    const __m256d endsInside = _mm256_or_pd(_mm256_cmp_pd(_mm256_mul_pd(sum1, above), one, _CMP_LT_OQ),
                                            _mm256_cmp_pd(_mm256_mul_pd(sum2, above), one, _CMP_LT_OQ));
    const __m256d endsOutside = _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(sum1, below), one, _CMP_GT_OQ),
                                              _mm256_cmp_pd(_mm256_mul_pd(sum2, below), one, _CMP_GT_OQ));
    ok = _mm256_and_pd(ok, _mm256_or_pd(middle, _mm256_and_pd(qOk, _mm256_or_pd(endsInside, endsOutside))));
    const __m256d inside = _mm256_or_pd(middle, endsInside);

    // The centre: (Cx + CosA u) - SinA v and (Cy + SinA u) + CosA v.
    const __m256d cosA = _mm256_set1_pd(t.CosA), sinA = _mm256_set1_pd(t.SinA);
    __m256d xOk, yOk;
    const __m256d X =
        FrameSum4(_mm256_set1_pd(double(t.Cx)), cosA, u, _mm256_sub_pd(_mm256_setzero_pd(), sinA), v, xOk);
    const __m256d Y = FrameSum4(_mm256_set1_pd(double(t.Cy)), sinA, u, cosA, v, yOk);
    ok = _mm256_and_pd(ok, _mm256_or_pd(_mm256_andnot_pd(inside, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))),
                                        _mm256_and_pd(xOk, yOk)));

    alignas(32) double xs[4], ys[4], rs[4];
    _mm256_store_pd(xs, X);
    _mm256_store_pd(ys, Y);
    _mm256_store_pd(rs, R);
    const int in = _mm256_movemask_pd(inside);
    const int done = _mm256_movemask_pd(ok);
    for (int i = 0; i < 4; ++i)
        if (done >> i & 1)
            out[i] = in >> i & 1 ? TFibreDraw{xs[i], ys[i], rs[i], true} : TFibreDraw{0, 0, rs[i], false};
    return done;
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Whether the tip's draws go four at once: the widest path, on a processor with FMA as well.
bool UseDraws4() {
    return UseAvx2() && HasFma();
}

// Draws first .. last - 1 into out: four at a time where the processor and the path allow, each
// uncertain lane and the last few as written.
void FibreDraws(const double* numbers, int first, int last, const TTipFrame& t, bool vector,
                TFibreDraw* out) {
    int i = first;
    if (vector)
        for (; i + 4 <= last; i += 4) {
            const int done = FibreExact4(numbers + 3 * std::ptrdiff_t(i), t, out + (i - first));
            for (int k = 0; k < 4; ++k)
                if (!(done >> k & 1)) {
                    const double* n = numbers + 3 * std::ptrdiff_t(i + k);
                    out[i + k - first] = FibreExact(n[0], n[1], n[2], t);
                }
        }
    for (; i < last; ++i) {
        const double* n = numbers + 3 * std::ptrdiff_t(i);
        out[i - first] = FibreExact(n[0], n[1], n[2], t);
    }
}

// A fibre that lays something: its centre and radius (24 bytes, where a draw takes 32).
struct TFibreAt {
    double X, Y, R;
};

// The fibres of a big tip, sorted into the bands of rows the mask is laid in: each part of the
// draws, worked out on its own thread, keeps for each band the fibres that reach into it, in
// their order. A band takes its fibres part after part, so it still applies them in the order
// they were drawn.
struct TBandedFibres {
    int Side = 0, Bands = 0, Parts = 0;
    // One band's fibres from one part, on a cache line of its own: the threads of the parts fill
    // their lists side by side.
    struct alignas(64) TList {
        std::vector<TFibreAt> Fibres;
    };
    std::vector<TList> Lists; // part p, band b at p * Bands + b

    std::vector<std::uint8_t> BandOfRow; // the band holding each row

    int BandFirst(int band) const { return int(std::int64_t(Side) * band / Bands); }
    void SetBands(int side, int bands, int parts) {
        Side = side;
        Bands = bands;
        Parts = parts;
        BandOfRow.resize(std::size_t(side));
        for (int band = 0; band < bands; ++band)
            std::fill(BandOfRow.begin() + BandFirst(band), BandOfRow.begin() + BandFirst(band + 1),
                      std::uint8_t(band));
    }
};

// Every draw of the tip: the random numbers taken in order on this thread, then the draws worked
// out and sorted into bands on the pool.
void DrawFibres(const TBrushTipParams& p, const TBrushTipGeometry& g, std::vector<double>& numbers,
                TBandedFibres& banded) {
    const int count = std::max(g.Count, 0);
    numbers.resize(3 * std::size_t(count));
    RandomReals(numbers.data(), numbers.size());
    const TTipFrame t = TipFrame(p, g);
    const double* r = numbers.data();
    const bool vector = UseDraws4();
    for (TBandedFibres::TList& list : banded.Lists)
        list.Fibres.clear();
    banded.Lists.resize(std::size_t(banded.Parts) * std::size_t(banded.Bands));
    ParallelFor(banded.Parts, 1, [&](int firstPart, int lastPart) {
        for (int part = firstPart; part < lastPart; ++part) {
            TBandedFibres::TList* lists = banded.Lists.data() + std::ptrdiff_t(part) * banded.Bands;
            const int first = int(std::int64_t(count) * part / banded.Parts);
            const int last = int(std::int64_t(count) * (part + 1) / banded.Parts);
            TFibreDraw chunk[256];
            for (int i = first; i < last; ++i) {
                if ((i - first) % 256 == 0)
                    FibreDraws(r, i, std::min(i + 256, last), t, vector, chunk);
                const TFibreDraw& f = chunk[(i - first) % 256];
                // The rows the fibre may change, as DrawFibreRows bounds them.
                if (!f.Inside || !(f.Y + f.R >= 0) || !(f.Y - f.R < banded.Side))
                    continue;
                const int top =
                    banded.BandOfRow[std::size_t(std::clamp(Ceil(f.Y - f.R), 0, banded.Side - 1))];
                const int bottom = banded.BandOfRow[std::size_t(std::min(banded.Side - 1, Floor(f.Y + f.R)))];
                for (int band = top; band <= bottom; ++band)
                    lists[band].Fibres.push_back({f.X, f.Y, f.R});
            }
        }
    });
}

} // namespace

void TipFibres(const TBrushTipParams& params, const double* numbers, int count, TFibreDraw* out, bool exact) {
    const TBrushTipParams p = SaneTip(params);
    FibreDraws(numbers, 0, std::max(count, 0), TipFrame(p, BrushTipGeometry(p)), !exact && UseDraws4(), out);
}

void RenderBrushTip(TBitmap& bitmap, const TBrushTipParams& params) {
    const TBrushTipParams p = SaneTip(params);
    const TBrushTipGeometry g = BrushTipGeometry(p);
    // A tip too small for two bands is drawn as it always was, with nothing to set up.
    if (std::int64_t(g.Side) * g.Side < 2 * std::int64_t(ParallelPixels) || ParallelThreads() < 2) {
        RenderBrushTipSerial(bitmap, params);
        return;
    }
    MakeGrayBitmap(bitmap);
    bitmap.SetWidth(g.Side);
    bitmap.SetHeight(g.Side);
    // Reused from tip to tip: a Size 1000 tip makes up to 200,000 draws.
    thread_local std::vector<double> numbers;
    thread_local TBandedFibres fibres;
    // Bands of about ParallelPixels each, many more than there are threads: a fibre lands anywhere
    // in its band, and a band that fits in the core's cache lays its fibres without waiting on
    // memory. A fibre across a band's edge is laid in both bands, each its own rows.
    fibres.SetBands(g.Side, std::clamp(g.Side / RowsPerPart(g.Side), 2, 255), ParallelThreads());
    DrawFibres(p, g, numbers, fibres);

    // The mask in bands of rows, each on its own thread: a band is whitened, then darkened by the
    // rows of every fibre that reaches into it, in the fibres' order. Each pixel sees the same
    // darkenings in the same order as when the fibres are laid one after another.
    std::uint8_t* const bits = bitmap.ScanLine(0);
    const std::ptrdiff_t stride = bitmap.BytesPerLine();
    const int side = g.Side;
    const double flow = p.Flow;
    const bool avx2 = UseAvx2();
    // This thread's lists, named here: inside the bands a thread-local name would be the worker's
    // own, empty, lists.
    const TBandedFibres& banded = fibres;
    ParallelFor(banded.Bands, 1, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band) {
            const int first = banded.BandFirst(band);
            const int last = band + 1 < banded.Bands ? banded.BandFirst(band + 1) : side;
            for (int row = first; row < last; ++row)
                std::memset(bits + row * stride, 255, std::size_t(side));
            for (int part = 0; part < banded.Parts; ++part)
                for (const TFibreAt& f :
                     banded.Lists[std::size_t(part) * std::size_t(banded.Bands) + std::size_t(band)].Fibres)
                    DrawFibreRows(bits, stride, side, side, f.X, f.Y, f.R, flow, avx2, first, last);
        }
    });
}

void RenderBrushTipSerial(TBitmap& bitmap, const TBrushTipParams& params) {
    const TBrushTipParams p = SaneTip(params);
    MakeGrayBitmap(bitmap);
    const TBrushTipGeometry g = BrushTipGeometry(p);
    bitmap.SetWidth(g.Side);
    bitmap.SetHeight(g.Side);
    for (int row = 0; row < bitmap.Height(); ++row)
        std::memset(bitmap.ScanLine(row), 255, std::size_t(bitmap.Width()));
    if (g.Count <= 0)
        return;

    const TTipFrame t = TipFrame(p, g);
    std::uint8_t* const bits = bitmap.ScanLine(0);
    const std::ptrdiff_t stride = bitmap.BytesPerLine();
    const int side = bitmap.Width();
    const bool avx2 = UseAvx2();
    if (UseDraws4()) {
        // The same draws in runs: the numbers of a run taken at once, its fibres worked out four
        // at a time, then laid in order.
        constexpr int Run = 64;
        double numbers[3 * Run];
        TFibreDraw fibres[Run];
        for (int first = 0; first < g.Count; first += Run) {
            const int count = std::min(Run, g.Count - first);
            RandomReals(numbers, 3 * std::size_t(count));
            FibreDraws(numbers, 0, count, t, true, fibres);
            for (int i = 0; i < count; ++i)
                if (fibres[i].Inside)
                    DrawFibreRows(bits, stride, side, side, fibres[i].X, fibres[i].Y, fibres[i].R, p.Flow,
                                  true);
        }
        return;
    }
    for (int i = 0; i < g.Count; ++i) {
        // Three draws in this order, then the fibre they make, laid at once.
        const double r1 = RandomReal();
        const double r2 = RandomReal();
        const double r3 = RandomReal();
        const TFibreDraw f = FibreExact(r1, r2, r3, t);
        if (f.Inside)
            DrawFibreRows(bits, stride, side, side, f.X, f.Y, f.R, p.Flow, avx2);
    }
}

namespace {
std::atomic<bool> PlainPathOnly{false};
} // namespace

bool UseAvx2() {
    return HasAvx2() && !PlainPathOnly.load(std::memory_order_relaxed);
}

void SetBrushPath(TBrushPath path) {
    PlainPathOnly.store(path == TBrushPath::Plain, std::memory_order_relaxed);
}

bool BrushPathHasAvx2() {
    return HasAvx2();
}

// ---- Tip colour map ---------------------------------------------------------------------------

void RenderTipColors(TBitmap& bitmap, const TBrushTipParams& params, const TPaintColors& paint) {
    const TBrushTipParams p = SaneTip(params);
    bitmap.SetPixelFormat(pf24bit);
    std::uint8_t pixels[64][3];
    for (int i = 0; i < 64; ++i) {
        const TColor value = SwapRB(paint[std::size_t(i)]);
        pixels[i][0] = std::uint8_t(value);
        pixels[i][1] = std::uint8_t(value >> 8);
        pixels[i][2] = std::uint8_t(value >> 16);
    }
    // (vx, vy): the long axis scaled so that Size / 2 from the centre is 1.
    const double vx = double(std::cos(static_cast<long double>(p.Angle)) / p.Size * 2);
    const double vy = double(std::sin(static_cast<long double>(p.Angle)) / p.Size * 2);
    const double halfW = bitmap.Width() * 0.5;
    const double halfH = bitmap.Height() * 0.5;
    for (int row = 0; row < bitmap.Height(); ++row) {
        std::uint8_t* line = bitmap.ScanLine(row);
        const double across = (row - halfH) * vy;
        for (int col = 0; col < bitmap.Width(); ++col) {
            double position = (col - halfW) * vx + across;
            double index = (position + 1) * 31.5;
            if (NearHalf(index)) {
                // The position as extended precision gives it, stored as a double.
                position = double((col - static_cast<long double>(halfW)) * vx +
                                  (row - static_cast<long double>(halfH)) * vy);
                index = double(Nearest((static_cast<long double>(position) + 1) * 31.5L));
            }
            // Limited before it becomes an integer; 0 and 63 are integers, so limiting first
            // and rounding after gives the same slot as rounding first.
            const int slot = !(index > 0) ? 0 : index >= 63 ? 63 : int(NearestFast(index));
            std::memcpy(line + 3 * col, pixels[slot], 3);
        }
    }
}

} // namespace ptv
