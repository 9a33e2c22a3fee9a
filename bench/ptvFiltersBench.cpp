// The four filters on a 4000 × 3000 canvas of random pixels (the worst case for sharpen, whose
// exact halves are settled one by one), each beside references measured in the same run: memcpy of
// the canvas, and, where the build found OpenCV, the same operation there on one thread.
#include "ptvFilters.h"
#include "ptvParallel.h"
#include "ptvResample.h"
#include "ptvTransforms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#ifdef PTV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace ptv;

namespace {

constexpr int Width = 4000, Height = 3000;

const TBitmap& Original() {
    static const TBitmap canvas = [] {
        TBitmap bitmap(Width, Height, pf24bit);
        std::mt19937 random(1);
        for (int y = 0; y < Height; ++y)
            for (int i = 0; i < 3 * Width; ++i)
                bitmap.ScanLine(y)[i] = std::uint8_t(random());
        return bitmap;
    }();
    return canvas;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * std::int64_t(3) * Width * Height);
}

void BM_MemcpyCanvas(benchmark::State& state) {
    const TBitmap& source = Original();
    std::vector<std::uint8_t> target(std::size_t(source.BytesPerLine()) * Height);
    for (auto _ : state) {
        std::memcpy(target.data(), source.ScanLine(0), target.size());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_MemcpyCanvas)->Unit(benchmark::kMillisecond);

// Invert and grayscale give the same work whatever the pixels, so they run on in place.
template <void (*Filter)(TBitmap&)>
void BM_InPlace(benchmark::State& state) {
    TBitmap canvas;
    canvas.Assign(Original());
    for (auto _ : state) {
        Filter(canvas);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_InPlace<InvertImage>)->Name("BM_InvertImage")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlace<GrayscaleImage>)->Name("BM_GrayscaleImage")->Unit(benchmark::kMillisecond);

// The turns and flips of the whole canvas, held to BM_MemcpyCanvas: a quarter turn makes a new
// canvas, the others work in place.
void BM_RotateClockwise(benchmark::State& state) {
    TBitmap turned;
    for (auto _ : state) {
        RotateClockwise(Original(), turned);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_RotateClockwise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlace<Rotate180>)->Name("BM_Rotate180")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlace<FlipHorizontally>)->Name("BM_FlipHorizontally")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlace<FlipVertically>)->Name("BM_FlipVertically")->Unit(benchmark::kMillisecond);

// Sharpen and soften change what they meet next time, so the canvas is put back, untimed, before
// every pass. Path 0 is the plain one, 1 AVX2, 2 AVX-512 (sharpen only; soften uses AVX2 there).
void BM_NeighbourhoodFilter(benchmark::State& state) {
    const auto path = TFilterPath(state.range(1));
    const std::vector<TFilterPath> available = AvailableFilterPaths();
    if (std::find(available.begin(), available.end(), path) == available.end()) {
        state.SkipWithError("this processor lacks the instructions of this path");
        return;
    }
    TBitmap canvas;
    for (auto _ : state) {
        state.PauseTiming();
        canvas.Assign(Original());
        state.ResumeTiming();
        NeighbourhoodFilter(canvas, std::uint8_t(state.range(0)), path);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_NeighbourhoodFilter)
    ->ArgNames({"mode", "path"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// Scale image: box reductions of the canvas, /2 to 2000 x 1500 and /4 to 1000 x 750 (whole
// factors: the exact block averages) and /3 to 1333 x 1000 (4000 is no whole multiple of 1333: the
// general path), and a 2000 x 1500 picture (the canvas's top left) enlarged to the canvas's size
// with the cubic and the Lanczos kernels. Each on one thread and on two, beside OpenCV's resize
// with the same number of threads where the build found it. Time is wall time; each of ours makes
// a new target, whose fresh pages the system zeroes, where OpenCV's resize reuses its output.
const TBitmap& HalfCanvas() {
    static const TBitmap half = [] {
        TBitmap bitmap(Width / 2, Height / 2, pf24bit);
        for (int y = 0; y < Height / 2; ++y)
            std::memcpy(bitmap.ScanLine(y), Original().ScanLine(y), std::size_t(3 * (Width / 2)));
        return bitmap;
    }();
    return half;
}

void BM_ScaleBox(benchmark::State& state) {
    const int factor = int(state.range(0));
    SetParallelThreads(int(state.range(1)));
    TBitmap scaled;
    for (auto _ : state) {
        ScaleBitmap(Original(), scaled, Width / factor, Height / factor, rfBox);
        benchmark::ClobberMemory();
    }
    SetParallelThreads(0);
    SetBytes(state);
}
BENCHMARK(BM_ScaleBox)
    ->ArgsProduct({{2, 3, 4}, {1, 2}})
    ->ArgNames({"factor", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// filter 1: bicubic, 2: Lanczos-3.
void BM_ScaleUp(benchmark::State& state) {
    const auto filter = TResampleFilter(state.range(0));
    SetParallelThreads(int(state.range(1)));
    TBitmap scaled;
    for (auto _ : state) {
        ScaleBitmap(HalfCanvas(), scaled, Width, Height, filter);
        benchmark::ClobberMemory();
    }
    SetParallelThreads(0);
    SetBytes(state);
}
BENCHMARK(BM_ScaleUp)
    ->ArgsProduct({{rfBicubic, rfLanczos3}, {1, 2}})
    ->ArgNames({"filter", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef PTV_HAVE_OPENCV

cv::Mat OpenCvCanvas() {
    cv::setNumThreads(1);
    const TBitmap& source = Original();
    cv::Mat image(Height, Width, CV_8UC3);
    for (int y = 0; y < Height; ++y)
        std::memcpy(image.ptr(y), source.ScanLine(y), std::size_t(3 * Width));
    return image;
}

void BM_OpenCvBitwiseNot(benchmark::State& state) {
    cv::Mat image = OpenCvCanvas();
    for (auto _ : state) {
        cv::bitwise_not(image, image);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_OpenCvBitwiseNot)->Unit(benchmark::kMillisecond);

void BM_OpenCvGreyAndBack(benchmark::State& state) {
    cv::Mat image = OpenCvCanvas(), grey;
    for (auto _ : state) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_OpenCvGreyAndBack)->Unit(benchmark::kMillisecond);

void BM_OpenCvFilter2D(benchmark::State& state) {
    const cv::Mat image = OpenCvCanvas();
    cv::Mat out(image.size(), image.type());
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -0.3f, 0, -0.3f, 2.2f, -0.3f, 0, -0.3f, 0);
    for (auto _ : state) {
        cv::filter2D(image, out, -1, kernel);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_OpenCvFilter2D)->Unit(benchmark::kMillisecond);

void BM_OpenCvMedianBlur3(benchmark::State& state) {
    const cv::Mat image = OpenCvCanvas();
    cv::Mat out(image.size(), image.type());
    for (auto _ : state) {
        cv::medianBlur(image, out, 3);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_OpenCvMedianBlur3)->Unit(benchmark::kMillisecond);

cv::Mat OpenCvImage(const TBitmap& bitmap) {
    cv::Mat image(bitmap.Height(), bitmap.Width(), CV_8UC3);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.ptr(y), bitmap.ScanLine(y), std::size_t(3 * bitmap.Width()));
    return image;
}

// INTER_AREA to a whole fraction averages each block, as BM_ScaleBox does: the two results are held
// to each other, within one for the rounding of halves, before the timing.
void BM_OpenCvResizeArea(benchmark::State& state) {
    const int factor = int(state.range(0));
    const cv::Mat image = OpenCvImage(Original());
    const cv::Size size(Width / factor, Height / factor);
    cv::setNumThreads(int(state.range(1)));
    cv::Mat out;
    cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
    TBitmap ours;
    ScaleBitmap(Original(), ours, size.width, size.height, rfBox);
    for (int y = 0; y < size.height; ++y)
        for (int i = 0; i < 3 * size.width; ++i)
            if (std::abs(int(out.ptr(y)[i]) - int(ours.ScanLine(y)[i])) > 1) {
                state.SkipWithError("INTER_AREA and the box differ by more than one");
                cv::setNumThreads(1);
                return;
            }
    for (auto _ : state) {
        cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
    SetBytes(state);
}
BENCHMARK(BM_OpenCvResizeArea)
    ->ArgsProduct({{2, 3, 4}, {1, 2}})
    ->ArgNames({"factor", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// interpolation 2: INTER_CUBIC, 4: INTER_LANCZOS4.
void BM_OpenCvResizeUp(benchmark::State& state) {
    const cv::Mat image = OpenCvImage(HalfCanvas());
    cv::setNumThreads(int(state.range(1)));
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(image, out, cv::Size(Width, Height), 0, 0, int(state.range(0)));
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
    SetBytes(state);
}
BENCHMARK(BM_OpenCvResizeUp)
    ->ArgsProduct({{cv::INTER_CUBIC, cv::INTER_LANCZOS4}, {1, 2}})
    ->ArgNames({"interpolation", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
