#include "ptvFilters.h"

#include "ptvSimd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <vector>

namespace ptv {

namespace {

using Byte = std::uint8_t;

// ---- Sharpen arithmetic -----------------------------------------------------------------------
//
// 2.2 c − 0.3 n equals (22 c − 3 n) / 10 exactly, so whole-number arithmetic rounds it correctly
// everywhere except at exact halves (22 c − 3 n ending in 5). There the extended-precision products
// land a hair above or below the half, or on it, and decide the rounding; those cases are taken
// from a table made once from the extended-precision formula itself. HalfUp rounds halves up, and
// the table marks each (centre, sum) whose true result is one less.

constexpr int MaxNeighbourSum = 4 * 255;
constexpr int SumSlots = 1024; // sums 0..1020, rounded up to a power of two for the index

// (22 c − 3 n) / 10 rounded half up, before limiting. 22 c − 3 n + 3065 is never negative, and
// 3060 = 306 × 10 keeps the division exact.
constexpr int HalfUp(int centre, int sum) {
    return (22 * centre - 3 * sum + 3065) / 10 - 306;
}

long double ExtendedSharpen(int centre, int sum) {
    const long double value = 2.2L * centre - 0.3L * sum;
    return std::nearbyint(value); // the default rounding: to nearest, halves to even
}

struct TSharpenTable {
    std::array<std::uint32_t, 256 * SumSlots / 32> OneLess{};

    TSharpenTable() {
        for (int centre = 0; centre < 256; ++centre)
            for (int sum = 0; sum <= MaxNeighbourSum; ++sum)
                if (ExtendedSharpen(centre, sum) != HalfUp(centre, sum)) {
                    const int index = centre * SumSlots + sum;
                    OneLess[std::size_t(index >> 5)] |= 1u << (index & 31);
                }
    }

    int Bit(int centre, int sum) const {
        const int index = centre * SumSlots + sum;
        return int(OneLess[std::size_t(index >> 5)] >> (index & 31)) & 1;
    }
};

const TSharpenTable& SharpenTable() {
    static const TSharpenTable table;
    return table;
}

Byte Limit(int value) {
    return Byte(std::clamp(value, 0, 255));
}

// ---- Rows -------------------------------------------------------------------------------------
//
// A row job computes the bytes [From, To) of one output row from three source rows: Up, Mid and
// Down hold the rows above, at and below, as they were before the filter. The neighbours left and
// right of a byte lie three bytes away (one pixel, same channel).

struct TRowJob {
    const Byte* Up;
    const Byte* Mid;
    const Byte* Down;
    Byte* Out;
    int From;
    int To;
};

void SharpenRowPlain(const TRowJob& job, const TSharpenTable& table) {
    for (int j = job.From; j < job.To; ++j) {
        const int centre = job.Mid[j];
        const int sum = job.Up[j] + job.Down[j] + job.Mid[j - 3] + job.Mid[j + 3];
        job.Out[j] = Limit(HalfUp(centre, sum) - table.Bit(centre, sum));
    }
}

// The median of nine from three sorted columns: the largest of the column minima, the median of
// the column medians and the smallest of the column maxima have the block's median as their median.
// The vector path runs the same network 32 bytes wide.
void Sort2(Byte& a, Byte& b) {
    const Byte low = std::min(a, b);
    b = std::max(a, b);
    a = low;
}

Byte Median3(Byte a, Byte b, Byte c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

Byte MedianOfNine(const TRowJob& job, int j) {
    Byte column[3][3];
    for (int k = 0; k < 3; ++k) {
        Byte a = job.Up[j + 3 * k - 3], b = job.Mid[j + 3 * k - 3], c = job.Down[j + 3 * k - 3];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        column[k][0] = a;
        column[k][1] = b;
        column[k][2] = c;
    }
    const Byte lows = std::max(std::max(column[0][0], column[1][0]), column[2][0]);
    const Byte highs = std::min(std::min(column[0][2], column[1][2]), column[2][2]);
    return Median3(lows, Median3(column[0][1], column[1][1], column[2][1]), highs);
}

void SoftenRowPlain(const TRowJob& job) {
    for (int j = job.From; j < job.To; ++j)
        job.Out[j] = MedianOfNine(job, j);
}

// The second half of a vector sharpen row: the lanes listed as sitting on an exact half take one
// less where the table says so.
void SettleHalves(const TRowJob& job, const TSharpenTable& table, const std::uint16_t* ties, int count) {
    const Byte *up = job.Up, *mid = job.Mid, *down = job.Down;
    Byte* out = job.Out;
    for (int i = 0; i < count; ++i) {
        const int j = job.From + ties[i];
        out[j] = Byte(out[j] - table.Bit(mid[j], up[j] + down[j] + mid[j - 3] + mid[j + 3]));
    }
}

// ---- Grayscale rows ---------------------------------------------------------------------------

void GrayscaleRowPlain(Byte* row, int width) {
    for (int x = 0; x < width; ++x, row += 3) {
        const Byte grey = Byte(PixelLuma(row));
        row[0] = row[1] = row[2] = grey;
    }
}

// ---- Shuffles of the vector rows -------------------------------------------------------------

// For each 8-bit lane mask, the byte shuffle that packs the 16-bit lanes it selects to the front.
struct TPackTable {
    alignas(16) Byte Shuffle[256][16];
    TPackTable() {
        for (int mask = 0; mask < 256; ++mask) {
            int k = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (mask >> lane & 1) {
                    Shuffle[mask][2 * k] = Byte(2 * lane);
                    Shuffle[mask][2 * k + 1] = Byte(2 * lane + 1);
                    ++k;
                }
            for (; k < 8; ++k)
                Shuffle[mask][2 * k] = Shuffle[mask][2 * k + 1] = 0x80;
        }
    }
};

const TPackTable& PackTable() {
    static const TPackTable table;
    return table;
}

// The shuffles that gather one channel of 16 pixels (48 bytes in three registers) from register
// `part`, and that spread 16 grey bytes over the 48 bytes again.
constexpr std::array<Byte, 16> GatherChannel(int channel, int part) {
    std::array<Byte, 16> shuffle{};
    for (int i = 0; i < 16; ++i) {
        const int from = 3 * i + channel - 16 * part;
        shuffle[std::size_t(i)] = from >= 0 && from < 16 ? Byte(from) : Byte(0x80);
    }
    return shuffle;
}

constexpr std::array<Byte, 16> SpreadGrey(int part) {
    std::array<Byte, 16> shuffle{};
    for (int i = 0; i < 16; ++i)
        shuffle[std::size_t(i)] = Byte((16 * part + i) / 3);
    return shuffle;
}

// ---- Vector rows (AVX2) -----------------------------------------------------------------------
// Compiled for AVX2 and called only where the processor has it.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

// Sixteen bytes widened to 16-bit lanes; thirty-two bytes.
inline __m256i Widen16(const Byte* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i Load32(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m128i ShuffleOf(const std::array<Byte, 16>& shuffle) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.data()));
}

// Sixteen channel bytes at a time in 16-bit lanes: the half-up result is stored at once, and the
// lanes that sit on an exact half with a result in 1..255 (where one less may be due and is not cut
// off by the limit) are listed by their offset from From, then settled from the table. The last
// block is moved back to end at To; lanes it shares with the block before are not listed twice.
// Needs To − From in 16..65535.
void SharpenRowAvx2(const TRowJob& job, const TSharpenTable& table, std::uint16_t* ties) {
    const __m256i k22 = _mm256_set1_epi16(22), k3 = _mm256_set1_epi16(3), k10 = _mm256_set1_epi16(10);
    const __m256i bias = _mm256_set1_epi16(3065), tenth = _mm256_set1_epi16(6554); // u × 6554 >> 16 = u / 10
    const __m256i k306 = _mm256_set1_epi16(306), k562 = _mm256_set1_epi16(562);
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const TPackTable& pack = PackTable();
    // Byte stores may alias anything: the job is read into locals once.
    const Byte *up = job.Up, *mid = job.Mid, *down = job.Down;
    Byte* out = job.Out;
    const int from = job.From, to = job.To;
    int count = 0;
    for (int j = from;; j += 16) {
        unsigned fresh = 0xFFFF;
        if (j + 16 > to) {
            if (j == to)
                break;
            fresh = 0xFFFFu << (j - (to - 16)) & 0xFFFF;
            j = to - 16;
        }
        const __m256i c = Widen16(mid + j);
        const __m256i n = _mm256_add_epi16(_mm256_add_epi16(Widen16(up + j), Widen16(down + j)),
                                           _mm256_add_epi16(Widen16(mid + j - 3), Widen16(mid + j + 3)));
        const __m256i u =
            _mm256_add_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(c, k22), _mm256_mullo_epi16(n, k3)), bias);
        const __m256i q = _mm256_mulhi_epu16(u, tenth); // result + 306
        const __m256i half = _mm256_cmpeq_epi16(u, _mm256_mullo_epi16(q, k10));
        const __m256i inRange = _mm256_and_si256(_mm256_cmpgt_epi16(q, k306), _mm256_cmpgt_epi16(k562, q));
        const __m256i tie = _mm256_and_si256(half, inRange);

        __m256i result = _mm256_sub_epi16(q, k306);
        result = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(result));

        const __m128i tieBytes =
            _mm_packs_epi16(_mm256_castsi256_si128(tie), _mm256_extracti128_si256(tie, 1));
        const unsigned mask = unsigned(_mm_movemask_epi8(tieBytes)) & fresh;
        const __m256i offsets = _mm256_add_epi16(_mm256_set1_epi16(short(j - from)), lanes);
        const unsigned low = mask & 0xFF, high = mask >> 8;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(ties + count),
            _mm_shuffle_epi8(_mm256_castsi256_si128(offsets),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(pack.Shuffle[low]))));
        count += __builtin_popcount(low);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(ties + count),
            _mm_shuffle_epi8(_mm256_extracti128_si256(offsets, 1),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(pack.Shuffle[high]))));
        count += __builtin_popcount(high);
        if (j + 16 == to)
            break;
    }
    SettleHalves(job, table, ties, count);
}

inline void Sort2(__m256i& a, __m256i& b) {
    const __m256i low = _mm256_min_epu8(a, b);
    b = _mm256_max_epu8(a, b);
    a = low;
}

inline __m256i Median3(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(_mm256_max_epu8(a, b), c));
}

// Thirty-two channel bytes at a time; the last block is moved back to end at To. Needs
// To − From ≥ 32.
void SoftenRowAvx2(const TRowJob& job) {
    for (int j = job.From;; j += 32) {
        if (j + 32 > job.To) {
            if (j == job.To)
                break;
            j = job.To - 32;
        }
        __m256i column[3][3];
        for (int k = 0; k < 3; ++k) {
            __m256i a = Load32(job.Up + j + 3 * k - 3), b = Load32(job.Mid + j + 3 * k - 3),
                    c = Load32(job.Down + j + 3 * k - 3);
            Sort2(a, b);
            Sort2(b, c);
            Sort2(a, b);
            column[k][0] = a;
            column[k][1] = b;
            column[k][2] = c;
        }
        const __m256i lows = _mm256_max_epu8(_mm256_max_epu8(column[0][0], column[1][0]), column[2][0]);
        const __m256i highs = _mm256_min_epu8(_mm256_min_epu8(column[0][2], column[1][2]), column[2][2]);
        const __m256i middles = Median3(column[0][1], column[1][1], column[2][1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.Out + j), Median3(lows, middles, highs));
        if (j + 32 == job.To)
            break;
    }
}

void GrayscaleRowAvx2(Byte* row, int width) {
    static constexpr std::array<std::array<Byte, 16>, 9> gathers = {
        GatherChannel(0, 0), GatherChannel(0, 1), GatherChannel(0, 2),
        GatherChannel(1, 0), GatherChannel(1, 1), GatherChannel(1, 2),
        GatherChannel(2, 0), GatherChannel(2, 1), GatherChannel(2, 2)};
    static constexpr std::array<std::array<Byte, 16>, 3> spreads = {SpreadGrey(0), SpreadGrey(1),
                                                                    SpreadGrey(2)};
    const __m128i wB = _mm_set1_epi16(28), wG = _mm_set1_epi16(151), wR = _mm_set1_epi16(77);
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 3 * x);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
        auto channel = [&](int ch) {
            return _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(a, ShuffleOf(gathers[std::size_t(3 * ch)])),
                             _mm_shuffle_epi8(b, ShuffleOf(gathers[std::size_t(3 * ch + 1)]))),
                _mm_shuffle_epi8(c, ShuffleOf(gathers[std::size_t(3 * ch + 2)])));
        };
        const __m128i blue = channel(0), green = channel(1), red = channel(2);
        // 77 R + 151 G + 28 B is at most 65280: it fits a 16-bit lane unsigned.
        auto luma = [&](__m128i bl, __m128i gr, __m128i re) {
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(re, wR), _mm_mullo_epi16(gr, wG)),
                                              _mm_mullo_epi16(bl, wB));
            return _mm_srli_epi16(sum, 8);
        };
        const __m128i low =
            luma(_mm_unpacklo_epi8(blue, zero), _mm_unpacklo_epi8(green, zero), _mm_unpacklo_epi8(red, zero));
        const __m128i high =
            luma(_mm_unpackhi_epi8(blue, zero), _mm_unpackhi_epi8(green, zero), _mm_unpackhi_epi8(red, zero));
        const __m128i grey = _mm_packus_epi16(low, high);
        _mm_storeu_si128(p, _mm_shuffle_epi8(grey, ShuffleOf(spreads[0])));
        _mm_storeu_si128(p + 1, _mm_shuffle_epi8(grey, ShuffleOf(spreads[1])));
        _mm_storeu_si128(p + 2, _mm_shuffle_epi8(grey, ShuffleOf(spreads[2])));
    }
    GrayscaleRowPlain(row + 3 * x, width - x);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ---- Vector rows (AVX-512) --------------------------------------------------------------------
// Compiled for AVX-512 (BW and VBMI2) and called only where the processor has it.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,avx512bw,avx512vbmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512bw,avx512vbmi2,popcnt")
#endif

inline __m512i Widen32(const Byte* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// SharpenRowAvx2 thirty-two lanes wide, the listing done by the processor's compress. Needs
// To − From in 32..65535.
void SharpenRowAvx512(const TRowJob& job, const TSharpenTable& table, std::uint16_t* ties) {
    const __m512i k22 = _mm512_set1_epi16(22), k3 = _mm512_set1_epi16(3), k10 = _mm512_set1_epi16(10);
    const __m512i bias = _mm512_set1_epi16(3065), tenth = _mm512_set1_epi16(6554);
    const __m512i k306 = _mm512_set1_epi16(306), k562 = _mm512_set1_epi16(562);
    alignas(64) static constexpr std::array<std::int16_t, 32> laneNumbers = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const __m512i lanes = _mm512_load_si512(laneNumbers.data());
    const Byte *up = job.Up, *mid = job.Mid, *down = job.Down;
    Byte* out = job.Out;
    const int from = job.From, to = job.To;
    int count = 0;
    for (int j = from;; j += 32) {
        __mmask32 fresh = ~__mmask32(0);
        if (j + 32 > to) {
            if (j == to)
                break;
            fresh = __mmask32(~0u << (j - (to - 32)));
            j = to - 32;
        }
        const __m512i c = Widen32(mid + j);
        const __m512i n = _mm512_add_epi16(_mm512_add_epi16(Widen32(up + j), Widen32(down + j)),
                                           _mm512_add_epi16(Widen32(mid + j - 3), Widen32(mid + j + 3)));
        const __m512i u =
            _mm512_add_epi16(_mm512_sub_epi16(_mm512_mullo_epi16(c, k22), _mm512_mullo_epi16(n, k3)), bias);
        const __m512i q = _mm512_mulhi_epu16(u, tenth); // result + 306
        const __mmask32 tie = _mm512_cmpeq_epi16_mask(u, _mm512_mullo_epi16(q, k10)) &
                              _mm512_cmpgt_epi16_mask(q, k306) & _mm512_cmpgt_epi16_mask(k562, q) & fresh;
        const __m512i result = _mm512_max_epi16(_mm512_sub_epi16(q, k306), _mm512_setzero_si512());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm512_mask_cvtusepi16_epi8(_mm256_setzero_si256(), ~__mmask32(0), result));
        const __m512i offsets = _mm512_add_epi16(_mm512_set1_epi16(short(j - from)), lanes);
        _mm512_storeu_si512(ties + count, _mm512_maskz_compress_epi16(tie, offsets));
        count += __builtin_popcount(tie);
        if (j + 32 == to)
            break;
    }
    SettleHalves(job, table, ties, count);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

} // namespace

// ---- The filters ------------------------------------------------------------------------------

std::vector<TFilterPath> AvailableFilterPaths() {
    std::vector<TFilterPath> paths{TFilterPath::Plain};
    if (HasAvx2())
        paths.push_back(TFilterPath::Avx2);
    if (HasAvx512())
        paths.push_back(TFilterPath::Avx512);
    return paths;
}

TFilterPath DefaultFilterPath() {
    return AvailableFilterPaths().back();
}

std::uint8_t SharpenValue(int centre, int neighbourSum) {
    if (centre < 0 || centre > 255 || neighbourSum < 0 || neighbourSum > MaxNeighbourSum)
        throw Exception(
            Format("SharpenValue: centre %d or neighbour sum %d out of range", centre, neighbourSum));
    return Limit(HalfUp(centre, neighbourSum) - SharpenTable().Bit(centre, neighbourSum));
}

void InvertImage(TBitmap& canvas) {
    const int rowBytes = canvas.PixelFormat() == pf24bit ? 3 * canvas.Width() : canvas.Width();
    const __m128i ones = _mm_set1_epi8(-1);
    for (int y = 0; y < canvas.Height(); ++y) {
        Byte* row = canvas.ScanLine(y);
        int i = 0;
        for (; i + 16 <= rowBytes; i += 16) {
            __m128i* p = reinterpret_cast<__m128i*>(row + i);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
        }
        for (; i < rowBytes; ++i)
            row[i] = Byte(~row[i]);
    }
}

void GrayscaleImage(TBitmap& canvas) {
    GrayscaleImage(canvas, DefaultFilterPath());
}

void GrayscaleImage(TBitmap& canvas, TFilterPath path) {
    canvas.SetPixelFormat(pf24bit);
    const bool vector = path != TFilterPath::Plain && HasAvx2();
    for (int y = 0; y < canvas.Height(); ++y)
        (vector ? GrayscaleRowAvx2 : GrayscaleRowPlain)(canvas.ScanLine(y), canvas.Width());
}

void NeighbourhoodFilter(TBitmap& canvas, std::uint8_t mode) {
    NeighbourhoodFilter(canvas, mode, DefaultFilterPath());
}

// Rows are written top to bottom. Before row y is written its pixels are kept, so that row y + 1
// still reads them as they were; the row below has not been written yet, and row 0 never is. Two
// kept rows are all the copy of the canvas this needs.
void NeighbourhoodFilter(TBitmap& canvas, std::uint8_t mode, TFilterPath path) {
    canvas.SetPixelFormat(pf24bit);
    const int width = canvas.Width(), height = canvas.Height();
    if (width <= 2 || height <= 2 || mode > 1)
        return;
    const int rowBytes = 3 * width;
    const bool avx2 = path != TFilterPath::Plain && HasAvx2();
    const bool avx512 = path == TFilterPath::Avx512 && HasAvx512();
    // Soften never needs the sharpen table: it is not made for it.
    const TSharpenTable* table = mode == 0 ? &SharpenTable() : nullptr;
    std::vector<Byte> kept(2 * std::size_t(rowBytes));
    // Offsets of the half-way lanes of one segment; segments are short enough for 16-bit offsets.
    constexpr int Segment = 65520;
    std::vector<std::uint16_t> ties(avx2 && mode == 0 ? std::size_t(std::min(rowBytes, Segment)) + 32 : 0);

    auto runRow = [&](const TRowJob& row) {
        const int length = row.To - row.From;
        if (mode == 0) {
            if (avx512 && length >= 32)
                SharpenRowAvx512(row, *table, ties.data());
            else if (avx2 && length >= 16)
                SharpenRowAvx2(row, *table, ties.data());
            else
                SharpenRowPlain(row, *table);
        } else {
            if (avx2 && length >= 32)
                SoftenRowAvx2(row);
            else
                SoftenRowPlain(row);
        }
    };

    for (int y = 1; y < height - 1; ++y) {
        Byte* out = canvas.ScanLine(y);
        Byte* mid = kept.data() + std::size_t(y & 1) * std::size_t(rowBytes);
        const Byte* up =
            y == 1 ? canvas.ScanLine(0) : kept.data() + std::size_t((y - 1) & 1) * std::size_t(rowBytes);
        std::memcpy(mid, out, std::size_t(rowBytes));
        const Byte* down = canvas.ScanLine(y + 1);
        for (int from = 3; from < rowBytes - 3; from += Segment)
            runRow(TRowJob{up, mid, down, out, from, std::min(from + Segment, rowBytes - 3)});
    }
}

} // namespace ptv
