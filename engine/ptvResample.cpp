#include "ptvResample.h"

#include "ptvParallel.h"
#include "ptvSimd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <numbers>
#include <vector>

namespace ptv {

namespace {

using Byte = std::uint8_t;

// ---- Kernels ----------------------------------------------------------------------------------

// Cubic convolution with a = -0.5: 1 at 0, 0 at every other whole number, zero from 2 on.
double Cubic(double x) {
    x = std::fabs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// sinc(x) sinc(x / 3), zero from 3 on.
double Lanczos3(double x) {
    x = std::fabs(x);
    if (x == 0)
        return 1;
    if (x >= 3)
        return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// ---- Weights ----------------------------------------------------------------------------------
//
// One axis of the scaling: output x takes Taps consecutive source pixels from First[x] on, the j-th
// weighing Weight(x, j). Every output has the same number of taps, the most any of them needs: one
// whose filter covers fewer takes zeros, its first moved back where the picture ends, so the rows
// run loops of one length everywhere and never leave the picture. The weights of outputs 2p and
// 2p + 1 alternate tap by tap, so that the vector rows fetch a pair's with one load.

struct TAxis {
    int Taps = 0;
    std::vector<int> First;     // one per output
    std::vector<float> Weights; // (outputs rounded up to even) x Taps
    const float* Pair(int x, int j) const {
        return &Weights[(std::size_t(x >> 1) * std::size_t(Taps) + std::size_t(j)) * 2];
    }
    float Weight(int x, int j) const { return Pair(x, j)[x & 1]; }
};

// The weights of in source pixels scaled to out, worked out in double and normalised there, stored
// as float. scale = in / out; output x covers [x scale, (x + 1) scale) and is centred on
// (x + 0.5) scale. Box weighs each source pixel by how much of that span it covers; the kernels are
// widened by the reduction factor when the picture gets smaller, and weigh source pixel i at
// kernel((i + 0.5 - centre) / factor) over the pixels whose centres fall inside the support.
// Pixels outside the picture are left out and the rest renormalised, so the edges need no made-up
// pixels.
TAxis MakeAxis(int in, int out, TResampleFilter filter) {
    const double scale = double(in) / out;
    const double factor = std::max(scale, 1.0);
    const double reach = (filter == rfLanczos3 ? 3 : 2) * factor;
    const std::size_t outputs = std::size_t(out);
    std::vector<int> start(outputs);
    std::vector<std::vector<double>> weights(outputs);
    int taps = 1;
    for (int x = 0; x < out; ++x) {
        int first = 0, last = 0; // source pixels [first, last)
        std::vector<double>& w = weights[std::size_t(x)];
        if (filter == rfBox) {
            // x in / out rounds once: the ends of the span are as exact as a double holds them.
            const double from = double(x) * in / out, to = double(x + 1) * in / out;
            first = std::max(0, int(std::floor(from)));
            last = std::min(in, int(std::ceil(to)));
            for (int i = first; i < last; ++i)
                w.push_back(std::min(i + 1.0, to) - std::max(double(i), from));
        } else {
            const double centre = double(2 * std::int64_t(x) + 1) * in / (2.0 * out);
            // The pixels strictly inside the support: on its ends the kernels are zero.
            first = std::max(0, int(std::floor(centre - reach - 0.5)) + 1);
            last = std::min(in, int(std::ceil(centre + reach - 0.5)));
            for (int i = first; i < last; ++i) {
                const double t = (i + 0.5 - centre) / factor;
                w.push_back(filter == rfLanczos3 ? Lanczos3(t) : Cubic(t));
            }
        }
        double sum = 0;
        for (double v : w)
            sum += v;
        for (double& v : w)
            v /= sum;
        start[std::size_t(x)] = first;
        taps = std::max(taps, last - first);
    }
    TAxis axis;
    axis.Taps = taps;
    axis.First.resize(std::size_t(out));
    axis.Weights.assign(std::size_t(out + 1) / 2 * 2 * std::size_t(taps), 0.0f);
    for (int x = 0; x < out; ++x) {
        // taps never exceeds in, and an output's own pixels end inside the picture.
        const int first = std::min(start[std::size_t(x)], in - taps);
        axis.First[std::size_t(x)] = first;
        const std::vector<double>& w = weights[std::size_t(x)];
        for (std::size_t k = 0; k < w.size(); ++k) {
            const int j = start[std::size_t(x)] + int(k) - first;
            axis.Weights[(std::size_t(x >> 1) * std::size_t(taps) + std::size_t(j)) * 2 +
                         std::size_t(x & 1)] = float(w[k]);
        }
    }
    return axis;
}

// An axis whose size stays: each output is its own source pixel, weight 1, which the float rows
// carry through exactly.
TAxis Unchanged(int size) {
    TAxis axis;
    axis.Taps = 1;
    axis.First.resize(std::size_t(size));
    for (int x = 0; x < size; ++x)
        axis.First[std::size_t(x)] = x;
    axis.Weights.assign(std::size_t(size + 1) / 2 * 2, 1.0f);
    return axis;
}

// ---- Rows of the general path -----------------------------------------------------------------
//
// One axis at a time into float rows, in whichever order costs less (DownFirst), the weights
// summed tap by tap. Only the last pass rounds, to nearest with halves to even, and limits to
// 0..255, so the ringing of one pass is still there for the other to undo. Every product and every
// sum rounds on its own, in the same order on every path: the plain rows (SSE2, four floats a
// pixel across, sixteen floats down) and the AVX2 ones (two pixels in a vector, thirty-two floats)
// give the same bytes.

// Bytes to floats.
void ToFloats(const Byte* from, float* to, int count) {
    for (int i = 0; i < count; ++i)
        to[i] = float(from[i]);
}

// Output pixels [begin, x1) of the strip [x0, x1) of one row across, from the floats of source
// pixels First[x0] on (one spare float after them), into the strip's float row, three floats a
// pixel and a spare one after the last. Each pixel's three channels and the next pixel's blue ride
// in four lanes; the fourth is overwritten by the next pixel.
void AcrossPlain(const float* from, float* to, const TAxis& axis, int x0, int x1, int begin) {
    const int base = axis.First[std::size_t(x0)];
    for (int x = begin; x < x1; ++x) {
        const float* p = from + 3 * std::ptrdiff_t(axis.First[std::size_t(x)] - base);
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < axis.Taps; ++j)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(axis.Weight(x, j)), _mm_loadu_ps(p + 3 * j)));
        _mm_storeu_ps(to + 3 * std::ptrdiff_t(x - x0), sum);
    }
}

// One target row's bytes [from, to) as the weighted sum of the float rows, sixteen at a time and
// the rest one by one.
void DownPlain(const float* const* rows, const float* weights, int taps, int from, int to, Byte* out) {
    int i = from;
    for (; i + 16 <= to; i += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j < taps; ++j) {
            const __m128 w = _mm_set1_ps(weights[j]);
            const float* r = rows[j] + i;
            s0 = _mm_add_ps(s0, _mm_mul_ps(w, _mm_loadu_ps(r)));
            s1 = _mm_add_ps(s1, _mm_mul_ps(w, _mm_loadu_ps(r + 4)));
            s2 = _mm_add_ps(s2, _mm_mul_ps(w, _mm_loadu_ps(r + 8)));
            s3 = _mm_add_ps(s3, _mm_mul_ps(w, _mm_loadu_ps(r + 12)));
        }
        // The conversions round halves to even; the packs limit to 0..255.
        const __m128i low = _mm_packs_epi32(_mm_cvtps_epi32(s0), _mm_cvtps_epi32(s1));
        const __m128i high = _mm_packs_epi32(_mm_cvtps_epi32(s2), _mm_cvtps_epi32(s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i < to; ++i) {
        float sum = 0;
        for (int j = 0; j < taps; ++j)
            sum = sum + weights[j] * rows[j][i];
        out[i] = Byte(std::clamp(std::lrint(sum), 0L, 255L));
    }
}

// DownPlain without the rounding: the weighted sums of the floats [from, to), four at a time.
void MixPlain(const float* const* rows, const float* weights, int taps, int from, int to, float* out) {
    int i = from;
    for (; i + 4 <= to; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < taps; ++j)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[j]), _mm_loadu_ps(rows[j] + i)));
        _mm_storeu_ps(out + i, sum);
    }
    for (; i < to; ++i) {
        float sum = 0;
        for (int j = 0; j < taps; ++j)
            sum = sum + weights[j] * rows[j][i];
        out[i] = sum;
    }
}

// ---- Rows of the whole-factor box -------------------------------------------------------------
//
// A whole-factor box is exact: each block's bytes are summed as integers and the sum divided by
// the block's size, halves to even. The rows of a block are summed first, in 16-bit lanes while a
// block is at most 257 rows (255 x 257 fits), then the columns.

// s / n rounded to nearest, halves to even.
inline Byte RoundedQuotient(std::uint64_t s, std::uint64_t n) {
    const std::uint64_t q = s / n, r = s - q * n;
    return Byte(2 * r > n || (2 * r == n && (q & 1)) ? q + 1 : q);
}

// The block means by table, while a block is at most 257 pixels (the table at most 64 KB), and by
// division beyond, where there are few of them to make. Both are passed by value, so that the
// byte stores of the rows cannot be taken to change them.
struct TMeanTable {
    const Byte* Table;
    Byte operator()(std::uint32_t s) const { return Table[s]; }
};

struct TMeanDivision {
    std::uint64_t N;
    Byte operator()(std::uint64_t s) const { return RoundedQuotient(s, N); }
};

std::vector<Byte> MeanTable(int n) {
    std::vector<Byte> table(std::size_t(255 * n + 1));
    for (std::size_t s = 0; s < table.size(); ++s)
        table[s] = RoundedQuotient(s, std::uint64_t(n));
    return table;
}

// The sum of each byte over the block's rows.
template <class TSum>
void SumRowsPlain(const Byte* const* rows, int count, int from, int bytes, TSum* sums) {
    int i = from;
    if constexpr (sizeof(TSum) == 2) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= bytes; i += 16) {
            __m128i low = zero, high = zero;
            for (int r = 0; r < count; ++r) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
        }
    }
    for (; i < bytes; ++i) {
        TSum s = 0;
        for (int r = 0; r < count; ++r)
            s = TSum(s + rows[r][i]);
        sums[i] = s;
    }
}

// The block means of one target row from the row sums, Across pixels a block (0: across, known
// only at run time).
template <int Across, class TTotal, class TSum, class TMean>
void BlockMeans(const TSum* sums, int across, int width, TMean mean, Byte* out) {
    const int k = Across ? Across : across;
    for (int x = 0; x < width; ++x, sums += 3 * k, out += 3)
        for (int c = 0; c < 3; ++c) {
            TTotal s = 0;
            for (int i = 0; i < k; ++i)
                s += sums[3 * i + c];
            out[c] = mean(s);
        }
}

// A 2 x 2 block: the sum of four bytes over four, halves to even.
inline int Quarter(int s) {
    return (s + 1 + (s >> 2 & 1)) >> 2;
}

void Halve2x2Plain(const Byte* a, const Byte* b, Byte* out, int from, int width) {
    for (int x = from; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
            const int i = 6 * x + c;
            out[3 * x + c] = Byte(Quarter(a[i] + a[i + 3] + b[i] + b[i + 3]));
        }
}

// ---- Vector rows (AVX2) -----------------------------------------------------------------------
// Compiled for AVX2 and called only where the processor has it.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

void ToFloatsAvx2(const Byte* from, float* to, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(to + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i)))));
    for (; i < count; ++i)
        to[i] = float(from[i]);
}

// AcrossPlain two pixels at a time, one to each 128-bit lane, and two such pairs side by side, whose
// sums do not wait on each other; an odd last pair, and an odd last pixel, go alone.
void AcrossAvx2(const float* from, float* to, const TAxis& axis, int x0, int x1) {
    const int base = axis.First[std::size_t(x0)];
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1); // a pair's weights to its lanes
    const int taps = axis.Taps;
    auto source = [&](int x) { return from + 3 * std::ptrdiff_t(axis.First[std::size_t(x)] - base); };
    auto weight = [&](const float* w) {
        const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
        return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(pair), spread);
    };
    auto store = [&](int x, __m256 sum) {
        float* out = to + 3 * std::ptrdiff_t(x - x0);
        _mm_storeu_ps(out, _mm256_castps256_ps128(sum));
        _mm_storeu_ps(out + 3, _mm256_extractf128_ps(sum, 1));
    };
    int x = x0;
    for (; x + 3 < x1; x += 4) {
        const float *p0 = source(x), *p1 = source(x + 1), *p2 = source(x + 2), *p3 = source(x + 3);
        const float *w0 = axis.Pair(x, 0), *w1 = axis.Pair(x + 2, 0);
        __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0;
        for (int j = 0; j < taps; ++j) {
            sum0 = _mm256_add_ps(
                sum0, _mm256_mul_ps(weight(w0 + 2 * j), _mm256_loadu2_m128(p1 + 3 * j, p0 + 3 * j)));
            sum1 = _mm256_add_ps(
                sum1, _mm256_mul_ps(weight(w1 + 2 * j), _mm256_loadu2_m128(p3 + 3 * j, p2 + 3 * j)));
        }
        store(x, sum0);
        store(x + 2, sum1);
    }
    if (x + 1 < x1) {
        const float *p0 = source(x), *p1 = source(x + 1), *w = axis.Pair(x, 0);
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < taps; ++j)
            sum = _mm256_add_ps(sum,
                                _mm256_mul_ps(weight(w + 2 * j), _mm256_loadu2_m128(p1 + 3 * j, p0 + 3 * j)));
        store(x, sum);
        x += 2;
    }
    AcrossPlain(from, to, axis, x0, x1, x);
}

// DownPlain thirty-two bytes at a time.
void DownAvx2(const float* const* rows, const float* weights, int taps, int from, int to, Byte* out) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = from;
    for (; i + 32 <= to; i += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j < taps; ++j) {
            const __m256 w = _mm256_set1_ps(weights[j]);
            const float* r = rows[j] + i;
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(w, _mm256_loadu_ps(r)));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(w, _mm256_loadu_ps(r + 8)));
            s2 = _mm256_add_ps(s2, _mm256_mul_ps(w, _mm256_loadu_ps(r + 16)));
            s3 = _mm256_add_ps(s3, _mm256_mul_ps(w, _mm256_loadu_ps(r + 24)));
        }
        const __m256i low = _mm256_packs_epi32(_mm256_cvtps_epi32(s0), _mm256_cvtps_epi32(s1));
        const __m256i high = _mm256_packs_epi32(_mm256_cvtps_epi32(s2), _mm256_cvtps_epi32(s3));
        // The packs work lane by lane: each four bytes of the result are put back in order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    DownPlain(rows, weights, taps, i, to, out);
}

// MixPlain thirty-two floats at a time.
void MixAvx2(const float* const* rows, const float* weights, int taps, int from, int to, float* out) {
    int i = from;
    for (; i + 32 <= to; i += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j < taps; ++j) {
            const __m256 w = _mm256_set1_ps(weights[j]);
            const float* r = rows[j] + i;
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(w, _mm256_loadu_ps(r)));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(w, _mm256_loadu_ps(r + 8)));
            s2 = _mm256_add_ps(s2, _mm256_mul_ps(w, _mm256_loadu_ps(r + 16)));
            s3 = _mm256_add_ps(s3, _mm256_mul_ps(w, _mm256_loadu_ps(r + 24)));
        }
        _mm256_storeu_ps(out + i, s0);
        _mm256_storeu_ps(out + i + 8, s1);
        _mm256_storeu_ps(out + i + 16, s2);
        _mm256_storeu_ps(out + i + 24, s3);
    }
    MixPlain(rows, weights, taps, i, to, out);
}

void SumRowsAvx2(const Byte* const* rows, int count, int bytes, std::uint16_t* sums) {
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i low = _mm256_setzero_si256(), high = low;
        for (int r = 0; r < count; ++r) {
            const Byte* p = rows[r] + i;
            low = _mm256_add_epi16(
                low, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
            high = _mm256_add_epi16(
                high, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 16), high);
    }
    SumRowsPlain(rows, count, i, bytes, sums);
}

// 2 x 2 blocks from source rows a and b, eight target pixels (48 bytes of each row) at a time.
// Each 128-bit lane takes four source pixels, reorders their twelve bytes so that the two of each
// channel of a target pixel sit side by side, and adds the pairs into 16-bit lanes; the two rows'
// pairs added are the block sums. The loads reach four bytes past their block and the stores
// write four past theirs, into bytes written next: the loop stops while both are inside the rows.
void Halve2x2Avx2(const Byte* a, const Byte* b, Byte* out, int width) {
    const __m256i pairUp =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1));
    const __m256i gather =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    const __m256i ones = _mm256_set1_epi8(1), one = _mm256_set1_epi16(1);
    // Lane 0 of the first load takes source pixels 0-3 and lane 1 pixels 8-11; the second load 4-7
    // and 12-15, so that the packed lanes hold target pixels 0-3 and 4-7.
    auto pairs = [&](const Byte* p, int offset) {
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + offset + 24),
                                              reinterpret_cast<const __m128i*>(p + offset));
        return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pairUp), ones);
    };
    auto quarter = [&](__m256i s) {
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(s, one), _mm256_and_si256(_mm256_srli_epi16(s, 2), one)), 2);
    };
    int x = 0;
    for (; x + 10 <= width; x += 8) {
        const Byte *p = a + 6 * std::ptrdiff_t(x), *q = b + 6 * std::ptrdiff_t(x);
        const __m256i first = quarter(_mm256_add_epi16(pairs(p, 0), pairs(q, 0)));
        const __m256i second = quarter(_mm256_add_epi16(pairs(p, 12), pairs(q, 12)));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(first, second), gather);
        Byte* o = out + 3 * std::ptrdiff_t(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(bytes, 1));
    }
    Halve2x2Plain(a, b, out, x, width);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ---- The two paths ----------------------------------------------------------------------------

int SaturatedInt(std::int64_t n) {
    return int(std::min<std::int64_t>(n, INT32_MAX));
}

// The kept float rows of one thread at most: beyond, the target is made in strips of columns, each
// with rows of its own, so that a tall picture reduced to a few wide rows does not keep its whole
// width for each of its thousands of taps.
constexpr std::size_t KeptBytes = std::size_t(2) << 20;

// The rows of the whole-factor box, [kx, ky] pixels a block, split between the threads.
void ScaleBoxWhole(const TBitmap& source, TBitmap& target, int kx, int ky) {
    const int width = target.Width(), height = target.Height();
    const bool avx2 = UseAvx2();
    const int rowsPerPart = RowsPerPart(SaturatedInt(std::int64_t(kx) * ky * width));
    if (kx == 2 && ky == 2) {
        ParallelFor(height, rowsPerPart, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const Byte *a = source.ScanLine(2 * y), *b = source.ScanLine(2 * y + 1);
                if (avx2)
                    Halve2x2Avx2(a, b, target.ScanLine(y), width);
                else
                    Halve2x2Plain(a, b, target.ScanLine(y), 0, width);
            }
        });
        return;
    }
    const int bytes = 3 * source.Width();
    const std::uint64_t n = std::uint64_t(kx) * std::uint64_t(ky);
    const std::vector<Byte> table = n <= 257 ? MeanTable(int(n)) : std::vector<Byte>();
    // Row sums fit 16 bits up to 257 rows; beyond, 32 bits, and the block's total 64.
    auto run = [&]<class TSum>(TSum) {
        ParallelFor(height, rowsPerPart, [&](int first, int last) {
            std::vector<TSum> sums(static_cast<std::size_t>(bytes));
            std::vector<const Byte*> rows(static_cast<std::size_t>(ky));
            for (int y = first; y < last; ++y) {
                for (int r = 0; r < ky; ++r)
                    rows[std::size_t(r)] = source.ScanLine(ky * y + r);
                if constexpr (sizeof(TSum) == 2) {
                    if (avx2)
                        SumRowsAvx2(rows.data(), ky, bytes, sums.data());
                    else
                        SumRowsPlain(rows.data(), ky, 0, bytes, sums.data());
                } else {
                    SumRowsPlain(rows.data(), ky, 0, bytes, sums.data());
                }
                Byte* out = target.ScanLine(y);
                if (table.empty()) {
                    BlockMeans<0, std::uint64_t>(sums.data(), kx, width, TMeanDivision{n}, out);
                    continue;
                }
                const TMeanTable mean{table.data()};
                switch (kx) {
                case 1:
                    BlockMeans<1, std::uint32_t>(sums.data(), kx, width, mean, out);
                    break;
                case 2:
                    BlockMeans<2, std::uint32_t>(sums.data(), kx, width, mean, out);
                    break;
                case 3:
                    BlockMeans<3, std::uint32_t>(sums.data(), kx, width, mean, out);
                    break;
                case 4:
                    BlockMeans<4, std::uint32_t>(sums.data(), kx, width, mean, out);
                    break;
                default:
                    BlockMeans<0, std::uint32_t>(sums.data(), kx, width, mean, out);
                }
            }
        });
    };
    if (ky <= 257)
        run(std::uint16_t());
    else
        run(std::uint32_t());
}

// Which pass goes first. Across first filters every source row the target rows' taps reach, then
// sums the filtered rows down; down first sums source rows into one row of the source's width for
// each target row, then filters that across. A pixel's tap across costs about three times one
// down (a pair of pixels in a vector of eight floats, against eight floats in one). Measured on
// the 4000 x 3000 canvas (bench/ptvFiltersBench.cpp): a box reduction to 1333 x 1000 takes
// 10.3 ms down first and 14.4 ms across first; a 2000 x 1500 picture enlarged to the canvas 26.4
// and 41.3 ms (bicubic), 39.0 and 51.7 ms (Lanczos-3) across and down first; this picks the first
// of each.
bool DownFirst(int inWidth, int inHeight, int width, int height, const TAxis& across, const TAxis& down) {
    const double rows = std::min<double>(inHeight, double(height) * down.Taps);
    const double acrossFirst = rows * width * across.Taps * 3 + double(height) * width * down.Taps;
    const double downFirst = double(height) * inWidth * down.Taps + double(height) * width * across.Taps * 3;
    return downFirst < acrossFirst;
}

// The general path. across is null when the width stays: the source rows are then only made
// floats. A height that stays comes as an axis of single taps of weight 1.
void ScaleGeneral(const TBitmap& source, TBitmap& target, const TAxis* across, const TAxis& down) {
    const int width = target.Width(), height = target.Height();
    const bool avx2 = UseAvx2();
    const int taps = down.Taps;
    const bool downFirst = across && DownFirst(source.Width(), source.Height(), width, height, *across, down);
    // Strips of an even number of columns, so that each begins a pair of the weight table; the
    // kept rows are the target's width across first, the source's down first.
    const int perColumn = downFirst ? 3 * ((source.Width() + width - 1) / width) : 3;
    const std::int64_t fit =
        std::int64_t(KeptBytes / sizeof(float)) / taps - 3 * (across ? across->Taps : 0) - 8;
    const int strip = fit >= std::int64_t(perColumn) * width ? width : std::max(2, int(fit / perColumn) & ~1);
    // What a target row costs: the source pixels its vertical taps bring in, or its own.
    const int perRow =
        SaturatedInt(std::int64_t(std::max(width, source.Width())) * std::max(1, source.Height() / height));
    const float one = 1;

    ParallelFor(height, RowsPerPart(perRow), [&](int first, int last) {
        std::vector<float> spread;   // one row of the source's width as floats, a spare float after it
        std::vector<float> filtered; // one row of the target's width, down first
        std::vector<float> kept;     // the strip's rows, taps of them
        const std::size_t slots = std::size_t(taps);
        std::vector<int> keptRow(slots);
        std::vector<const float*> rows(slots);
        std::vector<float> weights(slots);
        for (int x0 = 0; x0 < width; x0 += strip) {
            const int x1 = std::min(width, x0 + strip);
            const int from = across ? across->First[std::size_t(x0)] : x0;
            const int to = across ? across->First[std::size_t(x1 - 1)] + across->Taps : x1;
            const int sourceFloats = 3 * (to - from), targetFloats = 3 * (x1 - x0);
            const int rowFloats = (downFirst ? sourceFloats : targetFloats) + 4;
            spread.assign(std::size_t(sourceFloats) + 1, 0.0f);
            filtered.resize(std::size_t(targetFloats) + 4);
            kept.assign(std::size_t(taps) * std::size_t(rowFloats), 0.0f);
            std::fill(keptRow.begin(), keptRow.end(), -1);
            auto filter = [&](const float* in, float* out) {
                if (avx2)
                    AcrossAvx2(in, out, *across, x0, x1);
                else
                    AcrossPlain(in, out, *across, x0, x1, x0);
            };
            // The kept row of source row r, in the slot r falls on: the taps of a target row are
            // consecutive rows, and the first of them never goes back, so a slot is refilled only
            // once its row is behind every target row still to come.
            auto keptRowOf = [&](int r) {
                const std::size_t slot = std::size_t(r % taps);
                float* row = kept.data() + slot * std::size_t(rowFloats);
                if (keptRow[slot] != r) {
                    keptRow[slot] = r;
                    const Byte* bytes = source.ScanLine(r) + 3 * std::ptrdiff_t(from);
                    if (!across || downFirst) {
                        (avx2 ? ToFloatsAvx2 : ToFloats)(bytes, row, sourceFloats);
                    } else {
                        (avx2 ? ToFloatsAvx2 : ToFloats)(bytes, spread.data(), sourceFloats);
                        filter(spread.data(), row);
                    }
                }
                return row;
            };
            for (int y = first; y < last; ++y) {
                for (int j = 0; j < taps; ++j) {
                    rows[std::size_t(j)] = keptRowOf(down.First[std::size_t(y)] + j);
                    weights[std::size_t(j)] = down.Weight(y, j);
                }
                Byte* out = target.ScanLine(y) + 3 * std::ptrdiff_t(x0);
                if (!downFirst) {
                    (avx2 ? DownAvx2 : DownPlain)(rows.data(), weights.data(), taps, 0, targetFloats, out);
                } else {
                    (avx2 ? MixAvx2 : MixPlain)(rows.data(), weights.data(), taps, 0, sourceFloats,
                                                spread.data());
                    filter(spread.data(), filtered.data());
                    // Weight 1 carries the sums through exactly: this only rounds and limits.
                    const float* row = filtered.data();
                    (avx2 ? DownAvx2 : DownPlain)(&row, &one, 1, 0, targetFloats, out);
                }
            }
        }
    });
}

} // namespace

void ScaleBitmap(const TBitmap& source, TBitmap& target, int width, int height, TResampleFilter filter) {
    if (width < 1 || height < 1)
        throw Exception(Format("Invalid image size %d x %d", width, height));
    if (source.Width() < 1 || source.Height() < 1)
        throw Exception(
            Format("An image of %d x %d pixels cannot be scaled", source.Width(), source.Height()));
    if (filter != rfBox && filter != rfBicubic && filter != rfLanczos3)
        throw Exception(Format("Unknown resampling filter %d", int(filter)));
    TBitmap result(width, height, pf24bit);
    TBitmap converted;
    const TBitmap* from = &As24Bit(source, converted);
    const int inWidth = from->Width(), inHeight = from->Height();
    if (inWidth == width && inHeight == height) {
        ParallelFor(height, RowsPerPart(width), [&](int first, int last) {
            for (int y = first; y < last; ++y)
                std::memcpy(result.ScanLine(y), from->ScanLine(y), 3 * std::size_t(width));
        });
    } else if (filter == rfBox && inWidth % width == 0 && inHeight % height == 0) {
        ScaleBoxWhole(*from, result, inWidth / width, inHeight / height);
    } else {
        TAxis across;
        if (inWidth != width)
            across = MakeAxis(inWidth, width, filter);
        const TAxis down = inHeight != height ? MakeAxis(inHeight, height, filter) : Unchanged(height);
        ScaleGeneral(*from, result, inWidth != width ? &across : nullptr, down);
    }
    std::swap(target, result);
}

} // namespace ptv
