// Surfaces, colour helpers, the program-wide random generator and the rounding helpers that the
// whole brush engine shares. Everything here runs on the user-interface thread; nothing in this
// unit knows about Qt.
//
// A colour surface is a 24-bit TBitmap: three bytes a pixel in the order blue, green, red, row 0
// at the top. A mask surface is an 8-bit TBitmap carrying the grey palette, so that its byte is
// the grey level; in every brush mask 255 leaves the pixel under it alone and 0 is full effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ptv {

// The general error of the program: its message is shown to the painter as it stands.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Builds a message the printf way, for exceptions whose text is a row of numbers.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 0x00BBGGRR: red in the low byte, then green, then blue.
using TColor = std::uint32_t;

enum TPixelFormat { pf8bit, pf24bit };

// A 256-entry palette; entry i is a TColor.
using TPalette = std::array<TColor, 256>;
using TPaletteRef = std::shared_ptr<const TPalette>;

// The bytes behind a surface, zeroed when made. Canvas-sized blocks come straight from the
// system, aligned to and asking for huge pages: a fresh 4000 x 3000 canvas then costs a few
// hundred page faults rather than some nine thousand, and no fill, since the system hands out
// zeroed pages. Smaller blocks come from the heap. Copies are deep.
class TPixelStore {
public:
    TPixelStore() = default;
    // Raises std::bad_alloc when the memory cannot be had.
    explicit TPixelStore(std::size_t size);
    TPixelStore(const TPixelStore& other);
    TPixelStore(TPixelStore&& other) noexcept;
    TPixelStore& operator=(TPixelStore other) noexcept;
    ~TPixelStore();

    std::uint8_t* data() { return FData; }
    const std::uint8_t* data() const { return FData; }
    std::size_t size() const { return FSize; }
    // How many bytes the block can hold; a copy that fits reuses it.
    std::size_t capacity() const { return FCapacity; }
    // A copy of other's bytes; the block must be large enough.
    void CopyFrom(const TPixelStore& other);

private:
    std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    bool FMapped = false; // from the system rather than the heap
};

// The raster image behind every surface. Rows are top-down and padded to 4 bytes; only the first
// Width (8-bit) or 3 × Width (24-bit) bytes of a row are pixels. Copies are deep: two bitmaps
// never share pixels. Sizes that cannot be allocated raise an Exception and leave the bitmap as
// it was.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format = pf24bit);

    TPixelFormat PixelFormat() const { return FFormat; }
    // Converts the present pixels: 8-bit through its palette to BGR, 24-bit to 8-bit by grey
    // level (the 8-bit surface then carries the grey palette). The same format changes nothing.
    void SetPixelFormat(TPixelFormat format);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int width) { SetSize(width, FHeight); }
    void SetHeight(int height) { SetSize(FWidth, height); }
    // Keeps the top-left pixels; new area is zero.
    void SetSize(int width, int height);

    // Bytes from one row to the next.
    std::ptrdiff_t BytesPerLine() const { return FStride; }
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    const TPaletteRef& Palette() const { return FPalette; }
    void SetPalette(TPaletteRef palette) { FPalette = std::move(palette); }

    // A complete copy of size, pixel format, palette and pixels. Reuses this bitmap's memory when
    // it is large enough, so a per-dab copy allocates nothing.
    void Assign(const TBitmap& source);

    // Row stride for a width and format, and whether such a bitmap could exist at all.
    static std::ptrdiff_t StrideFor(int width, TPixelFormat format);
    // The bytes of one pixel: 1 in a mask surface, 3 in a colour one.
    static int BytesPerPixel(TPixelFormat format) { return format == pf8bit ? 1 : 3; }

private:
    static TPixelStore Allocate(int width, int height, TPixelFormat format);

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = pf24bit;
    std::ptrdiff_t FStride = 0;
    TPaletteRef FPalette;
    TPixelStore FBits;
};

// The source itself when it is 24-bit, else a 24-bit copy of it made in converted.
const TBitmap& As24Bit(const TBitmap& source, TBitmap& converted);

// The most bytes one bitmap may take (at most 4 GiB, the default). A bitmap beyond it is refused
// as memory that cannot be had; tests lower it to make allocations fail on purpose.
void SetBitmapByteLimit(std::int64_t bytes);
// The limit in force, for a reader's working buffer beside a surface, held to the same bound.
std::int64_t BitmapByteLimit();

// The one grey palette (entry i = red i, green i, blue i) that every mask surface carries.
extern TPaletteRef GrayPalette;
// Makes GrayPalette; called once at start-up. Calling it again keeps the palette already made.
void CreateGrayPalette();

// Sets the surface to 8-bit and gives it GrayPalette; the size stays.
void MakeGrayBitmap(TBitmap& bitmap);
// MakeGrayBitmap, then every pixel set to the level.
void FillGrayBitmap(TBitmap& bitmap, std::uint8_t level);

// 0x00BBGGRR -> 0x00RRGGBB, whose three low bytes are a colour-surface pixel (blue, green, red).
constexpr TColor SwapRB(TColor color) {
    return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// Grey level of one colour-surface pixel (bytes blue, green, red): (77 R + 151 G + 28 B) >> 8.
constexpr int PixelLuma(const std::uint8_t* pixel) {
    return (77 * pixel[2] + 151 * pixel[1] + 28 * pixel[0]) >> 8;
}

// Moves every channel of every pixel toward the pixel's grey level by amount / 256, each move
// truncated toward the channel's present value. The amount is limited to 0..256; the surface is
// forced to 24-bit even when nothing moves.
void Desaturate(TBitmap& bitmap, int amount);
// dest takes source's size and pixels, desaturated as Desaturate would: one pass instead of a copy
// and a second pass. An amount of 0 is a plain copy.
void DesaturateCopy(TBitmap& dest, const TBitmap& source, int amount);

// Fills a colour surface with one colour.
void FillBitmap(TBitmap& bitmap, TColor color);
// Gives a colour surface a new size: the top-left pixels stay, new area at the right and at the
// bottom takes the fill colour.
void ResizeBitmap(TBitmap& bitmap, int width, int height, TColor fill);

// The mean colour (0x00BBGGRR) of the pixels of a colour surface in the 3 x 3 block around (x, y)
// that lie on the surface, each channel rounded to nearest, halves to even: the colour a painter
// takes from the canvas at a point. None when no pixel of the block is on the surface.
std::optional<TColor> MeanColorAround(const TBitmap& bitmap, int x, int y);

// Copies the rectangle (x, y, width, height) of a colour surface, which must lie inside it, into
// 32-bit pixels 0xFFRRGGBB (a screen image's layout) at dst, rows dstStride bytes apart. The view
// keeps its mirror of the canvas this way, converting only what changed.
void CopyToRgb32(const TBitmap& source, int x, int y, int width, int height, std::uint32_t* dst,
                 std::ptrdiff_t dstStride);

// Scales 32-bit pixels without smoothing through a column and a row table: output pixel (i, j)
// takes source pixel (cols[i], rows[j]), rows of both images sourceStride and dstStride bytes
// apart. The tables are the caller's mapping, so what is drawn is exactly what the mapping says;
// each entry must lie inside the source. An output row that repeats the source row of the one
// above is copied from it, and a run of consecutive columns is copied whole (forwards or backwards).
void ScaleRgb32(const std::uint32_t* source, std::ptrdiff_t sourceStride, const int* cols, int width,
                const int* rows, int height, std::uint32_t* dst, std::ptrdiff_t dstStride);

// A rectangle of pixels of the canvas or of a layer; it may reach past the canvas's edges.
struct TPictureRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
    bool operator==(const TPictureRect&) const = default;
};

// A plane vector of two doubles.
struct TVector {
    double X = 0;
    double Y = 0;
    constexpr TVector() = default;
    constexpr TVector(double x, double y) : X(x), Y(y) {}
};

// ---- Numbers ----------------------------------------------------------------------------------

// Nearest integer, halves to the even neighbour, as a real (std::nearbyint in the default
// rounding mode).
long double Nearest(long double x);

// Nearest, halves to even, of a double below 2^51 in magnitude, inline: adding and taking away
// 1.5 x 2^52 leaves no fraction bits, so the addition itself rounds, in the default mode.
inline double NearestFast(double x) {
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

// The same as an int, for values that must become indices or sizes. NaN gives 0 and values
// beyond the int range are limited to it, so no non-finite or oversized real is ever converted.
int NearestInt(long double x);

// The value at position n div 2 of the n = high + 1 values (1 <= n <= 21) in ascending order, equal
// values taken in their order in the array: the median for odd n, the upper middle value for even
// n. Counts ranks by comparing every pair, on a copy; the caller's values are left alone.
std::int32_t MedianOf(const std::int32_t* values, int high);

// ---- The program-wide random generator --------------------------------------------------------
// One instance for the whole program; the program entry seeds it from the clock with Randomize.
// It is not thread-safe: only the user-interface thread draws from it.

// Seeds from the clock.
void Randomize();
// Seeds with a fixed value, so that a test or a benchmark can reproduce what it draws.
void RandSeed(std::uint64_t seed);
// A uniform real in [0, 1).
double RandomReal();
// count numbers of RandomReal in a row, without a call for each.
void RandomReals(double* numbers, std::size_t count);
// A uniform integer in [0, n); 0 when n <= 0. Each call draws exactly one number.
int RandomInt(int n);
// How many numbers have been drawn since the program started; tests count draws with it.
std::uint64_t RandomDrawCount();

} // namespace ptv
