// Image file coding of a 4000 x 3000 picture, each beside a reference measured in the same run:
// JPEG against the same job through libjpeg-turbo's TurboJPEG API (quality 90, 4:2:0, BGR pixels:
// what our encoder's defaults amount to), BMP against a fresh surface filled by memcpy and against
// memcpy into warm memory.
//
// Like with like: our functions read and write files (a save goes to a temporary file, flushed to
// the disk, then renamed), so the TurboJPEG references do the same: the encode writes its output
// through QSaveFile (whose commit flushes to the disk too), the decode reads the file into memory
// first and allocates a fresh buffer.
#include "ptvImageFiles.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

} // namespace

BENCHMARK_MAIN();
