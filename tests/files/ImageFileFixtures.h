// Helpers shared by the tests of the image files: files read and written whole, surfaces made
// and compared, BMP files made by hand, and the temporary folder each test works in.
#pragma once

#include "FileTestSupport.h"
#include "ptvImageFiles.h"
#include "ptvShared.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ptv::test {

// ---- Helpers ----------------------------------------------------------------------------------

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline QString Q(const std::string& path) {
    return QString::fromStdString(path);
}

// 0xRRGGBB of one pixel of a colour surface.
inline std::uint32_t PixelAt(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

inline void SetPixel(TBitmap& bitmap, int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(rgb);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb >> 16);
}

inline TBitmap Noise(int width, int height, unsigned seed) {
    TBitmap bitmap(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(bitmap, x, y, random() & 0xFFFFFFu);
    return bitmap;
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const std::size_t bytes = std::size_t(a.Width()) * (a.PixelFormat() == pf24bit ? 3 : 1);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0)
            return false;
    return true;
}

// A surface a failed load must leave exactly as it was.
inline TBitmap Sentinel() {
    TBitmap bitmap(2, 2);
    SetPixel(bitmap, 0, 0, 0x123456);
    SetPixel(bitmap, 1, 0, 0xABCDEF);
    SetPixel(bitmap, 0, 1, 0x0F0F0F);
    SetPixel(bitmap, 1, 1, 0xF0F0F0);
    return bitmap;
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

inline void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

inline void AppendLe(std::string& bytes, std::uint32_t value, int size) {
    bytes.append(std::size_t(size), '\0');
    PutLe(bytes, bytes.size() - size, value, size);
}

// An 8-bit grey surface saved and loaded again: its pixels in colour, through its palette.
inline bool GreySurfaceComesBackInColour(void (*save)(const QString&, const TBitmap&),
                                         void (*load)(const QString&, TBitmap&, const TReadBounds&),
                                         const QString& path) {
    TBitmap grey(3, 2);
    FillGrayBitmap(grey, 0);
    for (int x = 0; x < 3; ++x) {
        grey.ScanLine(0)[x] = std::uint8_t(x * 100);
        grey.ScanLine(1)[x] = std::uint8_t(255 - x);
    }
    save(path, grey);
    TBitmap loaded;
    load(path, loaded, {});
    TBitmap expected;
    expected.Assign(grey);
    expected.SetPixelFormat(pf24bit);
    return SamePixels(loaded, expected);
}

class ImageFilesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    std::string Path(const std::string& name) const { return FDir.path().toStdString() + "/" + name; }
    QStringList Entries() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir FDir;
};

// ---- BMP files made by hand -------------------------------------------------------------------

struct TBmpLayout {
    int HeaderSize = 40; // 12: OS/2 core header; 40: the usual info header; 108: version 4
    int Width = 0;
    int Height = 0; // negative: rows stored top-down
    int Bits = 24;
    int Compression = 0;                // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<std::uint32_t> Palette; // 0xRRGGBB
    std::vector<std::uint32_t> Masks;   // red, green, blue (and alpha in a version 4 header)
    std::string Pixels;                 // the pixel data as it stands in the file
};

inline std::string BuildBmp(const TBmpLayout& layout) {
    std::string info;
    if (layout.HeaderSize == 12) {
        AppendLe(info, 12, 4);
        AppendLe(info, std::uint32_t(layout.Width), 2);
        AppendLe(info, std::uint32_t(layout.Height), 2);
        AppendLe(info, 1, 2);
        AppendLe(info, std::uint32_t(layout.Bits), 2);
    } else {
        AppendLe(info, std::uint32_t(layout.HeaderSize), 4);
        AppendLe(info, std::uint32_t(layout.Width), 4);
        AppendLe(info, std::uint32_t(layout.Height), 4);
        AppendLe(info, 1, 2);
        AppendLe(info, std::uint32_t(layout.Bits), 2);
        AppendLe(info, std::uint32_t(layout.Compression), 4);
        AppendLe(info, std::uint32_t(layout.Pixels.size()), 4);
        AppendLe(info, 2835, 4); // 72 dpi
        AppendLe(info, 2835, 4);
        AppendLe(info, std::uint32_t(layout.Palette.size()), 4);
        AppendLe(info, 0, 4);
        if (layout.HeaderSize == 108) {
            for (std::size_t i = 0; i < 4; ++i)
                AppendLe(info, i < layout.Masks.size() ? layout.Masks[i] : 0, 4);
            AppendLe(info, 0x73524742, 4); // 'sRGB'
            info.append(36 + 12, '\0');    // end points and gammas, unused with sRGB
        } else {
            for (std::uint32_t mask : layout.Masks)
                AppendLe(info, mask, 4);
        }
    }
    for (std::uint32_t colour : layout.Palette) {
        info += char(colour);
        info += char(colour >> 8);
        info += char(colour >> 16);
        if (layout.HeaderSize != 12)
            info += '\0';
    }
    std::string file = "BM";
    AppendLe(file, std::uint32_t(14 + info.size() + layout.Pixels.size()), 4);
    AppendLe(file, 0, 4);
    AppendLe(file, std::uint32_t(14 + info.size()), 4);
    return file + info + layout.Pixels;
}

// Uncompressed rows of the given depth, each padded to 4 bytes, in file order. value(x, y) is a
// palette index (up to 8 bits), a 16-bit word, 0xRRGGBB (24 bits) or a 32-bit word.
inline std::string PackRows(int width, int height, int bits, bool topDown,
                            const std::function<std::uint32_t(int, int)>& value) {
    const std::size_t rowBytes = std::size_t((width * bits + 31) / 32 * 4);
    std::string data;
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits < 8) {
                const int bit = x * bits;
                row[std::size_t(bit / 8)] =
                    char(std::uint8_t(row[std::size_t(bit / 8)]) | (v << (8 - bits - bit % 8)));
            } else {
                PutLe(row, std::size_t(x * bits / 8), v, bits / 8);
            }
        }
        data += row;
    }
    return data;
}

constexpr int TestW = 5; // an odd width: every depth has row padding
constexpr int TestH = 3;

inline const std::vector<std::uint32_t> Colours16 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

inline std::uint32_t Colour24(int x, int y) {
    return std::uint32_t(x * 50 + 7) << 16 | std::uint32_t(y * 90 + 3) << 8 | std::uint32_t(255 - x * 40 - y);
}

struct TBmpCase {
    const char* Name;
    std::string Bytes;
    std::function<std::uint32_t(int, int)> Expected; // 0xRRGGBB
    int Tolerance;                                   // per channel
};

inline std::vector<TBmpCase> BmpVariants() {
    std::vector<TBmpCase> cases;
    const auto index16 = [](int x, int y) { return std::uint32_t(x + 3 * y) % 12; };

    {
        TBmpLayout s{40, TestW, TestH, 1, 0, {0xF0E010, 0x2040A0}, {}, {}};
        const auto index = [](int x, int y) { return std::uint32_t(x + y) % 2; };
        s.Pixels = PackRows(TestW, TestH, 1, false, index);
        const std::vector<std::uint32_t> palette = s.Palette;
        cases.push_back(
            {"1-bit palette", BuildBmp(s), [=](int x, int y) { return palette[index(x, y)]; }, 0});
    }
    {
        // 12 colours in use (the count in the header), not the full 16.
        TBmpLayout s{40, TestW, TestH, 4, 0, {Colours16.begin(), Colours16.begin() + 12}, {}, {}};
        s.Pixels = PackRows(TestW, TestH, 4, false, index16);
        cases.push_back(
            {"4-bit palette", BuildBmp(s), [=](int x, int y) { return Colours16[index16(x, y)]; }, 0});
    }
    {
        TBmpLayout s{40, TestW, TestH, 8, 0, {}, {}, {}};
        for (std::uint32_t i = 0; i < 256; ++i)
            s.Palette.push_back(i << 16 | (255 - i) << 8 | ((i * 3) & 255));
        const auto index = [](int x, int y) { return std::uint32_t(x * 50 + y * 7) & 255; };
        s.Pixels = PackRows(TestW, TestH, 8, false, index);
        const std::vector<std::uint32_t> palette = s.Palette;
        cases.push_back(
            {"8-bit palette", BuildBmp(s), [=](int x, int y) { return palette[index(x, y)]; }, 0});
    }
    // 16-bit: 5 bits a channel, or 5-6-5 through bit fields, widened to 8 bits by repeating their
    // bits, so that the top of each channel is 255.
    const auto r5 = [](int x, int y) { return std::uint32_t(x * 7 + y) % 32; };
    const auto g5 = [](int x, int y) { return std::uint32_t(31 - x * 3 - y * 5); };
    const auto b5 = [](int x, int y) { return std::uint32_t(y * 15 + x * 2) % 32; };
    const auto widen = [](std::uint32_t v, std::uint32_t max) {
        return max == 31 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
    };
    {
        TBmpLayout s{40, TestW, TestH, 16, 0, {}, {}, {}};
        s.Pixels = PackRows(TestW, TestH, 16, false,
                            [=](int x, int y) { return r5(x, y) << 10 | g5(x, y) << 5 | b5(x, y); });
        cases.push_back({"16-bit 5-5-5", BuildBmp(s),
                         [=](int x, int y) {
                             return widen(r5(x, y), 31) << 16 | widen(g5(x, y), 31) << 8 |
                                    widen(b5(x, y), 31);
                         },
                         0});
    }
    {
        TBmpLayout s{40, TestW, TestH, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, {}};
        s.Pixels = PackRows(TestW, TestH, 16, false,
                            [=](int x, int y) { return r5(x, y) << 11 | (2 * g5(x, y)) << 5 | b5(x, y); });
        cases.push_back({"16-bit 5-6-5 bit fields", BuildBmp(s),
                         [=](int x, int y) {
                             return widen(r5(x, y), 31) << 16 | widen(2 * g5(x, y), 63) << 8 |
                                    widen(b5(x, y), 31);
                         },
                         0});
    }
    {
        // White in 4-4-4 bit fields of a version 4 header, and the channels in another order.
        TBmpLayout s{108, TestW, TestH, 16, 3, {}, {0x000F, 0x0F00, 0x00F0, 0}, {}};
        s.Pixels = PackRows(TestW, TestH, 16, false, [](int x, int y) {
            return x == 0 ? 0xFFFFu
                          : std::uint32_t(x) << 0 | std::uint32_t(y) << 8 | std::uint32_t(x + y) << 4;
        });
        cases.push_back({"16-bit 4-4-4 bit fields, white included", BuildBmp(s),
                         [](int x, int y) {
                             return x == 0 ? 0xFFFFFFu
                                           : std::uint32_t(x * 17) << 16 | std::uint32_t(y * 17) << 8 |
                                                 std::uint32_t((x + y) * 17);
                         },
                         0});
    }
    {
        // Red, green and blue as the top three bytes, and 10-bit channels of which the top 8 count.
        TBmpLayout s{40, TestW, TestH, 32, 3, {}, {0xFF000000, 0x00FF0000, 0x0000FF00}, {}};
        s.Pixels = PackRows(TestW, TestH, 32, false, [](int x, int y) { return Colour24(x, y) << 8 | 0x5A; });
        cases.push_back({"32-bit bit fields, colours in the top bytes", BuildBmp(s), Colour24, 0});
        TBmpLayout t{56, TestW, TestH, 32, 3, {}, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, {}};
        t.Pixels = PackRows(TestW, TestH, 32, false, [](int x, int y) {
            const std::uint32_t c = Colour24(x, y);
            return (c >> 16 & 255) << 22 | 3u << 20 | (c >> 8 & 255) << 12 | (c & 255) << 2 | 1u;
        });
        cases.push_back({"32-bit 10-10-10 bit fields", BuildBmp(t), Colour24, 0});
        // A mask of all 32 bits: red is the top byte of the word.
        TBmpLayout u{40, TestW, TestH, 32, 3, {}, {0xFFFFFFFF, 0x0000FF00, 0x000000FF}, {}};
        u.Pixels =
            PackRows(TestW, TestH, 32, false, [](int x, int y) { return 0xA5000000u | Colour24(x, y); });
        cases.push_back({"32-bit bit fields, a mask of all 32 bits", BuildBmp(u),
                         [](int x, int y) { return 0xA50000u | (Colour24(x, y) & 0xFFFF); }, 0});
    }
    {
        TBmpLayout s{40, TestW, TestH, 24, 0, {}, {}, PackRows(TestW, TestH, 24, false, Colour24)};
        cases.push_back({"24-bit", BuildBmp(s), Colour24, 0});
    }
    {
        TBmpLayout s{40, TestW, -TestH, 24, 0, {}, {}, PackRows(TestW, TestH, 24, true, Colour24)};
        cases.push_back({"24-bit top-down", BuildBmp(s), Colour24, 0});
    }
    {
        TBmpLayout s{40,
                     TestW,
                     TestH,
                     32,
                     0,
                     {},
                     {},
                     PackRows(TestW, TestH, 32, false, [](int x, int y) { return 0x55000000u | Colour24(x, y); })};
        cases.push_back({"32-bit", BuildBmp(s), Colour24, 0});
    }
    {
        // Alpha that varies, down to 0: the canvas keeps the colours and drops the alpha.
        TBmpLayout s{108, TestW, TestH, 32, 3, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}};
        s.Pixels = PackRows(TestW, TestH, 32, false,
                            [](int x, int y) { return std::uint32_t(x * 60) << 24 | Colour24(x, y); });
        cases.push_back({"32-bit with alpha, version 4 header", BuildBmp(s), Colour24, 0});
    }
    {
        TBmpLayout s{12, TestW, TestH, 24, 0, {}, {}, PackRows(TestW, TestH, 24, false, Colour24)};
        cases.push_back({"OS/2 core header, 24-bit", BuildBmp(s), Colour24, 0});
    }
    {
        // The core header has no colour count: the palette is full, in 3-byte entries.
        TBmpLayout s{12, TestW, TestH, 4, 0, Colours16, {}, PackRows(TestW, TestH, 4, false, index16)};
        cases.push_back({"OS/2 core header, 4-bit palette", BuildBmp(s),
                         [=](int x, int y) { return Colours16[index16(x, y)]; }, 0});
    }
    {
        // Bottom row first: a run of five 3s; a run of two 7s, then 1 2 4 as an absolute run
        // (padded to a word); 0 1 2 3 4 as an absolute run and the end of the picture.
        const unsigned char rle[] = {5, 3, 0, 0,                    // row 2
                                     2, 7, 0, 3, 1, 2, 4, 0, 0, 0,  // row 1
                                     0, 5, 0, 1, 2, 3, 4, 0, 0, 1}; // row 0
        TBmpLayout s{40,    TestW,
                     TestH, 8,
                     1,     {Colours16.begin(), Colours16.begin() + 12},
                     {},    std::string(std::begin(rle), std::end(rle))};
        const int index[TestH][TestW] = {{0, 1, 2, 3, 4}, {7, 7, 1, 2, 4}, {3, 3, 3, 3, 3}};
        cases.push_back({"RLE8", BuildBmp(s), [=](int x, int y) { return Colours16[index[y][x]]; }, 0});
    }
    {
        // Row 2: a run of five alternating 3 and 6; row 1: 1 2 3 4 5 absolute (3 bytes and a pad
        // byte); row 0: runs 7 10 and 11 12 11, then the end of the picture.
        const unsigned char rle[] = {5, 0x36, 0,    0,                   // row 2
                                     0, 5,    0x12, 0x34, 0x50, 0, 0, 0, // row 1
                                     2, 0x7A, 3,    0xBC, 0,    1};      // row 0
        TBmpLayout s{40, TestW, TestH, 4, 2, Colours16, {}, std::string(std::begin(rle), std::end(rle))};
        const int index[TestH][TestW] = {{7, 10, 11, 12, 11}, {1, 2, 3, 4, 5}, {3, 6, 3, 6, 3}};
        cases.push_back({"RLE4", BuildBmp(s), [=](int x, int y) { return Colours16[index[y][x]]; }, 0});
    }
    return cases;
}

inline std::string ValidBmp24() {
    return BuildBmp({40, TestW, TestH, 24, 0, {}, {}, PackRows(TestW, TestH, 24, false, Colour24)});
}

// Where each scan's SOS marker starts.
inline std::vector<std::size_t> ScanStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find("\xFF\xDA"); at != std::string::npos;
         at = bytes.find("\xFF\xDA", at + 2))
        starts.push_back(at);
    return starts;
}

// A smooth picture, where quality-90 losses stay small.
inline TBitmap Gradient(int width, int height) {
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(bitmap, x, y,
                     std::uint32_t((x + y) * 255 / (width + height - 2)) << 16 |
                         std::uint32_t(y * 255 / (height - 1)) << 8 | std::uint32_t(x * 255 / (width - 1)));
    return bitmap;
}

inline double MeanAbsoluteError(const TBitmap& a, const TBitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < 3 * a.Width(); ++i)
            sum += std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i]));
    return sum / (3.0 * a.Width() * a.Height());
}

inline int MaxChannelDifference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

} // namespace ptv::test
