// The layer modes: one 4000-pixel row of a layer onto a straight-alpha row and onto the opaque
// background, beside a copy of the same bytes.
#include "ptvLayerModes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace ptv;

namespace {

constexpr int Width = 4000;

struct TRows {
    std::vector<TRgba> Src, Backdrop, Out;
    std::vector<std::uint8_t> Bgr;
    TRows() : Src(Width), Backdrop(Width), Out(Width), Bgr(3 * Width) {
        std::mt19937 random(1);
        for (int i = 0; i < Width; ++i) {
            Src[i] = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                      std::uint8_t(random())};
            Backdrop[i] = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                           std::uint8_t(random())};
        }
        for (auto& b : Bgr)
            b = std::uint8_t(random());
    }
};

void BM_LayerRow(benchmark::State& state) {
    TRows rows;
    const int mode = int(state.range(0));
    for (auto _ : state) {
        rows.Out = rows.Backdrop;
        CompositeLayerRow(rows.Out.data(), rows.Src.data(), Width, 200, mode, false);
        benchmark::DoNotOptimize(rows.Out.data());
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_LayerRow)
    ->ArgName("mode")
    ->Arg(lmNormal)
    ->Arg(lmMultiply)
    ->Arg(lmSoftLight)
    ->Arg(lmHue)
    ->Arg(lmErase);

void BM_LayerRowOnOpaque(benchmark::State& state) {
    TRows rows;
    const int mode = int(state.range(0));
    for (auto _ : state) {
        CompositeLayerRowOnOpaque(rows.Out.data(), rows.Bgr.data(), rows.Src.data(), Width, 200, mode, false);
        benchmark::DoNotOptimize(rows.Out.data());
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_LayerRowOnOpaque)->ArgName("mode")->Arg(lmNormal)->Arg(lmMultiply)->Arg(lmSoftLight)->Arg(lmHue);

// The reference: a copy of the layer row's bytes onto the backdrop row.
void BM_MemcpyLayerRow(benchmark::State& state) {
    TRows rows;
    for (auto _ : state) {
        std::memcpy(rows.Out.data(), rows.Src.data(), Width * sizeof(TRgba));
        benchmark::DoNotOptimize(rows.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Width);
}
BENCHMARK(BM_MemcpyLayerRow);

} // namespace

BENCHMARK_MAIN();
