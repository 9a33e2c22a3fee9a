// Writes the seed corpus of the fuzz targets into <folder>/bmp, /jpeg, /png, /ini and /paint: small
// valid files made by the program's writers (and by Qt, libjpeg and libpng for the kinds the program
// does not write) and deliberately broken ones. Usage: ptv_make_corpus <folder>.
#include "ptvImageFiles.h"
#include "ptvPaintFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

using namespace ptv;

namespace {

using Bytes = QByteArray;

// Set once by main before the first Put; the Make functions reach it through Put, which joins
// every seed's path to it.
QString Root;

// Creates the folder on demand and replaces a file left by an earlier run. A file that cannot be
// opened, or a write that takes fewer bytes than given, ends the program with status 1.
void Put(const char* folder, const char* name, const Bytes& bytes) {
    QDir().mkpath(Root + "/" + folder);
    QFile file(Root + "/" + folder + "/" + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", folder, name);
        std::exit(1);
    }
}

Bytes ReadBack(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(1);
    return file.readAll();
}

// Byte i of row y is (i * 29 + y * 71) modulo 256, so byte 8 of row 1 is 303 - 256 = 47. There is
// no randomness: the same size gives the same pixels on every run.
TBitmap Pattern(int width, int height) {
    TBitmap bitmap(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            bitmap.ScanLine(y)[i] = std::uint8_t(i * 29 + y * 71);
    return bitmap;
}

// The program's writers take a file name, not a buffer, so the picture goes through a scratch file
// in the temporary folder that is read back and then removed.
Bytes Written(void (*save)(const QString&, const TBitmap&), const TBitmap& bitmap) {
    const QString path = QDir::tempPath() + "/ptv-corpus-scratch";
    save(path, bitmap);
    Bytes bytes = ReadBack(path);
    QFile::remove(path);
    return bytes;
}

Bytes QtBmp(const QImage& image) {
    Bytes bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Overwrites four bytes in place, low byte first; the array must already reach at + 4. Going
// through an unsigned value keeps the shifts well defined for negative numbers: -5 is stored as FB
// FF FF FF.
void PutLe32(Bytes& bytes, int at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((std::uint32_t(value) >> (8 * i)) & 0xFF);
}

// A JPEG written by libjpeg itself: grey or colour, baseline or progressive, Huffman- or
// arithmetic-coded.
Bytes LibJpeg(int components, bool progressive, bool arithmetic = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on an error, so no call below checks for
    // failure.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer itself; buffer and size are only final after
    // jpeg_finish_compress, and freeing the memory is left to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 13;
    info.image_height = 9;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space to be set already, and resets the coding choices, so the progressive
    // and arithmetic settings must come after it.
    jpeg_set_defaults(&info);
    if (progressive)
        jpeg_simple_progression(&info);
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(13 * components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE(i * 17 + info.next_scanline * 23);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the data, so libjpeg's buffer can be freed right after.
    Bytes bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

void MakeBmp() {
    // Seven pixels take 21 bytes, so each row carries 3 bytes of padding to reach a multiple of
    // four. This file is also the base that the damaged variants below are patched from.
    const Bytes valid = Written(SaveBmp, Pattern(7, 5));
    Put("bmp", "valid-24bit.bmp", valid);
    QImage indexed(9, 4, QImage::Format_Indexed8);
    indexed.setColorCount(4);
    for (int i = 0; i < 4; ++i)
        indexed.setColor(i, qRgb(60 * i, 255 - 60 * i, 30 * i));
    // For an indexed image setPixel takes a palette index, not a colour; the modulo keeps it
    // within the four entries set above.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            indexed.setPixel(x, y, uint((x + y) % 4));
    Put("bmp", "valid-8bit-palette.bmp", QtBmp(indexed));
    QImage mono(11, 3, QImage::Format_Mono);
    // A new QImage has uninitialised pixels, so they are cleared before the single one is set.
    mono.fill(0);
    mono.setPixel(5, 1, 1);
    Put("bmp", "valid-1bit.bmp", QtBmp(mono));
    QImage argb(6, 6, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 200, 30, 128));
    Put("bmp", "valid-32bit.bmp", QtBmp(argb));

    // 16-bit, plain (5-5-5) and in 5-6-5 bit fields, and 32-bit bit fields in another order:
    // the direct reader's paths.
    const auto bitFields = [](int bits, std::uint32_t compression, std::vector<std::uint32_t> masks) {
        const int width = 5, height = 3;
        // Rows are rounded up to whole 32-bit words: 5 pixels of 16 bits are 80 bits, giving 12
        // bytes; at 32 bits they are 160 bits, giving 20.
        const int stride = (width * bits + 31) / 32 * 4;
        // File header, info header, then the masks: pixels start at 54 without masks and at 66
        // with three.
        const int offset = 14 + 40 + 4 * int(masks.size());
        // Starts as zeros, so header fields not written below stay 0.
        Bytes bytes(offset + stride * height, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        PutLe32(bytes, 2, std::int32_t(bytes.size()));
        PutLe32(bytes, 10, offset);
        PutLe32(bytes, 14, 40);
        PutLe32(bytes, 18, width);
        PutLe32(bytes, 22, height);
        // Two 16-bit fields written as one: the plane count 1 in the low half and the depth in the
        // high half. For 16 bits the bytes are 01 00 10 00.
        PutLe32(bytes, 26, 1 | bits << 16);
        PutLe32(bytes, 30, std::int32_t(compression));
        for (std::size_t i = 0; i < masks.size(); ++i)
            PutLe32(bytes, 54 + 4 * int(i), std::int32_t(masks[i]));
        for (int i = offset; i < bytes.size(); ++i)
            bytes[i] = char(i * 37);
        return bytes;
    };
    Put("bmp", "valid-16bit-555.bmp", bitFields(16, 0, {}));
    Put("bmp", "valid-16bit-565-fields.bmp", bitFields(16, 3, {0xF800, 0x07E0, 0x001F}));
    Put("bmp", "valid-32bit-fields.bmp", bitFields(32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00}));

    // Thirty bytes end just after the depth field, so the picture's size is present but the rest
    // of the info header is not.
    Put("bmp", "broken-truncated-header.bmp", valid.left(30));
    Put("bmp", "broken-truncated-pixels.bmp", valid.left(valid.size() - 20));
    // At 24 bits this size would need about 30 GB of pixels, far past the 256 MiB limit the fuzzer
    // sets, while the file itself stays tiny.
    Bytes huge = valid;
    PutLe32(huge, 18, 100000);
    PutLe32(huge, 22, 100000);
    Put("bmp", "broken-huge-size.bmp", huge);
    // A negative height marks rows stored from the top down; the pixel bytes stay as they were, so
    // the picture comes out upside down compared with the valid file.
    Bytes topDown = valid;
    PutLe32(topDown, 22, -5);
    Put("bmp", "top-down.bmp", topDown);
    Bytes zero = valid;
    PutLe32(zero, 18, 0);
    Put("bmp", "broken-zero-width.bmp", zero);
    // Still a positive 32-bit number, but adding just 16 to it overflows a signed one, which tests
    // the arithmetic done on the offset.
    Bytes offset = valid;
    PutLe32(offset, 10, 0x7FFFFFF0);
    Put("bmp", "broken-pixel-offset.bmp", offset);
    Put("bmp", "broken-empty.bmp", Bytes());
}

void MakeJpeg() {
    const Bytes valid = Written(SaveJpeg, Pattern(16, 12));
    Put("jpeg", "valid-colour.jpg", valid);
    Put("jpeg", "valid-grey.jpg", LibJpeg(1, false));
    Put("jpeg", "valid-progressive.jpg", LibJpeg(3, true));
    const Bytes arithmetic = LibJpeg(3, false, true);
    Put("jpeg", "valid-arithmetic.jpg", arithmetic);
    Put("jpeg", "valid-arithmetic-progressive.jpg", LibJpeg(3, true, true));
    // Cut half way through its scan's data, which the arithmetic decoder reads on as zeros.
    const int scan = arithmetic.lastIndexOf("\xFF\xDA");
    // The length field after the marker counts itself, so marker offset + 2 + length is the first
    // byte of coded data. With three components the length is 12 and the data starts at scan + 14.
    const int data =
        scan + 2 + (std::uint8_t(arithmetic[scan + 2]) << 8 | std::uint8_t(arithmetic[scan + 3]));
    Put("jpeg", "broken-arithmetic-truncated.jpg",
        arithmetic.left(data + (arithmetic.size() - 2 - data) / 2));
    // The scan's Se, which a sequential decoder never reads, written as 0 as some writers do.
    Bytes zeroed = valid;
    const int sos = zeroed.indexOf("\xFF\xDA");
    // One past the end of the scan header, so its last three bytes lie at header - 3, header - 2
    // and header - 1.
    const int header = sos + 2 + (std::uint8_t(zeroed[sos + 2]) << 8 | std::uint8_t(zeroed[sos + 3]));
    zeroed[header - 2] = 0; // Ss, Se, Ah/Al end the header
    Put("jpeg", "valid-scan-parameters-zeroed.jpg", zeroed);
    Put("jpeg", "broken-truncated.jpg", valid.left(valid.size() / 2));
    Bytes flipped = valid;
    for (int i = valid.size() / 3; i < valid.size() / 3 + 24; ++i)
        flipped[i] = char(~flipped[i]);
    Put("jpeg", "broken-flipped-bytes.jpg", flipped);
    // Just the two-byte marker that starts a JPEG, with nothing after it.
    Put("jpeg", "broken-header-only.jpg", valid.left(2));
    Put("jpeg", "broken-not-a-jpeg.jpg", Bytes("GIF89a not this"));
}

// libpng's write callback; the pointer it fetches is the Bytes handed to png_set_write_fn, which
// must outlive the write.
void AppendPng(png_structp png, png_bytep data, std::size_t length) {
    static_cast<Bytes*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// A PNG written by libpng itself, 11 x 7 pixels of a pattern: the kinds the program does not write.
// A palette file gets 5 colours (4 at 2 bits), and its tRNS the first 3 alphas when transparent.
Bytes LibPng(int colourType, int depth, bool interlaced, bool transparent) {
    constexpr int Width = 11, Height = 7;
    int channels = 1;
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        channels = 2;
    else if (colourType == PNG_COLOR_TYPE_RGB)
        channels = 3;
    else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA)
        channels = 4;
    // Sample values stay below this. A palette has 5 entries at depth 8 but 4 at depth 2, since it
    // may not hold more colours than the depth can index; other types use the full range, 65536 at
    // depth 16.
    const int levels = colourType == PNG_COLOR_TYPE_PALETTE ? std::min(5, 1 << depth) : 1 << depth;
    // Rows are rounded up to whole bytes: 11 one-bit pixels take 2. They start zeroed, which the
    // |= below relies on.
    std::vector<std::vector<png_byte>> rows(Height,
                                            std::vector<png_byte>((Width * channels * depth + 7) / 8));
    for (int y = 0; y < Height; ++y)
        for (int i = 0; i < Width * channels; ++i) {
            const int value = (i * 7 + y * 3) % levels;
            const int bit = i * depth;
            if (depth == 16) {
                // PNG stores 16-bit samples high byte first.
                rows[y][std::size_t(2 * i)] = png_byte(value >> 8);
                rows[y][std::size_t(2 * i + 1)] = png_byte(value);
            } else {
                // Samples are packed from the high bits down. At depth 2, sample 5 starts at bit
                // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. At depth 8 the shift
                // is 0.
                rows[y][std::size_t(bit / 8)] |= png_byte(value << (8 - depth - bit % 8));
            }
        }
    // These point into rows, which must not be resized until png_write_image is done.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    Bytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendPng, nullptr);
    png_set_IHDR(png, info, Width, Height, depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const png_color palette[5] = {{0, 0, 0}, {255, 0, 0}, {0, 200, 0}, {20, 40, 250}, {255, 255, 255}};
    const png_byte alphas[3] = {0, 128, 255};
    // The palette has to be set before png_write_info, which writes it out, and its length also
    // bounds the transparency entries that follow.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, levels);
    // Index 0 becomes clear, 1 half transparent and 2 opaque; palette entries beyond the table
    // count as opaque.
    if (transparent && colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_tRNS(png, info, alphas, 3, nullptr);
    png_write_info(png, info);
    if (interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The data length of the chunk whose length field is at `at`.
int PngChunkLength(const Bytes& bytes, int at) {
    return int(std::uint8_t(bytes[at])) << 24 | int(std::uint8_t(bytes[at + 1])) << 16 |
           int(std::uint8_t(bytes[at + 2])) << 8 | int(std::uint8_t(bytes[at + 3]));
}

// The offset of a chunk's length field, the first chunk of the type.
int PngChunkAt(const Bytes& bytes, const char* type) {
    // Chunks start after the 8-byte signature, each with a 4-byte length, 4-byte type, the data
    // and a 4-byte CRC. The 13-byte IHDR at 8 thus puts the next chunk at 33.
    for (int at = 8; at + 12 <= bytes.size(); at += 12 + PngChunkLength(bytes, at))
        if (bytes.mid(at + 4, 4) == type)
            return at;
    // Callers use the offset unchecked, so a missing chunk ends the program instead of returning a
    // marker value.
    std::exit(1);
}

void PutBe32(Bytes& bytes, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// The chunk's CRC made right again after its data changed, so that the damage reaches the parts
// behind the CRC check.
void FixPngCrc(Bytes& bytes, int at) {
    // The CRC covers the type and the data but not the length field. For IHDR at 8 that is 17
    // bytes from offset 12, with the result stored at 29.
    const int length = PngChunkLength(bytes, at);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.constData() + at + 4);
    PutBe32(bytes, at + 8 + length, std::uint32_t(crc32(0, data, uInt(4 + length))));
}

// Takes its own copy, so the caller's valid picture is kept. With the CRC corrected, a reader gets
// to judge the size itself instead of stopping at a checksum mismatch.
Bytes WithPngSize(Bytes bytes, std::uint32_t width, std::uint32_t height) {
    const int at = PngChunkAt(bytes, "IHDR");
    PutBe32(bytes, at + 8, width);
    PutBe32(bytes, at + 12, height);
    FixPngCrc(bytes, at);
    return bytes;
}

void MakePng() {
    const Bytes valid = Written(SavePng, Pattern(16, 12));
    Put("png", "valid-rgb.png", valid);
    // The files from here on cover the branches of PngReadPixels: interlaced with and without
    // alpha, alpha row by row, grey and palette expansion, and 16-bit channels scaled down.
    Put("png", "valid-grey-1bit-interlaced.png", LibPng(PNG_COLOR_TYPE_GRAY, 1, true, false));
    Put("png", "valid-grey-4bit.png", LibPng(PNG_COLOR_TYPE_GRAY, 4, false, false));
    Put("png", "valid-grey-alpha-16bit.png", LibPng(PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false));
    Put("png", "valid-palette-trns.png", LibPng(PNG_COLOR_TYPE_PALETTE, 8, false, true));
    Put("png", "valid-palette-2bit-interlaced.png", LibPng(PNG_COLOR_TYPE_PALETTE, 2, true, false));
    Put("png", "valid-rgba-interlaced.png", LibPng(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false));
    Put("png", "valid-rgb-16bit.png", LibPng(PNG_COLOR_TYPE_RGB, 16, false, false));

    const int idat = PngChunkAt(valid, "IDAT");
    const int idatLength = PngChunkLength(valid, idat);
    // Ends after the width. LoadPng sees fewer than 24 bytes and skips its early size check, so
    // the cut is met inside libpng's header read.
    Put("png", "broken-truncated-header.png", valid.left(20));
    Put("png", "broken-truncated-data.png", valid.left(idat + 8 + idatLength / 2));
    Bytes flipped = valid;
    // Inverting guarantees that all four bytes change. The chunk's CRC is left stale in this
    // variant; the next one corrects it so that the damage reaches the decompressor.
    for (int i = idat + 8 + idatLength / 2; i < idat + 8 + idatLength / 2 + 4; ++i)
        flipped[i] = char(~flipped[i]);
    Put("png", "broken-flipped-data.png", flipped);
    FixPngCrc(flipped, idat);
    Put("png", "broken-flipped-data-crc-made-right.png", flipped);
    Put("png", "broken-huge-size.png", WithPngSize(valid, 100000, 100000));
    // The rows would take 60000 * (1 + 180000) bytes, about 10.8 GB, while LoadPng accepts at most
    // 1100 times the file's size: about 1.1 MB for a file of a kilobyte.
    Put("png", "broken-large-size-small-file.png", WithPngSize(valid, 60000, 60000));
    Put("png", "broken-zero-width.png", WithPngSize(valid, 0, 12));
    Put("png", "broken-not-a-png.png", Bytes("GIF89a not this"));
    Put("png", "broken-empty.png", Bytes());
}

void MakeIni() {
    Bytes preset = "[Tip]\nSize=30\nRoundness=100\nSharpness=40\nDensity=100\nFlow=1000\nAngle=0\n"
                   "[Paint]\nUsePaint=1\nPush=0\n";
    // Slot 63 adds 63 * 1024 = 0xFC00, so the step stays inside the green byte and never carries
    // into blue.
    for (int slot = 0; slot < 64; ++slot)
        preset += "Color" + Bytes::number(slot) + "=" + Bytes::number(0xFF0000 + slot * 1024) + "\n";
    preset += "Absorbtion=0\n[Dynamics]\nSticky=0\nDynStamp=1\nAirbrush=0\nFadeOut=1\nFadeOutLength=120.5\n"
              "SatJitter=0\n[Effects]\nBlendMode=4\n";
    Put("ini", "valid-preset.bps", preset);
    // Decimal commas together with CRLF line ends and spaces around the equals sign.
    Put("ini", "decimal-comma.bps",
        "[Tip]\r\nSize = 12,5\r\nAngle=-45,25\r\n[Dynamics]\r\nFadeOutLength=3,0\r\n");
    // A byte order mark before the first section, names in other letter cases, and hex written
    // with $, 0x and 0X.
    Put("ini", "hex-and-bom.bps",
        "\xEF\xBB\xBF[paint]\ncolor0=$FF00FF\nCOLOR1=0x00ff00\nColor2=-1\n[effects]\nblendmode=0X6\n");
    // Values that are text, too large for a double (1e999), not a number, too large for 32 bits,
    // or empty.
    Put("ini", "junk-values.bps",
        "[Tip]\nSize=abc\nFlow=1e999\nAngle=NaN\n[Paint]\nColor0=99999999999\nUsePaint=\n");
    // A key before any section, a line with only an equals sign, section brackets left open, and a
    // key without a value.
    Put("ini", "no-sections.bps", "Size=10\n=\n[\n]\n[Tip\nSize\n;comment\n\n");
    Put("ini", "empty.bps", Bytes());
}

void MakePaint() {
    TPaintColors paint;
    for (int slot = 0; slot < 64; ++slot)
        paint[std::size_t(slot)] = 0x00FF0000u + TColor(slot) * 1024u; // the brush's start paint
    const auto bytes = WritePaint(paint);
    const Bytes valid(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    Put("paint", "valid-start-paint.pnt", valid);
    // Bytes 3, 7 and so on up to 255 get their own offset as value. They are 0 in the start paint,
    // so only this file shows whether a slot's fourth byte survives reading and writing.
    Bytes fourth = valid;
    for (int i = 3; i < fourth.size(); i += 4)
        fourth[i] = char(i);
    Put("paint", "valid-fourth-bytes.pnt", fourth);
    // The 44 extra bytes must be ignored, and the paint must equal that of the valid file.
    Put("paint", "longer-300-bytes.pnt", valid + Bytes(44, '\x7f'));
    // Holds 25 complete slots, none of which may reach the paint; the next file is a single byte
    // short.
    Put("paint", "broken-100-bytes.pnt", valid.left(100));
    Put("paint", "broken-255-bytes.pnt", valid.left(255));
    Put("paint", "broken-empty.pnt", Bytes());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        // Status 2 means wrong usage; a file that cannot be written or read back gives 1.
        return 2;
    }
    // Must come before the Make functions, since Put builds its paths from it. The argument
    // arrives in the system's local encoding.
    Root = QString::fromLocal8Bit(argv[1]);
    MakeBmp();
    MakeJpeg();
    MakePng();
    MakeIni();
    MakePaint();
    return 0;
}
