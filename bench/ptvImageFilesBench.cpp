// Image file coding of a 4000 x 3000 picture, each beside a reference measured in the same run:
// JPEG against the same job through libjpeg-turbo's TurboJPEG API (quality 90, 4:2:0, BGR pixels:
// what our encoder's defaults amount to), BMP against a fresh surface filled by memcpy and against
// memcpy into warm memory, PNG against libpng's own simplified decoder and against plain libpng
// encodes at the other zlib levels, row filters and strategies that were weighed for our writer.
//
// Like with like: our functions read and write files (a save goes to a temporary file, flushed to
// the disk, then renamed), so the TurboJPEG references do the same: the encode writes its output
// through QSaveFile (whose commit flushes to the disk too), the decode reads the file into memory
// first and allocates a fresh buffer.
#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvImageFiles.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

using namespace ptv;

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

// Smooth gradients with a little fine texture, so the JPEG has the size of a photograph's
// (about 1 to 2 bits a pixel) rather than of a flat colour.
const TBitmap& Picture() {
    static const TBitmap picture = [] {
        TBitmap bitmap(Width, Height);
        std::uint32_t seed = 12345;
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < Width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28) - 8;
                row[3 * x] = std::uint8_t(std::clamp(x * 255 / Width + grain, 0, 255));
                row[3 * x + 1] = std::uint8_t(std::clamp(y * 255 / Height + grain, 0, 255));
                row[3 * x + 2] = std::uint8_t(std::clamp((x + y) * 255 / (Width + Height) + grain, 0, 255));
            }
        }
        return bitmap;
    }();
    return picture;
}

const QTemporaryDir& Folder() {
    static const QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    return folder;
}

QString FilePath(const char* name) {
    return Folder().path() + "/" + name;
}

void SetPixelBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 3);
}

// ---- JPEG -------------------------------------------------------------------------------------

void BM_SaveJpeg(benchmark::State& state) {
    const TBitmap& picture = Picture();
    const QString path = FilePath("ours.jpg");
    for (auto _ : state)
        SaveJpeg(path, picture);
    SetPixelBytes(state);
    state.counters["file_bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);

void BM_SaveJpegTurbo(benchmark::State& state) {
    const TBitmap& picture = Picture();
    const QString path = FilePath("turbo.jpg");
    tjhandle handle = tjInitCompress();
    for (auto _ : state) {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle, picture.ScanLine(0), Width, int(picture.BytesPerLine()), Height, TJPF_BGR,
                        &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        QSaveFile file(path);
        const bool written = file.open(QIODevice::WriteOnly) &&
                             file.write(reinterpret_cast<const char*>(jpeg), qint64(size)) == qint64(size) &&
                             file.flush() && file.commit();
        tjFree(jpeg);
        if (!written) {
            state.SkipWithError("write failed");
            break;
        }
    }
    tjDestroy(handle);
    SetPixelBytes(state);
    state.counters["file_bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_SaveJpegTurbo)->Unit(benchmark::kMillisecond);

// Both decoders read the same file, written once by our encoder.
const QString& JpegFile() {
    static const QString path = [] {
        const QString name = FilePath("source.jpg");
        SaveJpeg(name, Picture());
        return name;
    }();
    return path;
}

void BM_LoadJpeg(benchmark::State& state) {
    const QString& path = JpegFile();
    for (auto _ : state) {
        TBitmap bitmap;
        LoadJpeg(path, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetPixelBytes(state);
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_LoadJpegTurbo(benchmark::State& state) {
    const QString& path = JpegFile();
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("open failed");
            break;
        }
        const QByteArray jpeg = file.readAll();
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
        int width = 0, height = 0, subsampling = 0, colourSpace = 0;
        if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(jpeg.size()), &width, &height,
                                &subsampling, &colourSpace) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        const int pitch = (3 * width + 3) & ~3;
        std::vector<unsigned char> pixels(std::size_t(pitch) * std::size_t(height));
        if (tjDecompress2(handle, data, static_cast<unsigned long>(jpeg.size()), pixels.data(), width, pitch,
                          height, TJPF_BGR, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
    SetPixelBytes(state);
}
BENCHMARK(BM_LoadJpegTurbo)->Unit(benchmark::kMillisecond);

// ---- BMP --------------------------------------------------------------------------------------

void BM_SaveBmp(benchmark::State& state) {
    const TBitmap& picture = Picture();
    const QString path = FilePath("ours.bmp");
    for (auto _ : state)
        SaveBmp(path, picture);
    SetPixelBytes(state);
}
BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond);

void BM_LoadBmp(benchmark::State& state) {
    const QString path = FilePath("source.bmp");
    SaveBmp(path, Picture());
    for (auto _ : state) {
        TBitmap bitmap;
        LoadBmp(path, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetPixelBytes(state);
}
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond);

// What loading a bitmap cannot avoid: a fresh surface of the picture's size (its first touch costs
// page faults) with the pixels copied into it from memory.
void BM_FreshSurfaceCopy(benchmark::State& state) {
    const TBitmap& picture = Picture();
    const std::size_t bytes = std::size_t(picture.BytesPerLine()) * Height;
    for (auto _ : state) {
        TBitmap bitmap(Width, Height);
        std::memcpy(bitmap.ScanLine(0), picture.ScanLine(0), bytes);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetPixelBytes(state);
}
BENCHMARK(BM_FreshSurfaceCopy)->Unit(benchmark::kMillisecond);

// The floor for both BMP figures: the same pixels copied once into warm memory.
void BM_MemcpyPixels(benchmark::State& state) {
    const TBitmap& picture = Picture();
    const std::size_t bytes = std::size_t(picture.BytesPerLine()) * Height;
    std::vector<std::uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), picture.ScanLine(0), bytes);
        benchmark::ClobberMemory();
    }
    SetPixelBytes(state);
}
BENCHMARK(BM_MemcpyPixels)->Unit(benchmark::kMillisecond);

// ---- PNG --------------------------------------------------------------------------------------

// A painting as the program makes them, which is what PNG files of ours will mostly hold: a white
// canvas with a sky and a ground wash, and three hundred strokes of the program's own fibre brush
// at several sizes, paints and blend modes. Noise or a flat colour would give a file size and
// coding time of nothing like it.
const TBitmap& Painting() {
    static const TBitmap picture = [] {
        TBitmap canvas(Width, Height);
        const int skyEnd = Height * 2 / 5, groundStart = Height * 3 / 4;
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* row = canvas.ScanLine(y);
            for (int x = 0; x < Width; ++x) {
                int b = 255, g = 255, r = 255;
                if (y < skyEnd) { // pale blue at the top, fading to white
                    const int t = 255 * y / skyEnd;
                    b = 235 + 20 * t / 255;
                    g = 195 + 60 * t / 255 - x / 200;
                    r = 160 + 95 * t / 255 - x / 100;
                } else if (y >= groundStart) { // a warm brown wash toward the bottom
                    const int t = 255 * (y - groundStart) / (Height - groundStart);
                    b = 255 - 150 * t / 255;
                    g = 255 - 110 * t / 255;
                    r = 255 - 80 * t / 255 + x / 400;
                }
                row[3 * x] = std::uint8_t(std::clamp(b, 0, 255));
                row[3 * x + 1] = std::uint8_t(std::clamp(g, 0, 255));
                row[3 * x + 2] = std::uint8_t(std::clamp(r, 0, 255));
            }
        }
        struct TTip {
            TBitmap Mask, Colours;
        };
        RandSeed(7);
        std::mt19937 random(7);
        const auto uniform = [&](double low, double high) {
            return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random);
        };
        std::vector<TTip> tips(16);
        for (std::size_t i = 0; i < tips.size(); ++i) {
            TBrushTipParams params;
            params.Size = 16 + 10 * double(i);
            params.Roundness = uniform(0.3, 1);
            params.Angle = uniform(-1.5, 1.5);
            // A band of paint between two colours, as the paint editor makes them.
            const double from[3] = {uniform(0, 255), uniform(0, 255), uniform(0, 255)};
            const double to[3] = {uniform(0, 255), uniform(0, 255), uniform(0, 255)};
            TPaintColors paint;
            for (int k = 0; k < 64; ++k) {
                TColor colour = 0;
                for (int c = 0; c < 3; ++c)
                    colour |= TColor(from[c] + (to[c] - from[c]) * k / 63) << (8 * c);
                paint[std::size_t(k)] = colour;
            }
            RenderBrushTip(tips[i].Mask, params);
            tips[i].Colours.SetSize(tips[i].Mask.Width(), tips[i].Mask.Height());
            RenderTipColors(tips[i].Colours, params, paint);
        }
        // Strokes wander from a random start, turning a little at each step; dabs 3 pixels apart.
        for (int stroke = 0; stroke < 300; ++stroke) {
            TTip& tip = tips[random() % tips.size()];
            const int mode = stroke % 10 == 0 ? bmMultiply : stroke % 10 == 1 ? bmScreen : bmNormal;
            const int strength = int(uniform(0.3, 0.9) * 65536);
            double x = uniform(0, Width), y = uniform(0, Height), heading = uniform(0, 6.283);
            const int dabs = int(uniform(60, 300));
            const int half = tip.Mask.Width() / 2;
            for (int dab = 0; dab < dabs; ++dab) {
                StampDab(canvas, int(x) - half, int(y) - half, tip.Colours, 0, 0, tip.Mask, strength, mode);
                heading += uniform(-0.08, 0.08);
                x += 3 * std::cos(heading);
                y += 3 * std::sin(heading);
            }
        }
        return canvas;
    }();
    return picture;
}

void SetPaintingBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 3);
}

void BM_SavePng(benchmark::State& state) {
    const TBitmap& picture = Painting();
    const QString path = FilePath("ours.png");
    for (auto _ : state)
        SavePng(path, picture);
    SetPaintingBytes(state);
    state.counters["file_bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

void AppendPng(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The same picture through plain libpng into memory, at a zlib level, a row filter and a zlib
// strategy: the alternatives our writer's settings were chosen from. No file is written, so these
// are a little faster than the same settings through SavePng. Errors end the program (libpng's
// default), which this fixed picture never meets.
void BM_EncodePngLibpng(benchmark::State& state) {
    const TBitmap& picture = Painting();
    const int level = int(state.range(0));
    const int filter = int(state.range(1));
    const int strategy = int(state.range(2));
    std::vector<unsigned char> out;
    out.reserve(std::size_t(64) << 20);
    for (auto _ : state) {
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, AppendPng, nullptr);
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
        png_set_compression_strategy(png, strategy);
        png_write_info(png, info);
        png_set_bgr(png);
        for (int y = 0; y < Height; ++y)
            png_write_row(png, picture.ScanLine(y));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    SetPaintingBytes(state);
    state.counters["file_bytes"] = double(out.size());
}
BENCHMARK(BM_EncodePngLibpng)
    ->ArgsProduct({{1, 3, 6, 9},
                   {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS},
                   {Z_FILTERED}})
    ->ArgsProduct({{1, 6}, {PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS}, {Z_RLE}})
    ->ArgNames({"level", "filter", "strategy"})
    ->Unit(benchmark::kMillisecond);

// Both decoders read the same file, written once by our writer.
const QString& PngFile() {
    static const QString path = [] {
        const QString name = FilePath("source.png");
        SavePng(name, Painting());
        return name;
    }();
    return path;
}

void BM_LoadPng(benchmark::State& state) {
    const QString& path = PngFile();
    for (auto _ : state) {
        TBitmap bitmap;
        LoadPng(path, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetPaintingBytes(state);
}
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);

// libpng's simplified API: the file read into memory, decoded into a fresh BGR buffer of rows
// padded as ours are; no surface.
void BM_LoadPngLibpng(benchmark::State& state) {
    const QString& path = PngFile();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("open failed");
            break;
        }
        const QByteArray bytes = file.readAll();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.constData(), std::size_t(bytes.size()))) {
            state.SkipWithError(image.message);
            break;
        }
        image.format = PNG_FORMAT_BGR;
        const int stride = (3 * int(image.width) + 3) & ~3;
        std::vector<png_byte> pixels(std::size_t(stride) * image.height);
        if (!png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr)) {
            state.SkipWithError(image.message);
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    SetPaintingBytes(state);
}
BENCHMARK(BM_LoadPngLibpng)->Unit(benchmark::kMillisecond);

// ---- Preview ----------------------------------------------------------------------------------
//
// The Open dialog's thumbnail (200 x 200) of a 12-megapixel file, read by the program's own
// readers, beside the full load of the same file above and beside Qt's image reader asked for
// the same size, which the dialog used before. A JPEG decodes at an eighth of its size; a BMP and
// a PNG are read whole and reduced.

constexpr int PreviewSide = 200;

void BM_PreviewJpeg(benchmark::State& state) {
    const QString& path = JpegFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPreview(path, QSize(PreviewSide, PreviewSide)).constBits());
}
BENCHMARK(BM_PreviewJpeg)->Unit(benchmark::kMillisecond);

void BM_PreviewJpegQtReader(benchmark::State& state) {
    const QString& path = JpegFile();
    for (auto _ : state) {
        QImageReader reader(path);
        reader.setScaledSize(QSize(Width, Height).scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("Qt's reader read nothing");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PreviewJpegQtReader)->Unit(benchmark::kMillisecond);

void BM_PreviewBmp(benchmark::State& state) {
    const QString path = FilePath("preview.bmp");
    SaveBmp(path, Picture());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPreview(path, QSize(PreviewSide, PreviewSide)).constBits());
}
BENCHMARK(BM_PreviewBmp)->Unit(benchmark::kMillisecond);

void BM_PreviewPng(benchmark::State& state) {
    const QString& path = PngFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPreview(path, QSize(PreviewSide, PreviewSide)).constBits());
}
BENCHMARK(BM_PreviewPng)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
