#include "ptvImageFiles.h"

#include "FileTestSupport.h"
#include "ptvShared.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

using namespace ptv;

namespace {

// ---- Helpers ----------------------------------------------------------------------------------

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

QString Q(const std::string& path) {
    return QString::fromStdString(path);
}

// 0xRRGGBB of one pixel of a colour surface.
std::uint32_t PixelAt(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

void SetPixel(TBitmap& bitmap, int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(rgb);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb >> 16);
}

TBitmap Noise(int width, int height, unsigned seed) {
    TBitmap bitmap(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(bitmap, x, y, random() & 0xFFFFFFu);
    return bitmap;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const std::size_t bytes = std::size_t(a.Width()) * (a.PixelFormat() == pf24bit ? 3 : 1);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0)
            return false;
    return true;
}

// A surface a failed load must leave exactly as it was.
TBitmap Sentinel() {
    TBitmap bitmap(2, 2);
    SetPixel(bitmap, 0, 0, 0x123456);
    SetPixel(bitmap, 1, 0, 0xABCDEF);
    SetPixel(bitmap, 0, 1, 0x0F0F0F);
    SetPixel(bitmap, 1, 1, 0xF0F0F0);
    return bitmap;
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

void AppendLe(std::string& bytes, std::uint32_t value, int size) {
    bytes.append(std::size_t(size), '\0');
    PutLe(bytes, bytes.size() - size, value, size);
}

// An 8-bit grey surface saved and loaded again: its pixels in colour, through its palette.
bool GreySurfaceComesBackInColour(void (*save)(const QString&, const TBitmap&),
                                  void (*load)(const QString&, TBitmap&), const QString& path) {
    TBitmap grey(3, 2);
    FillGrayBitmap(grey, 0);
    for (int x = 0; x < 3; ++x) {
        grey.ScanLine(0)[x] = std::uint8_t(x * 100);
        grey.ScanLine(1)[x] = std::uint8_t(255 - x);
    }
    save(path, grey);
    TBitmap loaded;
    load(path, loaded);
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

std::string BuildBmp(const TBmpLayout& layout) {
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
std::string PackRows(int width, int height, int bits, bool topDown,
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

const std::vector<std::uint32_t> Colours16 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

std::uint32_t Colour24(int x, int y) {
    return std::uint32_t(x * 50 + 7) << 16 | std::uint32_t(y * 90 + 3) << 8 | std::uint32_t(255 - x * 40 - y);
}

struct TBmpCase {
    const char* Name;
    std::string Bytes;
    std::function<std::uint32_t(int, int)> Expected; // 0xRRGGBB
    int Tolerance;                                   // per channel
};

std::vector<TBmpCase> BmpVariants() {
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

std::string ValidBmp24() {
    return BuildBmp({40, TestW, TestH, 24, 0, {}, {}, PackRows(TestW, TestH, 24, false, Colour24)});
}

// ---- JPEG files made with libjpeg itself -------------------------------------------------------

// Encodes rows of `components` bytes a pixel as given; a solid test image, so libjpeg's own
// error handling (which ends the program) never fires.
std::string EncodeJpeg(int width, int height, int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                       bool adobeMarker, const std::vector<std::uint8_t>& pixels) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = input;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(pixels.data() + std::size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// A colour picture encoded as libjpeg's own tools would: baseline in one scan, progressive, or
// sequential with one scan for each component; Huffman-coded as nearly every file is, or
// arithmetic-coded, without or with a restart marker after each row of blocks.
enum class TScans { Baseline, Progressive, OnePerComponent };
enum class TCoding { Huffman, Arithmetic, ArithmeticWithRestarts };

std::string EncodeScans(const TBitmap& picture, TScans scans, TCoding coding = TCoding::Huffman) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width());
    info.image_height = JDIMENSION(picture.Height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_scan_info perComponent[3] = {};
    if (scans == TScans::Progressive)
        jpeg_simple_progression(&info);
    if (scans == TScans::OnePerComponent) {
        for (int c = 0; c < 3; ++c) {
            perComponent[c].comps_in_scan = 1;
            perComponent[c].component_index[0] = c;
            perComponent[c].Se = 63;
        }
        info.scan_info = perComponent;
        info.num_scans = 3;
    }
    info.arith_code = coding == TCoding::Huffman ? FALSE : TRUE;
    if (coding == TCoding::ArithmeticWithRestarts)
        info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

void IgnoreJpegMessage(j_common_ptr, int) {}

// What libjpeg itself makes of a file that it decodes with warnings at most: the reference for
// every pixel.
TBitmap LibjpegDecode(const std::string& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    error.emit_message = IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    TBitmap bitmap(int(info.output_width), int(info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bitmap.ScanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return bitmap;
}

// Where each scan's SOS marker starts.
std::vector<std::size_t> ScanStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find("\xFF\xDA"); at != std::string::npos;
         at = bytes.find("\xFF\xDA", at + 2))
        starts.push_back(at);
    return starts;
}

// The segments before the scan: SOF type and component count, and the first value (the DC
// step) of quantisation table 0.
struct TJpegHeaders {
    int Sof = -1;
    int Components = 0;
    int LumaDcStep = -1;
};

TJpegHeaders ParseJpegHeaders(const std::string& bytes) {
    TJpegHeaders headers;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && std::uint8_t(bytes[at]) == 0xFF) {
        const int marker = std::uint8_t(bytes[at + 1]);
        const std::size_t length =
            std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
        if (marker == 0xDA)
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            headers.Sof = marker;
            headers.Components = std::uint8_t(bytes[at + 9]);
        }
        if (marker == 0xDB && (std::uint8_t(bytes[at + 4]) & 0x0F) == 0)
            headers.LumaDcStep = std::uint8_t(bytes[at + 5]);
        at += 2 + length;
    }
    return headers;
}

// A smooth picture, where quality-90 losses stay small.
TBitmap Gradient(int width, int height) {
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(bitmap, x, y,
                     std::uint32_t((x + y) * 255 / (width + height - 2)) << 16 |
                         std::uint32_t(y * 255 / (height - 1)) << 8 | std::uint32_t(x * 255 / (width - 1)));
    return bitmap;
}

double MeanAbsoluteError(const TBitmap& a, const TBitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < 3 * a.Width(); ++i)
            sum += std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i]));
    return sum / (3.0 * a.Width() * a.Height());
}

int MaxChannelDifference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

// ---- BMP --------------------------------------------------------------------------------------

TEST_F(ImageFilesTest, BmpRoundTripKeepsEveryPixelForEveryRowPadding) {
    for (int width = 1; width <= 5; ++width)
        for (int height : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            TBitmap source = Noise(width, height, unsigned(width * 10 + height));
            // Junk in the surface's row padding must not reach the file.
            for (int y = 0; y < height; ++y)
                for (std::ptrdiff_t i = 3 * width; i < source.BytesPerLine(); ++i)
                    source.ScanLine(y)[i] = 0xEE;
            const std::string path = Path("round.bmp");
            SaveBmp(Q(path), source);

            const std::string file = ReadBytes(path);
            const std::size_t stride = std::size_t((3 * width + 3) / 4 * 4);
            ASSERT_EQ(file.size(), 54 + stride * height);
            EXPECT_EQ(file.substr(0, 2), "BM");
            EXPECT_EQ(Le32(file, 2), file.size());
            EXPECT_EQ(Le32(file, 10), 54u); // no colour table
            EXPECT_EQ(Le32(file, 14), 40u);
            EXPECT_EQ(Le32(file, 18), std::uint32_t(width));
            EXPECT_EQ(Le32(file, 22), std::uint32_t(height)); // bottom-up
            EXPECT_EQ(Le32(file, 28) & 0xFFFF, 24u);
            EXPECT_EQ(Le32(file, 30), 0u); // uncompressed
            for (int i = 0; i < height; ++i)
                EXPECT_EQ(file.substr(54 + i * stride + 3 * width, stride - 3 * width),
                          std::string(stride - 3 * width, '\0'));

            TBitmap loaded;
            LoadBmp(Q(path), loaded);
            EXPECT_EQ(loaded.PixelFormat(), pf24bit);
            EXPECT_TRUE(SamePixels(loaded, source));
        }
}

TEST_F(ImageFilesTest, BmpOfAnEightBitSurfaceIsWrittenInColourThroughItsPalette) {
    EXPECT_TRUE(GreySurfaceComesBackInColour(SaveBmp, LoadBmp, Q(Path("grey.bmp"))));
}

TEST_F(ImageFilesTest, BmpVariantsLoadWithTheirColours) {
    for (const TBmpCase& c : BmpVariants()) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("variant.bmp");
        WriteBytes(path, c.Bytes);
        TBitmap loaded = Sentinel();
        ASSERT_NO_THROW(LoadBmp(Q(path), loaded));
        ASSERT_EQ(loaded.Width(), TestW);
        ASSERT_EQ(loaded.Height(), TestH);
        EXPECT_EQ(loaded.PixelFormat(), pf24bit);
        for (int y = 0; y < TestH; ++y)
            for (int x = 0; x < TestW; ++x)
                EXPECT_LE(MaxChannelDifference(PixelAt(loaded, x, y), c.Expected(x, y)), c.Tolerance)
                    << "pixel " << x << ", " << y << ": " << std::hex << PixelAt(loaded, x, y) << " against "
                    << c.Expected(x, y);
    }
}

TEST_F(ImageFilesTest, DamagedOrForeignBmpFailsAndLeavesTheSurfaceAlone) {
    const std::string valid = ValidBmp24();
    std::string rle8, palette8;
    for (const TBmpCase& c : BmpVariants()) {
        if (std::string(c.Name) == "RLE8")
            rle8 = c.Bytes;
        if (std::string(c.Name) == "8-bit palette")
            palette8 = c.Bytes;
    }
    ASSERT_EQ(rle8.substr(rle8.size() - 2), std::string("\0\1", 2)); // ends with its end marker
    ASSERT_GT(palette8.size(), 54u + 1024u);

    // Width at offset 18, height at 22.
    const auto withSize = [&](int width, int height) {
        std::string bytes = valid;
        PutLe(bytes, 18, std::uint32_t(width), 4);
        PutLe(bytes, 22, std::uint32_t(height), 4);
        return bytes;
    };
    TBitmap jpegSource = Gradient(16, 16);
    SaveJpeg(Q(Path("real.jpg")), jpegSource);

    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty file", ""},
        {"wrong magic", "XM" + valid.substr(2)},
        {"headers only", valid.substr(0, 54)},
        {"cut in the file header", valid.substr(0, 10)},
        {"cut in the colour table", palette8.substr(0, 54 + 100)},
        {"cut in the last row", valid.substr(0, valid.size() - 5)},
        {"RLE8 without its end", rle8.substr(0, rle8.size() - 2)},
        {"width 0", withSize(0, TestH)},
        {"height 0", withSize(TestW, 0)},
        {"width 100000", withSize(100000, TestH)},
        {"height -100000", withSize(TestW, -100000)},
        {"65535 x 65535, more than a canvas can hold", withSize(65535, 65535)},
        {"a JPEG file", ReadBytes(Path("real.jpg"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("bad.bmp");
        WriteBytes(path, c.Bytes);
        TBitmap bitmap = Sentinel();
        try {
            LoadBmp(Q(path), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }

    TBitmap bitmap = Sentinel();
    EXPECT_THROW(LoadBmp(Q(Path("missing.bmp")), bitmap), Exception);
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
}

// A canvas as large as the program makes loads back: Qt's allocation limit (128 MB by default)
// would refuse the 256 MB it decodes 8192 x 8192 into. A few seconds, also under AddressSanitizer.
TEST_F(ImageFilesTest, LargeBmpLoads) {
    constexpr int Side = 8192;
    TBitmap source(Side, Side);
    for (int y = 0; y < Side; ++y) {
        std::uint8_t* row = source.ScanLine(y);
        for (int i = 0; i < 3 * Side; ++i)
            row[i] = std::uint8_t(i * 7 + y * 3);
    }
    SaveBmp(Q(Path("large.bmp")), source);
    const int limit = QImageReader::allocationLimit();
    TBitmap loaded;
    LoadBmp(Q(Path("large.bmp")), loaded);
    EXPECT_TRUE(SamePixels(loaded, source));
    EXPECT_EQ(QImageReader::allocationLimit(), limit); // raised for the one read only
}

// ---- JPEG -------------------------------------------------------------------------------------

TEST_F(ImageFilesTest, JpegRoundTripIsBaselineColourAtQualityNinety) {
    // Sizes that are no multiple of the 16-pixel blocks.
    const TBitmap source = Gradient(67, 45);
    SaveJpeg(Q(Path("round.jpg")), source);

    const TJpegHeaders headers = ParseJpegHeaders(ReadBytes(Path("round.jpg")));
    EXPECT_EQ(headers.Sof, 0xC0); // baseline
    EXPECT_EQ(headers.Components, 3);
    // Quality 90 scales the luminance table to 20 %: its DC step of 16 becomes 3.
    EXPECT_EQ(headers.LumaDcStep, 3);

    TBitmap loaded = Sentinel();
    LoadJpeg(Q(Path("round.jpg")), loaded);
    ASSERT_EQ(loaded.Width(), 67);
    ASSERT_EQ(loaded.Height(), 45);
    EXPECT_EQ(loaded.PixelFormat(), pf24bit);
    EXPECT_LT(MeanAbsoluteError(loaded, source), 3.0);
    // Blue grows to the right, green downwards, red along the diagonal: no channel swapped.
    EXPECT_LT(MaxChannelDifference(PixelAt(loaded, 66, 0), 0x9900FF), 12)
        << std::hex << PixelAt(loaded, 66, 0);
    EXPECT_LT(MaxChannelDifference(PixelAt(loaded, 0, 44), 0x66FF00), 12)
        << std::hex << PixelAt(loaded, 0, 44);
}

TEST_F(ImageFilesTest, GreyJpegLoadsAsGreyColour) {
    constexpr int W = 16, H = 8;
    std::vector<std::uint8_t> levels(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            levels[std::size_t(y * W + x)] = std::uint8_t(x * 16 + y);
    WriteBytes(Path("grey.jpg"), EncodeJpeg(W, H, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, levels));
    TBitmap loaded;
    LoadJpeg(Q(Path("grey.jpg")), loaded);
    ASSERT_EQ(loaded.Width(), W);
    ASSERT_EQ(loaded.Height(), H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* p = loaded.ScanLine(y) + 3 * x;
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_LE(std::abs(int(p[0]) - levels[std::size_t(y * W + x)]), 2) << x << ", " << y;
        }
}

TEST_F(ImageFilesTest, CmykJpegLoadsWithItsColours) {
    // libjpeg passes the four bytes through untouched. A file with an Adobe marker stores them
    // inverted (255 = no ink); one without stores ink amounts.
    struct Case {
        const char* Name;
        J_COLOR_SPACE Stored;
        bool Adobe;
        std::uint8_t Cmyk[4];
        std::uint32_t Rgb;
    } cases[] = {
        {"plain CMYK, red", JCS_CMYK, false, {0, 255, 255, 0}, 0xFF0000},
        // (255 - 64) (255 - 32) / 255 = 167, 255 (255 - 32) / 255 = 223, (255 - 128) (255 - 32) / 255 = 111
        {"plain CMYK, green-grey", JCS_CMYK, false, {64, 0, 128, 32}, 0xA7DF6F},
        {"Adobe CMYK, red", JCS_CMYK, true, {255, 0, 0, 255}, 0xFF0000},
        // 64 x 32 / 255 = 8, 0, 128 x 32 / 255 = 16
        {"Adobe CMYK, near black", JCS_CMYK, true, {64, 0, 128, 32}, 0x080010},
        // 200 x 230 / 255 = 180, 100 x 230 / 255 = 90, 50 x 230 / 255 = 45
        {"Adobe YCCK, brown", JCS_YCCK, true, {200, 100, 50, 230}, 0xB45A2D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        constexpr int Side = 16;
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < Side * Side; ++i)
            pixels.insert(pixels.end(), std::begin(c.Cmyk), std::end(c.Cmyk));
        WriteBytes(Path("cmyk.jpg"), EncodeJpeg(Side, Side, 4, JCS_CMYK, c.Stored, c.Adobe, pixels));
        TBitmap loaded;
        LoadJpeg(Q(Path("cmyk.jpg")), loaded);
        ASSERT_EQ(loaded.Width(), Side);
        ASSERT_EQ(loaded.Height(), Side);
        for (int y = 0; y < Side; y += 5)
            for (int x = 0; x < Side; x += 5)
                EXPECT_LE(MaxChannelDifference(PixelAt(loaded, x, y), c.Rgb), 3)
                    << std::hex << PixelAt(loaded, x, y) << " against " << c.Rgb;
    }
}

TEST_F(ImageFilesTest, DamagedOrForeignJpegFailsAndLeavesTheSurfaceAlone) {
    SaveJpeg(Q(Path("good.jpg")), Gradient(64, 48));
    const std::string valid = ReadBytes(Path("good.jpg"));
    std::size_t sof = valid.find("\xFF\xC0");
    std::size_t sos = valid.find("\xFF\xDA");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    ASSERT_GT(valid.size(), sos + 200);
    // SOF0: FF C0, length (2), precision (1), height (2), width (2), big-endian.
    const auto withSize = [&](int width, int height) {
        std::string bytes = valid;
        bytes[sof + 5] = char(height >> 8);
        bytes[sof + 6] = char(height);
        bytes[sof + 7] = char(width >> 8);
        bytes[sof + 8] = char(width);
        return bytes;
    };
    std::string earlyEnd = valid;
    earlyEnd[sos + 100] = char(0xFF);
    earlyEnd[sos + 101] = char(0xD9);
    // Stuffed FF bytes: all ones, a bit string no Huffman table of libjpeg's assigns.
    std::string badCodes = valid;
    for (std::size_t i = 0; i < 40; i += 2) {
        badCodes[sos + 60 + i] = char(0xFF);
        badCodes[sos + 61 + i] = char(0x00);
    }
    const std::string progressive = EncodeScans(Gradient(64, 48), TScans::Progressive);
    const std::vector<std::size_t> progressiveScans = ScanStarts(progressive);
    ASSERT_GE(progressiveScans.size(), 5u);
    const std::string perComponent = EncodeScans(Gradient(64, 48), TScans::OnePerComponent);
    const std::vector<std::size_t> perComponentScans = ScanStarts(perComponent);
    ASSERT_EQ(perComponentScans.size(), 3u);

    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty file", ""},
        {"wrong magic", ValidBmp24()},
        {"cut in the headers", valid.substr(0, sof + 4)},
        {"cut in the scan", valid.substr(0, sos + (valid.size() - sos) / 2)},
        {"end marker inside the scan", earlyEnd},
        {"a run of bad codes in the scan", badCodes},
        {"progressive, cut between two scans", progressive.substr(0, progressiveScans.back())},
        {"progressive, cut in its last scan", progressive.substr(0, progressive.size() - 40)},
        {"one scan a component, the last one missing", perComponent.substr(0, perComponentScans.back())},
        {"height 0", withSize(64, 0)},
        {"65535 x 65535, more than a canvas can hold", withSize(65535, 65535)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("bad.jpg");
        WriteBytes(path, c.Bytes);
        TBitmap bitmap = Sentinel();
        try {
            LoadJpeg(Q(path), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }

    TBitmap bitmap = Sentinel();
    EXPECT_THROW(LoadJpeg(Q(Path("missing.jpg")), bitmap), Exception);
    // Refused by its size before anything is read: a sparse file takes no room on the disk.
    WriteBytes(Path("huge.jpg"), valid);
    std::filesystem::resize_file(Path("huge.jpg"), std::uintmax_t(513) << 20);
    EXPECT_THROW(LoadJpeg(Q(Path("huge.jpg")), bitmap), Exception);
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
}

// What other viewers show without a word: a picture missing only its end marker, stray bytes
// before a marker, a JFIF revision the library does not know, sequential scans whose unused
// spectral and approximation fields are zeroed. Every pixel as in the sound file.
TEST_F(ImageFilesTest, JpegWithHarmlessFlawsLoadsWithEveryPixel) {
    const TBitmap picture = Gradient(80, 56);
    struct Source {
        const char* Name;
        std::string Bytes;
        bool Sequential;
    } sources[] = {
        {"baseline", EncodeScans(picture, TScans::Baseline), true},
        {"progressive", EncodeScans(picture, TScans::Progressive), false},
        {"one scan a component", EncodeScans(picture, TScans::OnePerComponent), true},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.Name);
        const std::string& sound = source.Bytes;
        ASSERT_EQ(sound.substr(sound.size() - 2), "\xFF\xD9");
        WriteBytes(Path("sound.jpg"), sound);
        TBitmap expected;
        LoadJpeg(Q(Path("sound.jpg")), expected);

        // The JFIF segment follows the start marker: FF E0, length, "JFIF\0", major, minor.
        ASSERT_EQ(sound.substr(6, 5), std::string("JFIF\0", 5));
        std::string revision = sound;
        revision[11] = 2;
        revision[12] = 1;
        const std::size_t firstTable = sound.find("\xFF\xDB");
        ASSERT_NE(firstTable, std::string::npos);
        std::string stray = sound;
        stray.insert(firstTable, "\x12\x34\x56");
        const std::size_t lastScan = ScanStarts(sound).back();
        std::string strayBeforeScan = sound;
        strayBeforeScan.insert(lastScan, "\x00\x01");

        struct Case {
            const char* Name;
            std::string Bytes;
        };
        std::vector<Case> cases = {
            {"no end marker", sound.substr(0, sound.size() - 2)},
            {"stray bytes before a table", stray},
            {"stray bytes before the last scan", strayBeforeScan},
            {"JFIF 2.01", revision},
        };
        // A sequential scan header ends in Ss (0), Se (63) and Ah/Al (0), which a sequential
        // decoder never uses; some writers leave Se at 0. A progressive scan needs them.
        if (source.Sequential) {
            std::string zeroed = sound;
            for (std::size_t scan : ScanStarts(sound)) {
                const std::size_t length =
                    std::size_t(std::uint8_t(sound[scan + 2])) << 8 | std::uint8_t(sound[scan + 3]);
                ASSERT_EQ(zeroed[scan + length], char(63));
                zeroed[scan + length] = 0;
            }
            cases.push_back({"scan parameters zeroed", zeroed});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            WriteBytes(Path("flawed.jpg"), c.Bytes);
            TBitmap loaded = Sentinel();
            ASSERT_NO_THROW(LoadJpeg(Q(Path("flawed.jpg")), loaded));
            EXPECT_TRUE(SamePixels(loaded, expected));
        }
    }
}

// Arithmetic-coded files in each layout, with restart markers too: every pixel as libjpeg
// decodes them.
TEST_F(ImageFilesTest, ArithmeticCodedJpegLoadsWithEveryPixel) {
    const TBitmap picture = Noise(256, 256, 7);
    const struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"sequential", EncodeScans(picture, TScans::Baseline, TCoding::Arithmetic)},
        {"restart markers", EncodeScans(picture, TScans::Baseline, TCoding::ArithmeticWithRestarts)},
        {"progressive", EncodeScans(picture, TScans::Progressive, TCoding::Arithmetic)},
        {"one scan a component", EncodeScans(picture, TScans::OnePerComponent, TCoding::Arithmetic)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(Path("arithmetic.jpg"), c.Bytes);
        TBitmap loaded = Sentinel();
        ASSERT_NO_THROW(LoadJpeg(Q(Path("arithmetic.jpg")), loaded));
        EXPECT_TRUE(SamePixels(loaded, LibjpegDecode(c.Bytes)));
    }
}

// The arithmetic decoder reads zeros past the end of the data, as it must past any marker, and
// warns of nothing but the end of the file: a file cut in its last scan would load with the rest
// of the picture made up. Each cut is refused as damaged.
TEST_F(ImageFilesTest, ArithmeticCodedJpegCutInItsDataIsRefusedAsDamaged) {
    const TBitmap picture = Noise(256, 256, 11);
    const struct Source {
        const char* Name;
        std::string Bytes;
    } sources[] = {
        {"sequential", EncodeScans(picture, TScans::Baseline, TCoding::Arithmetic)},
        {"restart markers", EncodeScans(picture, TScans::Baseline, TCoding::ArithmeticWithRestarts)},
        {"progressive", EncodeScans(picture, TScans::Progressive, TCoding::Arithmetic)},
        {"one scan a component", EncodeScans(picture, TScans::OnePerComponent, TCoding::Arithmetic)},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.Name);
        const std::string& whole = source.Bytes;
        ASSERT_EQ(whole.substr(whole.size() - 2), "\xFF\xD9");
        const std::size_t lastScan = ScanStarts(whole).back();
        const std::size_t data =
            lastScan + 2 +
            (std::size_t(std::uint8_t(whole[lastScan + 2])) << 8 | std::uint8_t(whole[lastScan + 3]));
        const std::size_t end = whole.size() - 2;
        const TBitmap expected = LibjpegDecode(whole);
        const struct Cut {
            const char* Name;
            std::size_t Length;
        } cuts[] = {
            {"a byte into the last scan's data", data + 1},
            {"half way through the last scan's data", data + (end - data) / 2},
            {"the last byte of data gone", end - 1},
        };
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.Name);
            const std::string bytes = whole.substr(0, cut.Length);
            // libjpeg gives a picture, only not this one.
            ASSERT_FALSE(SamePixels(LibjpegDecode(bytes), expected));
            const std::string path = Path("cut.jpg");
            WriteBytes(path, bytes);
            TBitmap bitmap = Sentinel();
            try {
                LoadJpeg(Q(path), bitmap);
                ADD_FAILURE() << "loaded";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Cannot open \"" + path + "\": its picture data is damaged.");
            }
            EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
        }
    }
}

// The painter reads what is wrong, with the file's name.
TEST_F(ImageFilesTest, ReadErrorsSayWhatIsWrongInASentence) {
    SaveJpeg(Q(Path("good.jpg")), Gradient(64, 48));
    const std::string jpeg = ReadBytes(Path("good.jpg"));
    const std::size_t sos = ScanStarts(jpeg).front();
    const std::string cut = jpeg.substr(0, sos + (jpeg.size() - sos) / 2);
    std::string damaged = jpeg;
    damaged.insert(sos + 80, "\xFF\xD3"); // a restart marker where there are none
    const std::string bmp = ValidBmp24();
    std::string wideBmp = bmp;
    PutLe(wideBmp, 18, 100000, 4);
    struct Case {
        const char* Name;
        std::string Bytes;
        void (*Load)(const QString&, TBitmap&);
        const char* Says;
    } cases[] = {
        {"text.jpg", "no picture here", LoadJpeg, "it is not a JPEG picture, or it is damaged"},
        {"cut.jpg", cut, LoadJpeg, "the file ends before the picture does"},
        {"damaged.jpg", damaged, LoadJpeg, "its picture data is damaged"},
        {"text.bmp", "no picture here", LoadBmp, "it is not a BMP picture, or it is damaged"},
        {"cut.bmp", bmp.substr(0, bmp.size() - 20), LoadBmp, "the file ends before the picture does"},
        {"wide.bmp", wideBmp, LoadBmp,
         "its picture is 100000 x 3 pixels, more than the 65535 on a side that a canvas can have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(Path(c.Name), c.Bytes);
        TBitmap bitmap;
        try {
            c.Load(Q(Path(c.Name)), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open \"" + Path(c.Name) + "\": " + c.Says + ".");
        }
    }
}

// ---- PNG files made with libpng itself ---------------------------------------------------------

struct TPngLayout {
    int Width = 13; // 13 x 11: every pass of the interlacing has pixels, rows end inside a byte
    int Height = 11;
    int ColourType = PNG_COLOR_TYPE_RGB;
    int Depth = 8;
    bool Interlaced = false;
    std::vector<png_color> Palette;
    std::vector<png_byte> PaletteAlpha; // tRNS of a palette: the first entries only
    bool TransparentColour = false;     // tRNS of grey or RGB: Transparent is the colour
    std::vector<int> Transparent;
    // The samples of each pixel as stored: channel by channel, each 0 .. 2^Depth - 1.
    std::function<std::vector<int>(int, int)> Samples;
};

int PngChannels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

void AppendToString(png_structp png, png_bytep data, std::size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Written by libpng's own writer, which checks the layout and aborts the test program on a
// mistake in it. Every file carries gAMA and text chunks, which the reader must leave unapplied.
std::string EncodePng(const TPngLayout& layout) {
    const int channels = PngChannels(layout.ColourType);
    std::vector<std::vector<png_byte>> rows(
        std::size_t(layout.Height),
        std::vector<png_byte>(std::size_t((layout.Width * channels * layout.Depth + 7) / 8)));
    for (int y = 0; y < layout.Height; ++y)
        for (int x = 0; x < layout.Width; ++x) {
            const std::vector<int> samples = layout.Samples(x, y);
            for (int c = 0; c < channels; ++c) {
                const int value = samples[std::size_t(c)];
                const int bit = (x * channels + c) * layout.Depth;
                png_byte* at = &rows[std::size_t(y)][std::size_t(bit / 8)];
                if (layout.Depth == 16) {
                    at[0] = png_byte(value >> 8);
                    at[1] = png_byte(value);
                } else {
                    at[0] = png_byte(at[0] |
                                     value << (8 - layout.Depth - bit % 8)); // first pixel in the high bits
                }
            }
        }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());

    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendToString, nullptr);
    png_set_IHDR(png, info, png_uint_32(layout.Width), png_uint_32(layout.Height), layout.Depth,
                 layout.ColourType, layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 0.8);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("made by the test");
    png_set_text(png, info, &text, 1);
    if (!layout.Palette.empty())
        png_set_PLTE(png, info, layout.Palette.data(), int(layout.Palette.size()));
    if (!layout.PaletteAlpha.empty())
        png_set_tRNS(png, info, layout.PaletteAlpha.data(), int(layout.PaletteAlpha.size()), nullptr);
    if (layout.TransparentColour) {
        png_color_16 colour{};
        if (layout.ColourType == PNG_COLOR_TYPE_GRAY) {
            colour.gray = png_uint_16(layout.Transparent[0]);
        } else {
            colour.red = png_uint_16(layout.Transparent[0]);
            colour.green = png_uint_16(layout.Transparent[1]);
            colour.blue = png_uint_16(layout.Transparent[2]);
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    if (layout.Interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The colour a pixel must load as, worked out from the samples in the file's own terms: levels
// widened from the file's depth, 16-bit levels rounded to the nearest 8-bit one (v / 257),
// transparency from the alpha sample or the tRNS chunk, then laid over white.
std::uint32_t ExpectedPngColour(const TPngLayout& layout, int x, int y) {
    const std::vector<int> s = layout.Samples(x, y);
    const int max = (1 << layout.Depth) - 1;
    const auto level = [&](int v) { return int(std::lround(double(v) * 255.0 / max)); };
    int r = 0, g = 0, b = 0, a = 255;
    switch (layout.ColourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const png_color& c = layout.Palette.at(std::size_t(s[0]));
        r = c.red;
        g = c.green;
        b = c.blue;
        if (std::size_t(s[0]) < layout.PaletteAlpha.size())
            a = layout.PaletteAlpha[std::size_t(s[0])];
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        r = g = b = level(s[0]);
        if (layout.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            a = level(s[1]);
        if (layout.TransparentColour && s[0] == layout.Transparent[0])
            a = 0;
        break;
    default:
        r = level(s[0]);
        g = level(s[1]);
        b = level(s[2]);
        if (layout.ColourType == PNG_COLOR_TYPE_RGB_ALPHA)
            a = level(s[3]);
        if (layout.TransparentColour && s[0] == layout.Transparent[0] && s[1] == layout.Transparent[1] &&
            s[2] == layout.Transparent[2])
            a = 0;
        break;
    }
    const auto over = [&](int c) { return std::uint32_t(std::lround((c * a + 255.0 * (255 - a)) / 255.0)); };
    return over(r) << 16 | over(g) << 8 | over(b);
}

struct TPngCase {
    std::string Name;
    TPngLayout Layout;
};

std::vector<TPngCase> PngVariants() {
    struct TKind {
        const char* Name;
        int ColourType;
        int Depth;
        bool Transparency; // a tRNS chunk
    } kinds[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey 8, tRNS", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey 16, tRNS", PNG_COLOR_TYPE_GRAY, 16, true},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"palette 1, tRNS", PNG_COLOR_TYPE_PALETTE, 1, true},
        {"palette 2, tRNS", PNG_COLOR_TYPE_PALETTE, 2, true},
        {"palette 4, tRNS", PNG_COLOR_TYPE_PALETTE, 4, true},
        {"palette 8, tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGB 8, tRNS", PNG_COLOR_TYPE_RGB, 8, true},
        {"RGB 16, tRNS", PNG_COLOR_TYPE_RGB, 16, true},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    };
    std::vector<TPngCase> cases;
    for (const TKind& kind : kinds)
        for (bool interlaced : {false, true}) {
            TPngLayout layout;
            layout.ColourType = kind.ColourType;
            layout.Depth = kind.Depth;
            layout.Interlaced = interlaced;
            const int max = (1 << kind.Depth) - 1;
            const int channels = PngChannels(kind.ColourType);
            const bool palette = kind.ColourType == PNG_COLOR_TYPE_PALETTE;
            // A palette short of full where the depth leaves room (3 of 4, 15 of 16, 200 of 256),
            // its tRNS covering the first half of it.
            const int entries = palette ? std::max(2, std::min(max, 200)) : 0;
            for (int i = 0; i < entries; ++i)
                layout.Palette.push_back({png_byte(i * 37 + 5), png_byte(250 - i), png_byte(i * 91)});
            if (palette && kind.Transparency)
                for (int i = 0; i < std::max(1, entries / 2); ++i)
                    layout.PaletteAlpha.push_back(png_byte(i == 0 ? 0 : 255 - i * 100 / entries));
            std::vector<int> transparent;
            for (int c = 0; c < channels; ++c)
                transparent.push_back((c * 7919 + 1234) % (max + 1));
            if (!palette && kind.Transparency) {
                layout.TransparentColour = true;
                layout.Transparent = transparent;
            }
            // Samples from a fixed generator; alpha 0 and full at the top left, and every fifth
            // pixel with tRNS the transparent colour.
            layout.Samples = [=](int x, int y) {
                std::mt19937 random(unsigned(x * 1000 + y * 17 + kind.Depth));
                std::vector<int> s;
                for (int c = 0; c < channels; ++c)
                    s.push_back(palette ? int(random() % unsigned(entries))
                                        : int(random() % unsigned(max + 1)));
                const bool alpha = (kind.ColourType & PNG_COLOR_MASK_ALPHA) != 0;
                if (alpha && y == 0 && x < 2)
                    s.back() = x == 0 ? 0 : max;
                if (palette && y == 0 && x < 2)
                    s[0] = x; // the fully transparent entry and one of partial alpha
                if (kind.Transparency && !palette && (x + y) % 5 == 0)
                    s = transparent;
                return s;
            };
            cases.push_back({std::string(kind.Name) + (interlaced ? ", interlaced" : ""), layout});
        }
    return cases;
}

// The chunks of a PNG file: where each starts (its length field) and its type.
struct TPngChunk {
    std::size_t At;
    std::size_t Length;
    std::string Type;
};

std::vector<TPngChunk> PngChunks(const std::string& bytes) {
    std::vector<TPngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length =
            std::size_t(std::uint8_t(bytes[at])) << 24 | std::size_t(std::uint8_t(bytes[at + 1])) << 16 |
            std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
        chunks.push_back({at, length, bytes.substr(at + 4, 4)});
        at += 12 + length;
    }
    return chunks;
}

const TPngChunk& FindChunk(const std::vector<TPngChunk>& chunks, const char* type) {
    for (const TPngChunk& chunk : chunks)
        if (chunk.Type == type)
            return chunk;
    throw std::runtime_error(std::string("no chunk ") + type);
}

void PutBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (24 - 8 * i));
}

// The CRC after a chunk's type and data, made right again after the test changed them.
void FixCrc(std::string& bytes, const TPngChunk& chunk) {
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + chunk.At + 4);
    PutBe32(bytes, chunk.At + 8 + chunk.Length, std::uint32_t(crc32(0, data, uInt(4 + chunk.Length))));
}

std::string WithPngSize(std::string bytes, std::uint32_t width, std::uint32_t height) {
    const TPngChunk header = FindChunk(PngChunks(bytes), "IHDR");
    PutBe32(bytes, header.At + 8, width);
    PutBe32(bytes, header.At + 12, height);
    FixCrc(bytes, header);
    return bytes;
}

// ---- PNG --------------------------------------------------------------------------------------

TEST_F(ImageFilesTest, PngRoundTripKeepsEveryPixel) {
    for (int width = 1; width <= 5; ++width)
        for (int height : {1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            TBitmap source = Noise(width, height, unsigned(width * 10 + height));
            for (int y = 0; y < height; ++y) // junk in the row padding must not reach the file
                for (std::ptrdiff_t i = 3 * width; i < source.BytesPerLine(); ++i)
                    source.ScanLine(y)[i] = 0xEE;
            const std::string path = Path("round.png");
            SavePng(Q(path), source);

            // 8-bit RGB, not interlaced.
            const std::string file = ReadBytes(path);
            ASSERT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1A\n");
            const TPngChunk header = PngChunks(file).at(0);
            ASSERT_EQ(header.Type, "IHDR");
            EXPECT_EQ(file.substr(header.At + 8, 13), std::string("\0\0\0", 3) + char(width) +
                                                          std::string("\0\0\0", 3) + char(height) +
                                                          std::string("\x08\x02\0\0\0", 5));

            TBitmap loaded = Sentinel();
            LoadPng(Q(path), loaded);
            EXPECT_EQ(loaded.PixelFormat(), pf24bit);
            EXPECT_TRUE(SamePixels(loaded, source));
            // Another reader sees the same colours: no channel swapped by the writer.
            const QImage other(Q(path));
            ASSERT_EQ(other.size(), QSize(width, height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    EXPECT_EQ(other.pixel(x, y) & 0xFFFFFFu, PixelAt(source, x, y)) << x << ", " << y;
        }

    // An 8-bit surface goes through its palette, in colour.
    EXPECT_TRUE(GreySurfaceComesBackInColour(SavePng, LoadPng, Q(Path("grey.png"))));
}

TEST_F(ImageFilesTest, PngOfEveryColourTypeAndDepthLoadsWithItsColours) {
    for (const TPngCase& c : PngVariants()) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("variant.png");
        WriteBytes(path, EncodePng(c.Layout));
        TBitmap loaded = Sentinel();
        ASSERT_NO_THROW(LoadPng(Q(path), loaded));
        ASSERT_EQ(loaded.Width(), c.Layout.Width);
        ASSERT_EQ(loaded.Height(), c.Layout.Height);
        EXPECT_EQ(loaded.PixelFormat(), pf24bit);
        int wrong = 0;
        for (int y = 0; y < c.Layout.Height; ++y)
            for (int x = 0; x < c.Layout.Width; ++x) {
                const std::uint32_t expected = ExpectedPngColour(c.Layout, x, y);
                if (PixelAt(loaded, x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << PixelAt(loaded, x, y)
                                  << " against " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImageFilesTest, DamagedOrForeignPngFailsAndLeavesTheSurfaceAlone) {
    SavePng(Q(Path("good.png")), Gradient(64, 48));
    const std::string valid = ReadBytes(Path("good.png"));
    const std::vector<TPngChunk> chunks = PngChunks(valid);
    const TPngChunk idat = FindChunk(chunks, "IDAT");
    ASSERT_GT(idat.Length, 100u);
    const std::size_t data = idat.At + 8;

    std::string flipped = valid;
    for (std::size_t i = data + idat.Length / 2; i < data + idat.Length / 2 + 4; ++i)
        flipped[i] = char(~flipped[i]);
    std::string flippedWithCrc = flipped;
    FixCrc(flippedWithCrc, idat);
    // Sound compressed data whose checksum (the last 4 bytes of the zlib stream) does not match:
    // only the checksum tells that the pixels are wrong.
    std::string badChecksum = valid;
    badChecksum[data + idat.Length - 1] = char(badChecksum[data + idat.Length - 1] ^ 1);
    FixCrc(badChecksum, idat);
    // A file of under 100 bytes claiming 60000 x 60000 pixels.
    SavePng(Q(Path("tiny.png")), Gradient(2, 2));
    const std::string tiny = WithPngSize(ReadBytes(Path("tiny.png")), 60000, 60000);
    ASSERT_LT(tiny.size(), 100u);

    const std::string notPng = "it is not a PNG picture, or it is damaged";
    const std::string cut = "the file ends before the picture does";
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Reason; // in the message
    } cases[] = {
        {"empty file", "", notPng},
        {"wrong signature: a BMP", ValidBmp24(), notPng},
        {"cut in the signature", valid.substr(0, 5), notPng},
        {"cut in the header", valid.substr(0, 20), cut},
        {"cut in the image data", valid.substr(0, data + idat.Length / 2), cut},
        {"cut after the first row's worth of image data", valid.substr(0, data + 40), cut},
        {"damaged image data", flipped, notPng},
        {"damaged image data with its CRC made right", flippedWithCrc, notPng},
        {"image data with a wrong checksum", badChecksum, notPng},
        {"100000 x 100000", WithPngSize(valid, 100000, 100000), "is 100000 x 100000 pixels, more than"},
        // Refused by the size it claims against the file's size, before any allocation: without
        // that guard the surface would be refused as memory that cannot be had.
        {"60000 x 60000 in a tiny file", tiny, cut},
        {"width 0", WithPngSize(valid, 0, 48), "claims a size of 0 x 48 pixels"},
        {"height 0", WithPngSize(valid, 64, 0), "claims a size of 64 x 0 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("bad.png");
        WriteBytes(path, c.Bytes);
        TBitmap bitmap = Sentinel();
        try {
            LoadPng(Q(path), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }

    TBitmap bitmap = Sentinel();
    EXPECT_THROW(LoadPng(Q(Path("missing.png")), bitmap), Exception);
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
}

// An interlaced picture with alpha is decoded whole before it is laid over white: that buffer is
// held to the surfaces' limit too, and refusing it leaves the surface alone.
TEST_F(ImageFilesTest, InterlacedPngWithAlphaNeedsRoomForTheWholePicture) {
    TPngLayout layout;
    layout.Width = 100;
    layout.Height = 100;
    layout.ColourType = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.Interlaced = true;
    layout.Samples = [](int x, int y) { return std::vector<int>{x, y, 50, 128}; };
    WriteBytes(Path("alpha.png"), EncodePng(layout));

    struct TLimit {
        explicit TLimit(std::int64_t bytes) { SetBitmapByteLimit(bytes); }
        ~TLimit() { SetBitmapByteLimit(std::int64_t(4) << 30); }
    };
    {
        // Room for the 30000 bytes of the surface, not for the 40000 of the RGBA picture.
        TLimit limit(35000);
        TBitmap bitmap = Sentinel();
        try {
            LoadPng(Q(Path("alpha.png")), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("not enough memory"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }
    TLimit limit(40000);
    TBitmap bitmap;
    LoadPng(Q(Path("alpha.png")), bitmap);
    EXPECT_EQ(PixelAt(bitmap, 99, 99), ExpectedPngColour(layout, 99, 99));
}

// ---- Saving and dispatch ----------------------------------------------------------------------

TEST_F(ImageFilesTest, FailedSaveRaisesAndKeepsTheOldFile) {
    for (int kind : {ikBmp, ikJpeg, ikPng}) {
        SCOPED_TRACE(kind);
        // A folder that cannot exist: its parent is a regular file (a read-only folder would not
        // stop root).
        WriteBytes(Path("plain"), "x");
        const std::string nowhere = Path("plain") + "/picture";
        try {
            SaveImageFile(Q(nowhere), kind, Noise(8, 8, 1));
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
        }

        // A disk that fills up: the picture small enough to sit in Qt's write buffer until the
        // end, and one large enough to be written at once.
        for (int side : {40, 200}) {
            SCOPED_TRACE(side);
            const std::string path = Path("old.pic");
            const std::string old = "the file that was there";
            WriteBytes(path, old);
            const std::string message =
                SaveUnderSizeLimit([&] { SaveImageFile(Q(path), kind, Noise(side, side, 2)); }, 1024);
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(Entries(), QStringList({"old.pic", "plain"})); // no temporary file left
        }
    }
}

TEST_F(ImageFilesTest, KindChoosesTheFormat) {
    const TBitmap source = Gradient(20, 10);
    struct Case {
        int Kind;
        const char* Magic; // nullptr: nothing is written or read
    } cases[] = {{ikBmp, "BM"}, {ikJpeg, "\xFF\xD8"}, {ikPng, "\x89PNG"},
                 {0, nullptr},  {1, nullptr},         {5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        const std::string path = Path("picture.jpg"); // the name's extension decides nothing
        std::remove(path.c_str());
        SaveImageFile(Q(path), c.Kind, source);
        TBitmap loaded = Sentinel();
        if (c.Magic == nullptr) {
            EXPECT_FALSE(QFile::exists(Q(path)));
            WriteBytes(path, ValidBmp24());
            LoadImageFile(Q(path), c.Kind, loaded);
            EXPECT_TRUE(SamePixels(loaded, Sentinel()));
            continue;
        }
        EXPECT_EQ(ReadBytes(path).substr(0, std::strlen(c.Magic)), c.Magic);
        LoadImageFile(Q(path), c.Kind, loaded);
        EXPECT_EQ(loaded.Width(), 20);
        EXPECT_EQ(loaded.Height(), 10);
        EXPECT_LT(MeanAbsoluteError(loaded, source), 3.0);
    }
}

} // namespace

// ---- Preview ----------------------------------------------------------------------------------

// A picture for the open dialog: fitted into the box (never enlarged), and for a file too large,
// damaged, foreign or missing, nothing at all rather than an error.
TEST_F(ImageFilesTest, PreviewFitsThePictureOrGivesNothing) {
    auto solid = [](int width, int height) {
        TBitmap bitmap(width, height);
        FillBitmap(bitmap, 0x3366CC);
        return bitmap;
    };
    SaveBmp(Q(Path("wide.bmp")), solid(400, 100));
    SaveJpeg(Q(Path("small.jpg")), solid(50, 40));
    ASSERT_TRUE(QImage(300, 300, QImage::Format_RGB32).save(Q(Path("square.png")), "png"));
    QImage clear(40, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(Q(Path("clear.png")), "png"));
    SaveJpeg(Q(Path("tall.jpeg")), solid(90, 1200));
    std::string jpeg = ReadBytes(Path("tall.jpeg"));
    WriteBytes(Path("cut.jpg"), jpeg.substr(0, jpeg.size() / 3)); // the scan cut off
    WriteBytes(Path("damaged.bmp"), "BM this is no picture at all");
    WriteBytes(Path("notes.txt"), "a painter's notes");
    // A header that claims 60000 x 60000 pixels, with no pixels behind it.
    TBmpLayout huge;
    huge.Width = 60000;
    huge.Height = 60000;
    WriteBytes(Path("huge.bmp"), BuildBmp(huge));

    struct Case {
        const char* name;
        QSize size; // empty: no preview
    } cases[] = {
        {"wide.bmp", {200, 50}},  {"small.jpg", {50, 40}}, {"square.png", {200, 200}},
        {"tall.jpeg", {15, 200}}, {"cut.jpg", {}},         {"damaged.bmp", {}},
        {"notes.txt", {}},        {"huge.bmp", {}},        {"missing.bmp", {}},
        {"clear.png", {40, 40}},
    };
    for (const Case& c : cases) {
        const QImage preview = ReadPreview(Q(Path(c.name)), QSize(200, 200));
        EXPECT_EQ(preview.isNull(), c.size.isEmpty()) << c.name;
        if (!c.size.isEmpty()) {
            EXPECT_EQ(preview.size(), c.size) << c.name;
        }
        if (std::string(c.name) == "clear.png") {
            EXPECT_EQ(preview.pixel(20, 20), qRgb(255, 255, 255)) << "transparency over white, as it opens";
            continue;
        }
        if (!preview.isNull() && std::string(c.name) != "square.png") {
            const QRgb middle = preview.pixel(preview.width() / 2, preview.height() / 2);
            EXPECT_GT(qRed(middle), 180) << c.name << ": the picture, not just its size";
            EXPECT_LT(qBlue(middle), 80) << c.name;
        }
    }
}

// A BMP saved over a file that must be written in place (it has a second name): what can fail
// before the first byte is overwritten — here the memory for the rows — fails first, and the file
// keeps every byte it had.
TEST(SaveBmp, MemoryThatRunsOutLeavesAFileWrittenInPlaceWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture.bmp"));
    const QString other = folder.filePath(QStringLiteral("other name.bmp"));
    TBitmap old(300, 200);
    FillBitmap(old, 0x336699);
    SaveBmp(path, old);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    TBitmap picture(600, 500);
    FillBitmap(picture, 0x112233);
    FailAllocationsFrom = 256 * 1024; // the rows are gathered in blocks of about 1 MiB
    EXPECT_THROW(SaveBmp(path, picture), std::bad_alloc);
    FailAllocationsFrom = 0;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << "not a byte of the old picture overwritten";
    file.close();

    SaveBmp(path, picture); // with the memory back, the save goes through
    TBitmap saved;
    LoadBmp(other, saved);
    EXPECT_EQ(saved.Width(), 600);
}
