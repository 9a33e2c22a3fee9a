#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace ptv;
using namespace ptv::test;

namespace {

// ---- JPEG files made with libjpeg itself -------------------------------------------------------

// libjpeg's own encoder into memory: setUp chooses the settings (the size is set before it), and
// row(y) gives each row of pixels.
std::string EncodeWithLibjpeg(int width, int height, const std::function<void(jpeg_compress_struct&)>& setUp,
                              const std::function<const std::uint8_t*(int)>& row) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    setUp(info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW pixels = const_cast<JSAMPROW>(row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &pixels, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Encodes rows of `components` bytes a pixel as given; a solid test image, so libjpeg's own
// error handling (which ends the program) never fires.
std::string EncodeJpeg(int width, int height, int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                       bool adobeMarker, const std::vector<std::uint8_t>& pixels) {
    return EncodeWithLibjpeg(
        width, height,
        [&](jpeg_compress_struct& info) {
            info.input_components = components;
            info.in_color_space = input;
            jpeg_set_defaults(&info);
            jpeg_set_colorspace(&info, stored);
            info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
            jpeg_set_quality(&info, 100, TRUE);
        },
        [&](int y) { return pixels.data() + std::size_t(y) * width * components; });
}

// A colour picture encoded as libjpeg's own tools would: baseline in one scan, progressive, or
// sequential with one scan for each component; Huffman-coded as nearly every file is, or
// arithmetic-coded, without or with a restart marker after each row of blocks.
enum class TScans { Baseline, Progressive, OnePerComponent };
enum class TCoding { Huffman, Arithmetic, ArithmeticWithRestarts };

std::string EncodeScans(const TBitmap& picture, TScans scans, TCoding coding = TCoding::Huffman) {
    jpeg_scan_info perComponent[3] = {};
    return EncodeWithLibjpeg(
        picture.Width(), picture.Height(),
        [&](jpeg_compress_struct& info) {
            info.input_components = 3;
            info.in_color_space = JCS_EXT_BGR;
            jpeg_set_defaults(&info);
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
        },
        [&](int y) { return picture.ScanLine(y); });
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

// Damage is judged alike at full size and at each reduced scale a preview decodes at (1/2, 1/4,
// 1/8 of a 256-pixel side), within the pixel bound a preview keeps.
std::vector<TReadBounds> AtEveryScale() {
    return {TReadBounds{}, TReadBounds{1 << 20, QSize(128, 128)}, TReadBounds{1 << 20, QSize(64, 64)},
            TReadBounds{1 << 20, QSize(16, 16)}};
}

// Loads the file at full size and at each reduced scale, each of which must refuse it and leave
// the surface alone with the same message; that message.
std::string RefusedAtEveryScale(const std::string& path) {
    std::string first;
    for (const TReadBounds& bounds : AtEveryScale()) {
        SCOPED_TRACE(bounds.Fit.width());
        TBitmap bitmap = Sentinel();
        try {
            LoadJpeg(Q(path), bitmap, bounds);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            if (first.empty())
                first = e.what();
            EXPECT_EQ(e.what(), first);
        }
        EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    }
    return first;
}

// A picture wanted small is decoded at the smallest of libjpeg's scales that still covers the
// box, each pixel close to the mean of the block it stands for.
TEST_F(ImageFilesTest, JpegReadForABoxDecodesAtTheScaleThatCoversIt) {
    const TBitmap picture = Gradient(401, 203);
    SaveJpeg(Q(Path("photo.jpg")), picture);
    TBitmap full;
    LoadJpeg(Q(Path("photo.jpg")), full);
    struct Case {
        QSize Fit;
        QSize Decoded;
    } cases[] = {
        {{}, {401, 203}},                                   // no box: full size
        {{1000, 1000}, {401, 203}},                         // a box larger than the picture: never enlarged
        {{300, 300}, {401, 203}},                           // 300 x 152 wanted: half size (201) falls short
        {{200, 200}, {201, 102}},                           // 200 x 101 wanted: half size
        {{100, 100}, {101, 51}},    {{50, 50}, {51, 26}},   // an eighth, the least libjpeg decodes
        {{8, 8}, {51, 26}},         {{400, 50}, {101, 51}}, // the height decides: 99 x 50 wanted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fit.width());
        TBitmap reduced;
        LoadJpeg(Q(Path("photo.jpg")), reduced, TReadBounds{0, c.Fit});
        ASSERT_EQ(QSize(reduced.Width(), reduced.Height()), c.Decoded);
        const int divisor = (401 + c.Decoded.width() - 1) / c.Decoded.width();
        double error = 0;
        int count = 0;
        for (int y = 0; y + 1 < reduced.Height(); ++y)
            for (int x = 0; x + 1 < reduced.Width(); ++x)
                for (int channel = 0; channel < 3; ++channel) {
                    int sum = 0;
                    for (int dy = 0; dy < divisor; ++dy)
                        for (int dx = 0; dx < divisor; ++dx)
                            sum += full.ScanLine(y * divisor + dy)[3 * (x * divisor + dx) + channel];
                    error += std::abs(reduced.ScanLine(y)[3 * x + channel] - sum / (divisor * divisor));
                    ++count;
                }
        EXPECT_LT(error / count, 2.0);
    }

    // A bound on pixels is a bound on what is decoded: an eighth of the picture fits where the
    // whole does not, and the surface is left alone when refused.
    TBitmap bitmap = Sentinel();
    EXPECT_THROW(LoadJpeg(Q(Path("photo.jpg")), bitmap, TReadBounds{401 * 203 - 1, {}}), Exception);
    EXPECT_TRUE(SamePixels(bitmap, Sentinel()));
    LoadJpeg(Q(Path("photo.jpg")), bitmap, TReadBounds{51 * 26, {50, 50}});
    EXPECT_EQ(bitmap.Width(), 51);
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
        const std::string message = RefusedAtEveryScale(path);
        EXPECT_NE(message.find(path), std::string::npos) << message;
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

// A picture arithmetic-coded in each layout libjpeg writes, with restart markers too.
struct TLayout {
    const char* Name;
    std::string Bytes;
};
std::vector<TLayout> ArithmeticLayouts(const TBitmap& picture) {
    return {
        {"sequential", EncodeScans(picture, TScans::Baseline, TCoding::Arithmetic)},
        {"restart markers", EncodeScans(picture, TScans::Baseline, TCoding::ArithmeticWithRestarts)},
        {"progressive", EncodeScans(picture, TScans::Progressive, TCoding::Arithmetic)},
        {"one scan a component", EncodeScans(picture, TScans::OnePerComponent, TCoding::Arithmetic)},
    };
}

// Arithmetic-coded files in each layout, with restart markers too: every pixel as libjpeg
// decodes them.
TEST_F(ImageFilesTest, ArithmeticCodedJpegLoadsWithEveryPixel) {
    const TBitmap picture = Noise(256, 256, 7);
    for (const TLayout& c : ArithmeticLayouts(picture)) {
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
    for (const TLayout& source : ArithmeticLayouts(picture)) {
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
            EXPECT_EQ(RefusedAtEveryScale(path),
                      "Cannot open \"" + path + "\": its picture data is damaged.");
        }
    }
}

// The painter reads what is wrong, with the file's name.

} // namespace
