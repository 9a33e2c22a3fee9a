#include "ptvShared.h"

#include "ptvParallel.h"
#include "ptvSimd.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace ptv {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// ---- TPixelStore -------------------------------------------------------------------------------

namespace {

// Blocks from this size on are canvases (a 1200 x 1200 canvas is 4.1 MiB) and come from the
// system in whole huge pages; the rounding wastes at most a third of a block at this size.
constexpr std::size_t SystemBlockBytes = std::size_t(4) << 20;
constexpr std::size_t HugePageBytes = std::size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool HeapOnly = true; // so that AddressSanitizer watches every surface
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool HeapOnly = true;
#else
constexpr bool HeapOnly = false;
#endif
#else
constexpr bool HeapOnly = false;
#endif

std::size_t MappedLength(std::size_t size) {
    return (size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}

// A zeroed block aligned to a huge page: mapped one huge page longer, the ends cut off.
std::uint8_t* MapBlock(std::size_t length) {
    void* whole =
        ::mmap(nullptr, length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(whole);
    const std::uintptr_t aligned = (start + HugePageBytes - 1) & ~(std::uintptr_t(HugePageBytes) - 1);
    if (aligned > start)
        ::munmap(whole, aligned - start);
    const std::size_t tail = HugePageBytes - (aligned - start);
    if (tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Only a request: where the system grants none, the block works with small pages.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

} // namespace

TPixelStore::TPixelStore(std::size_t size) : FSize(size), FCapacity(size) {
    if (size == 0)
        return;
    if (!HeapOnly && size >= SystemBlockBytes) {
        FCapacity = MappedLength(size);
        FData = MapBlock(FCapacity);
        FMapped = true;
    } else {
        FData = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (FData == nullptr)
            throw std::bad_alloc();
    }
}

TPixelStore::TPixelStore(const TPixelStore& other) : TPixelStore(other.FSize) {
    CopyFrom(other);
}

TPixelStore::TPixelStore(TPixelStore&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0)),
      FCapacity(std::exchange(other.FCapacity, 0)), FMapped(std::exchange(other.FMapped, false)) {}

TPixelStore& TPixelStore::operator=(TPixelStore other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
    std::swap(FMapped, other.FMapped);
    return *this;
}

TPixelStore::~TPixelStore() {
    if (FMapped)
        ::munmap(FData, FCapacity);
    else
        std::free(FData);
}

void TPixelStore::CopyFrom(const TPixelStore& other) {
    if (other.FSize > 0)
        std::memcpy(FData, other.FData, other.FSize);
    FSize = other.FSize;
}

// ---- TBitmap ----------------------------------------------------------------------------------

namespace {

// Far beyond any canvas the program makes or loads, and small enough that the byte count of a
// bitmap can never overflow; a larger request is refused before anything is allocated.
constexpr int MaxBitmapSide = 1 << 16;
constexpr std::int64_t MaxBitmapBytes = std::int64_t(4) << 30;
std::int64_t BitmapBytesAllowed = MaxBitmapBytes;

} // namespace

std::ptrdiff_t TBitmap::StrideFor(int width, TPixelFormat format) {
    const std::int64_t bytes = std::int64_t(width) * TBitmap::BytesPerPixel(format);
    return static_cast<std::ptrdiff_t>((bytes + 3) & ~std::int64_t(3));
}

TPixelStore TBitmap::Allocate(int width, int height, TPixelFormat format) {
    if (width < 0 || height < 0 || width > MaxBitmapSide || height > MaxBitmapSide)
        throw Exception(Format("Invalid image size %d x %d", width, height));
    const std::int64_t bytes = std::int64_t(StrideFor(width, format)) * height;
    if (bytes > BitmapBytesAllowed)
        throw Exception(Format("Not enough memory for an image of %d x %d pixels", width, height));
    try {
        return TPixelStore(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        throw Exception(Format("Not enough memory for an image of %d x %d pixels", width, height));
    }
}

void SetBitmapByteLimit(std::int64_t bytes) {
    BitmapBytesAllowed = std::clamp<std::int64_t>(bytes, 0, MaxBitmapBytes);
}

std::int64_t BitmapByteLimit() {
    return BitmapBytesAllowed;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    FFormat = format;
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height) {
    if (width == FWidth && height == FHeight)
        return;
    TPixelStore bits = Allocate(width, height, FFormat);
    const std::ptrdiff_t stride = StrideFor(width, FFormat);
    const std::size_t keep = static_cast<std::size_t>(std::min(stride, FStride));
    const int rows = std::min(height, FHeight);
    for (int row = 0; row < rows && keep > 0; ++row)
        std::memcpy(bits.data() + row * stride, FBits.data() + row * FStride, keep);
    FBits = std::move(bits);
    FWidth = width;
    FHeight = height;
    FStride = stride;
}

std::uint8_t* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= FHeight)
        throw Exception("Scan line index out of range");
    return FBits.data() + row * FStride;
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= FHeight)
        throw Exception("Scan line index out of range");
    return FBits.data() + row * FStride;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FFormat)
        return;
    TPixelStore bits = Allocate(FWidth, FHeight, format);
    const std::ptrdiff_t stride = StrideFor(FWidth, format);
    if (format == pf24bit) {
        // Through the palette; an 8-bit surface without one is read as grey levels.
        std::array<std::uint32_t, 256> pixel;
        for (int i = 0; i < 256; ++i)
            pixel[i] = FPalette ? SwapRB((*FPalette)[i]) : std::uint32_t(i) * 0x010101u;
        for (int row = 0; row < FHeight; ++row) {
            const std::uint8_t* src = FBits.data() + row * FStride;
            std::uint8_t* dst = bits.data() + row * stride;
            for (int x = 0; x < FWidth; ++x, dst += 3) {
                const std::uint32_t value = pixel[src[x]];
                dst[0] = std::uint8_t(value);
                dst[1] = std::uint8_t(value >> 8);
                dst[2] = std::uint8_t(value >> 16);
            }
        }
        FPalette.reset();
    } else {
        for (int row = 0; row < FHeight; ++row) {
            const std::uint8_t* src = FBits.data() + row * FStride;
            std::uint8_t* dst = bits.data() + row * stride;
            for (int x = 0; x < FWidth; ++x)
                dst[x] = std::uint8_t(PixelLuma(src + 3 * x));
        }
        CreateGrayPalette();
        FPalette = GrayPalette;
    }
    FBits = std::move(bits);
    FFormat = format;
    FStride = stride;
}

const TBitmap& As24Bit(const TBitmap& source, TBitmap& converted) {
    if (source.PixelFormat() == pf24bit)
        return source;
    converted.Assign(source);
    converted.SetPixelFormat(pf24bit);
    return converted;
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this)
        return;
    if (FBits.capacity() < source.FBits.size()) {
        // New memory goes through Allocate, so that a copy that cannot be made raises our
        // message and leaves this bitmap as it was.
        TPixelStore bits = Allocate(source.FWidth, source.FHeight, source.FFormat);
        bits.CopyFrom(source.FBits);
        FBits = std::move(bits);
    } else {
        FBits.CopyFrom(source.FBits);
    }
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FFormat = source.FFormat;
    FStride = source.FStride;
    FPalette = source.FPalette;
}

// ---- Grey masks and colour helpers ------------------------------------------------------------

TPaletteRef GrayPalette;

void CreateGrayPalette() {
    if (GrayPalette)
        return;
    auto palette = std::make_shared<TPalette>();
    for (int i = 0; i < 256; ++i)
        (*palette)[i] = TColor(i) * 0x010101u;
    GrayPalette = std::move(palette);
}

void MakeGrayBitmap(TBitmap& bitmap) {
    bitmap.SetPixelFormat(pf8bit);
    CreateGrayPalette();
    bitmap.SetPalette(GrayPalette);
}

void FillGrayBitmap(TBitmap& bitmap, std::uint8_t level) {
    MakeGrayBitmap(bitmap);
    if (bitmap.Width() == 0)
        return; // an empty surface has rows but no bytes to fill
    for (int row = 0; row < bitmap.Height(); ++row)
        std::memset(bitmap.ScanLine(row), level, static_cast<std::size_t>(bitmap.Width()));
}

namespace {

// One byte c moved toward g by a / 256, truncated toward c.
inline std::uint8_t TowardGrey(int c, int g, int a) {
    return std::uint8_t(c < g ? c + (((g - c) * a) >> 8) : c - (((c - g) * a) >> 8));
}

// Sixteen bytes at once: the moves up and down are separate saturating differences, so each is
// a plain 16-bit multiply and shift.
inline __m128i TowardGrey16(__m128i c, __m128i g, __m128i a16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_subs_epu8(g, c);
    const __m128i down = _mm_subs_epu8(c, g);
    auto scale = [&](__m128i d) {
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), a16), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), a16), 8);
        return _mm_packus_epi16(lo, hi);
    };
    return _mm_sub_epi8(_mm_add_epi8(c, scale(up)), scale(down));
}

} // namespace

namespace {

// One row from src into dst (the same row, or a row of another surface): each byte moved toward
// its pixel's grey level by a / 256. Plain SSE2: the grey levels a chunk at a time, then sixteen
// bytes at a time.
void DesaturateRowPlain(const std::uint8_t* src, std::uint8_t* dst, int width, int a) {
    constexpr int ChunkPixels = 256;
    std::uint8_t grey[3 * ChunkPixels + 4];
    const __m128i a16 = _mm_set1_epi16(std::int16_t(a));
    for (int x = 0; x < width; x += ChunkPixels) {
        const std::uint8_t* p = src + 3 * std::ptrdiff_t(x);
        std::uint8_t* q = dst + 3 * std::ptrdiff_t(x);
        const int pixels = std::min(ChunkPixels, width - x);
        for (int i = 0; i < pixels; ++i) {
            const std::uint32_t g3 = std::uint32_t(PixelLuma(p + 3 * i)) * 0x010101u;
            std::memcpy(grey + 3 * i, &g3, 4);
        }
        const int n = 3 * pixels;
        int k = 0;
        for (; k + 16 <= n; k += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), TowardGrey16(c, g, a16));
        }
        for (; k < n; ++k)
            q[k] = TowardGrey(p[k], grey[k], a);
    }
}

// ---- AVX2 rows --------------------------------------------------------------------------------
// 32 pixels at a time, sixteen to a lane: their blue, green and red bytes gathered by byte
// shuffles, the grey levels worked out in 16-bit lanes, spread back over the 96 bytes. Compiled for AVX2 and
// called only where the processor has it.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Byte c of pixel i sits at 3 i + c of the 48 bytes: for each of blue, green and red, which byte
// of each sixteen-byte third lands in lane i (-1: none from this third).
alignas(16) constexpr std::int8_t ChannelOfThird[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}},
};

// One channel of 32 pixels as bytes: lane 0 holds pixels 0-15, lane 1 pixels 16-31, from the
// three registers whose lanes hold the thirds of each half's 48 bytes.
inline __m256i Channel32(const __m256i thirds[3], int c) {
    __m256i bytes = _mm256_setzero_si256();
    for (int t = 0; t < 3; ++t)
        bytes = _mm256_or_si256(
            bytes,
            _mm256_shuffle_epi8(thirds[t], _mm256_broadcastsi128_si256(_mm_load_si128(
                                               reinterpret_cast<const __m128i*>(ChannelOfThird[c][t])))));
    return bytes;
}

// Each byte x of v (32 at a time) becomes (x a) >> 8, a <= 256: the even bytes of each 16-bit
// word moved up and the odd ones masked in place, so one high-half multiply gives each product.
inline __m256i ScaleBytes(__m256i v, __m256i a16) {
    const __m256i even = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 8), a16);
    const __m256i odd = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(std::int16_t(0xFF00))), a16);
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// TowardGrey on 32 bytes: the distance |g - c| scaled, then added where the grey lies above and
// taken away where it lies below (c - s is ~(~c + s), and s never exceeds c - g).
inline __m256i TowardGrey32(__m256i c, __m256i g, __m256i a16) {
    const __m256i up = _mm256_subs_epu8(g, c);
    const __m256i distance = _mm256_or_si256(up, _mm256_subs_epu8(c, g));
    const __m256i below = _mm256_cmpeq_epi8(up, _mm256_setzero_si256()); // grey not above c
    const __m256i s = ScaleBytes(distance, a16);
    return _mm256_xor_si256(_mm256_add_epi8(_mm256_xor_si256(c, below), s), below);
}

// 32 pixels, 96 bytes, from p into q.
inline void Desaturate32(const std::uint8_t* p, std::uint8_t* q, __m256i a16) {
    // (77 R + 151 G + 28 B) as two sums of byte pairs whose products stay below 2^15: blue and
    // green times 28 and 100, green and red times 51 and 77. Their total, at most 65280, is read
    // as an unsigned 16-bit number.
    const __m256i weightsBG = _mm256_set1_epi16(std::int16_t(28 | 100 << 8));
    const __m256i weightsGR = _mm256_set1_epi16(std::int16_t(51 | 77 << 8));
    __m256i thirds[3];
    for (int t = 0; t < 3; ++t)
        thirds[t] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 48 + 16 * t),
                                        reinterpret_cast<const __m128i*>(p + 16 * t));
    const __m256i blue = Channel32(thirds, 0), green = Channel32(thirds, 1), red = Channel32(thirds, 2);
    auto grey16 = [&](__m256i bg, __m256i gr) {
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(bg, weightsBG), _mm256_maddubs_epi16(gr, weightsGR)), 8);
    };
    const __m256i low = grey16(_mm256_unpacklo_epi8(blue, green), _mm256_unpacklo_epi8(green, red));
    const __m256i high = grey16(_mm256_unpackhi_epi8(blue, green), _mm256_unpackhi_epi8(green, red));
    const __m256i grey = _mm256_packus_epi16(low, high); // each lane: its sixteen pixels in order
    for (int t = 0; t < 3; ++t) {
        const __m256i g = _mm256_shuffle_epi8(grey, _mm256_broadcastsi128_si256(_mm_load_si128(
                                                        reinterpret_cast<const __m128i*>(PixelOfByte[t]))));
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(q + 48 + 16 * t),
                             reinterpret_cast<__m128i*>(q + 16 * t), TowardGrey32(thirds[t], g, a16));
    }
}

void DesaturateRowAvx2(const std::uint8_t* src, std::uint8_t* dst, int width, int a) {
    const __m256i a16 = _mm256_set1_epi16(std::int16_t(a));
    int x = 0;
    for (; x + 32 <= width; x += 32)
        Desaturate32(src + 3 * std::ptrdiff_t(x), dst + 3 * std::ptrdiff_t(x), a16);
    if (x < width) {
        // The last pixels through a block of their own.
        const std::size_t bytes = 3 * std::size_t(width - x);
        std::uint8_t in[96] = {}, out[96];
        std::memcpy(in, src + 3 * std::ptrdiff_t(x), bytes);
        Desaturate32(in, out, a16);
        std::memcpy(dst + 3 * std::ptrdiff_t(x), out, bytes);
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Every row of source into dest (the same size; the same surface for Desaturate), the rows split
// between the threads of the pool for a big surface.
void DesaturateSurface(const TBitmap& source, TBitmap& dest, int a) {
    const int width = source.Width();
    if (width <= 0 || source.Height() <= 0)
        return;
    const bool avx2 = UseAvx2();
    ParallelFor(source.Height(), RowsPerPart(width), [&](int first, int last) {
        for (int row = first; row < last; ++row) {
            if (a == 0)
                std::memcpy(dest.ScanLine(row), source.ScanLine(row), 3 * std::size_t(width));
            else if (avx2)
                DesaturateRowAvx2(source.ScanLine(row), dest.ScanLine(row), width, a);
            else
                DesaturateRowPlain(source.ScanLine(row), dest.ScanLine(row), width, a);
        }
    });
}

} // namespace

void Desaturate(TBitmap& bitmap, int amount) {
    bitmap.SetPixelFormat(pf24bit);
    const int a = std::clamp(amount, 0, 256);
    if (a == 0)
        return;
    DesaturateSurface(bitmap, bitmap, a);
}

void DesaturateCopy(TBitmap& dest, const TBitmap& source, int amount) {
    if (&dest == &source || source.PixelFormat() != pf24bit) {
        if (&dest != &source)
            dest.Assign(source);
        Desaturate(dest, amount);
        return;
    }
    if (dest.PixelFormat() != pf24bit || dest.Width() != source.Width() || dest.Height() != source.Height()) {
        TBitmap sized(source.Width(), source.Height(), pf24bit);
        std::swap(dest, sized);
    }
    DesaturateSurface(source, dest, std::clamp(amount, 0, 256));
}

namespace {

void FillRect(TBitmap& bitmap, int x, int y, int width, int height, TColor color) {
    const TColor pixel = SwapRB(color);
    const std::uint8_t bgr[3] = {std::uint8_t(pixel), std::uint8_t(pixel >> 8), std::uint8_t(pixel >> 16)};
    for (int row = y; row < y + height; ++row) {
        std::uint8_t* p = bitmap.ScanLine(row) + 3 * std::ptrdiff_t(x);
        for (int i = 0; i < width; ++i, p += 3)
            std::memcpy(p, bgr, 3);
    }
}

} // namespace

void FillBitmap(TBitmap& bitmap, TColor color) {
    bitmap.SetPixelFormat(pf24bit);
    FillRect(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), color);
}

void ResizeBitmap(TBitmap& bitmap, int width, int height, TColor fill) {
    bitmap.SetPixelFormat(pf24bit);
    const int oldWidth = bitmap.Width(), oldHeight = bitmap.Height();
    bitmap.SetSize(width, height);
    const int keptWidth = std::min(oldWidth, width), keptHeight = std::min(oldHeight, height);
    FillRect(bitmap, keptWidth, 0, width - keptWidth, keptHeight, fill); // to the right
    FillRect(bitmap, 0, keptHeight, width, height - keptHeight, fill);   // below
}

std::optional<TColor> MeanColorAround(const TBitmap& bitmap, int x, int y) {
    if (bitmap.PixelFormat() != pf24bit)
        throw Exception("A colour can be taken from a colour surface only");
    int sum[3] = {0, 0, 0}, count = 0;
    for (std::int64_t row = std::int64_t(y) - 1; row <= std::int64_t(y) + 1; ++row)
        for (std::int64_t column = std::int64_t(x) - 1; column <= std::int64_t(x) + 1; ++column) {
            if (row < 0 || row >= bitmap.Height() || column < 0 || column >= bitmap.Width())
                continue;
            const std::uint8_t* p = bitmap.ScanLine(int(row)) + 3 * column;
            for (int channel = 0; channel < 3; ++channel)
                sum[channel] += p[channel];
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    auto mean = [&](int channel) {
        return TColor(NearestInt(static_cast<long double>(sum[channel]) / count));
    };
    return mean(0) << 16 | mean(1) << 8 | mean(2); // blue, green, red on the surface
}

void CopyToRgb32(const TBitmap& source, int x, int y, int width, int height, std::uint32_t* dst,
                 std::ptrdiff_t dstStride) {
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + std::int64_t(width) > source.Width() ||
        y + std::int64_t(height) > source.Height() || source.PixelFormat() != pf24bit)
        throw Exception("Rectangle outside the image");
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* p = source.ScanLine(y + row) + 3 * std::ptrdiff_t(x);
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) + row * dstStride);
        for (int i = 0; i < width; ++i, p += 3)
            out[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
}

void ScaleRgb32(const std::uint32_t* source, std::ptrdiff_t sourceStride, const int* cols, int width,
                const int* rows, int height, std::uint32_t* dst, std::ptrdiff_t dstStride) {
    if (width <= 0 || height <= 0)
        return;
    auto sourceRow = [&](int row) {
        return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(source) +
                                                      row * sourceStride);
    };
    auto dstRow = [&](int row) {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst) + row * dstStride);
    };
    // The columns are the same for every row: one run of consecutive pixels (100 %, or a zoom that
    // shows each canvas column once) is a plain copy.
    // A run backwards (the mirror view at 100 %) is copied in reverse.
    bool run = true, backwards = true;
    for (int i = 1; i < width && (run || backwards); ++i) {
        run = run && cols[i] == cols[i - 1] + 1;
        backwards = backwards && cols[i] == cols[i - 1] - 1;
    }
    const std::size_t rowBytes = std::size_t(width) * sizeof(std::uint32_t);
    for (int j = 0; j < height; ++j) {
        std::uint32_t* out = dstRow(j);
        if (j > 0 && rows[j] == rows[j - 1]) {
            std::memcpy(out, dstRow(j - 1), rowBytes);
            continue;
        }
        const std::uint32_t* in = sourceRow(rows[j]);
        if (run) {
            std::memcpy(out, in + cols[0], rowBytes);
            continue;
        }
        if (backwards && width > 1) {
            std::reverse_copy(in + cols[width - 1], in + cols[0] + 1, out);
            continue;
        }
        for (int i = 0; i < width; ++i)
            out[i] = in[cols[i]];
    }
}

// ---- Numbers ----------------------------------------------------------------------------------

// rint and llrint round in the current mode, which the program never changes from the default
// "to nearest, halves to even"; unlike nearbyint they do not save and restore the floating-point
// environment, which costs more than the rounding itself.
long double Nearest(long double x) {
    return std::rint(x);
}

std::int32_t MedianOf(const std::int32_t* values, int high) {
    constexpr int MaxCount = 21;
    const int count = high + 1;
    if (count < 1 || count > MaxCount)
        throw Exception(Format("MedianOf: %d values, expected 1 to %d", count, MaxCount));
    std::array<std::int32_t, MaxCount> a{};
    std::copy(values, values + count, a.begin());
    std::array<int, MaxCount> rank{};
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            ++rank[std::size_t(a[std::size_t(i)] > a[std::size_t(j)] ? i : j)];
    for (int k = 0; k < count; ++k)
        if (rank[std::size_t(k)] == count / 2)
            return a[std::size_t(k)];
    return a[0]; // not reached: the ranks are a permutation of 0 .. count - 1
}

int NearestInt(long double x) {
    if (!(x == x))
        return 0;
    if (x >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (x <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::llrint(x));
}

// ---- Random -----------------------------------------------------------------------------------

namespace {

// xoshiro256** (Blackman and Vigna): small, fast and of high statistical quality; seeded through
// splitmix64 so that any 64-bit seed gives a well-mixed state.
struct TRandomState {
    // A fixed state until the program entry calls Randomize; being a constant it is there before
    // any code runs, whatever the order in which units start.
    std::uint64_t S[4] = {0x180EC6D33CFD0ABAull, 0xD5A61266F0C9392Cull, 0xA9582618E03FC9AAull,
                          0x39ABDC4529B1661Cull};
    std::uint64_t Draws = 0;

    void Seed(std::uint64_t seed) {
        for (std::uint64_t& word : S) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t Next() {
        ++Draws;
        return Step(S);
    }

    // One step of the generator on a state held anywhere (a copy in registers for a run of draws).
    static std::uint64_t Step(std::uint64_t (&s)[4]) {
        const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
};

constinit TRandomState Rng;

} // namespace

void Randomize() {
    Rng.Seed(std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
             std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void RandSeed(std::uint64_t seed) {
    Rng.Seed(seed);
}

// The top 53 bits as a fraction: every value is a multiple of 2^-53 below 1.
double RandomReal() {
    return double(Rng.Next() >> 11) * 0x1.0p-53;
}

void RandomReals(double* numbers, std::size_t count) {
    std::uint64_t state[4] = {Rng.S[0], Rng.S[1], Rng.S[2], Rng.S[3]};
    for (std::size_t i = 0; i < count; ++i)
        numbers[i] = double(TRandomState::Step(state) >> 11) * 0x1.0p-53;
    std::copy(std::begin(state), std::end(state), std::begin(Rng.S));
    Rng.Draws += count;
}

// The top 32 bits scaled to [0, n).
int RandomInt(int n) {
    const std::uint64_t bits = Rng.Next() >> 32;
    return n <= 0 ? 0 : int((bits * std::uint64_t(n)) >> 32);
}

std::uint64_t RandomDrawCount() {
    return Rng.Draws;
}

} // namespace ptv
