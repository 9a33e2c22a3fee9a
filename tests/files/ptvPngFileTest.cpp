#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

using namespace ptv;
using namespace ptv::test;

namespace {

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

} // namespace
