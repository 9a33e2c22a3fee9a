// Writes the seed corpus of the fuzz targets into <folder>/bmp, /jpeg, /ini and /paint: small valid files
// made by the program's writers (and by Qt and libjpeg for the kinds the program does not write)
// and deliberately broken ones. Usage: ptv_make_corpus <folder>.
#include "ptvImageFiles.h"
#include "ptvPaintFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

using namespace ptv;

namespace {

using Bytes = QByteArray;

QString Root;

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

TBitmap Pattern(int width, int height) {
    TBitmap bitmap(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            bitmap.ScanLine(y)[i] = std::uint8_t(i * 29 + y * 71);
    return bitmap;
}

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

void PutLe32(Bytes& bytes, int at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((std::uint32_t(value) >> (8 * i)) & 0xFF);
}

// A JPEG written by libjpeg itself: grey or colour, baseline or progressive.
Bytes LibJpeg(int components, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 13;
    info.image_height = 9;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(13 * components));
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE(i * 17 + info.next_scanline * 23);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

void MakeBmp() {
    const Bytes valid = Written(SaveBmp, Pattern(7, 5));
    Put("bmp", "valid-24bit.bmp", valid);
    QImage indexed(9, 4, QImage::Format_Indexed8);
    indexed.setColorCount(4);
    for (int i = 0; i < 4; ++i)
        indexed.setColor(i, qRgb(60 * i, 255 - 60 * i, 30 * i));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            indexed.setPixel(x, y, uint((x + y) % 4));
    Put("bmp", "valid-8bit-palette.bmp", QtBmp(indexed));
    QImage mono(11, 3, QImage::Format_Mono);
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
        const int stride = (width * bits + 31) / 32 * 4;
        const int offset = 14 + 40 + 4 * int(masks.size());
        Bytes bytes(offset + stride * height, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        PutLe32(bytes, 2, std::int32_t(bytes.size()));
        PutLe32(bytes, 10, offset);
        PutLe32(bytes, 14, 40);
        PutLe32(bytes, 18, width);
        PutLe32(bytes, 22, height);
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

    Put("bmp", "broken-truncated-header.bmp", valid.left(30));
    Put("bmp", "broken-truncated-pixels.bmp", valid.left(valid.size() - 20));
    Bytes huge = valid;
    PutLe32(huge, 18, 100000);
    PutLe32(huge, 22, 100000);
    Put("bmp", "broken-huge-size.bmp", huge);
    Bytes topDown = valid;
    PutLe32(topDown, 22, -5);
    Put("bmp", "top-down.bmp", topDown);
    Bytes zero = valid;
    PutLe32(zero, 18, 0);
    Put("bmp", "broken-zero-width.bmp", zero);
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
    Put("jpeg", "broken-truncated.jpg", valid.left(valid.size() / 2));
    Bytes flipped = valid;
    for (int i = valid.size() / 3; i < valid.size() / 3 + 24; ++i)
        flipped[i] = char(~flipped[i]);
    Put("jpeg", "broken-flipped-bytes.jpg", flipped);
    Put("jpeg", "broken-header-only.jpg", valid.left(2));
    Put("jpeg", "broken-not-a-jpeg.jpg", Bytes("GIF89a not this"));
}

void MakeIni() {
    Bytes preset = "[Tip]\nSize=30\nRoundness=100\nSharpness=40\nDensity=100\nFlow=1000\nAngle=0\n"
                   "[Paint]\nUsePaint=1\nPush=0\n";
    for (int slot = 0; slot < 64; ++slot)
        preset += "Color" + Bytes::number(slot) + "=" + Bytes::number(0xFF0000 + slot * 1024) + "\n";
    preset += "Absorbtion=0\n[Dynamics]\nSticky=0\nDynStamp=1\nAirbrush=0\nFadeOut=1\nFadeOutLength=120.5\n"
              "SatJitter=0\n[Effects]\nBlendMode=4\n";
    Put("ini", "valid-preset.bps", preset);
    Put("ini", "decimal-comma.bps",
        "[Tip]\r\nSize = 12,5\r\nAngle=-45,25\r\n[Dynamics]\r\nFadeOutLength=3,0\r\n");
    Put("ini", "hex-and-bom.bps",
        "\xEF\xBB\xBF[paint]\ncolor0=$FF00FF\nCOLOR1=0x00ff00\nColor2=-1\n[effects]\nblendmode=0X6\n");
    Put("ini", "junk-values.bps",
        "[Tip]\nSize=abc\nFlow=1e999\nAngle=NaN\n[Paint]\nColor0=99999999999\nUsePaint=\n");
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
    Bytes fourth = valid;
    for (int i = 3; i < fourth.size(); i += 4)
        fourth[i] = char(i);
    Put("paint", "valid-fourth-bytes.pnt", fourth);
    Put("paint", "longer-300-bytes.pnt", valid + Bytes(44, '\x7f'));
    Put("paint", "broken-100-bytes.pnt", valid.left(100));
    Put("paint", "broken-255-bytes.pnt", valid.left(255));
    Put("paint", "broken-empty.pnt", Bytes());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    Root = QString::fromLocal8Bit(argv[1]);
    MakeBmp();
    MakeJpeg();
    MakeIni();
    MakePaint();
    return 0;
}
