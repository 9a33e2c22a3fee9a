// UpdateBrush runs at every step of a label drag, so it must keep up. Beside it, in the same run:
// the engine's share of it (tip and colour map alone) and memcpy of the same bytes.
#include "QtBench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ptv;

namespace {

TfrmSettings& Form() {
    return BenchSettings();
}

// Arg 0: the start brush (75 x 75); arg 1: the largest (Size 1000, Roundness 100, Density 100).
void SetBrush(int largest) {
    Form().neTipSize->SetValue(largest ? 1000 : 70);
    Form().neTipRoundness->SetValue(largest ? 100 : 40);
    Form().neTipDensity->SetValue(largest ? 100 : 70);
}

void BM_UpdateBrush(benchmark::State& state) {
    SetBrush(int(state.range(0)));
    for (auto _ : state)
        Form().UpdateBrush();
    state.SetLabel(std::to_string(Form().FTipMask.Width()) + " px");
}
BENCHMARK(BM_UpdateBrush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TipAndColoursOnly(benchmark::State& state) {
    SetBrush(int(state.range(0)));
    TBitmap mask, colours;
    for (auto _ : state) {
        RenderBrushTip(mask, Form().FTip);
        colours.SetSize(mask.Width(), mask.Height());
        RenderTipColors(colours, Form().FTip, Form().FPaint);
    }
}
BENCHMARK(BM_TipAndColoursOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemcpyTipBytes(benchmark::State& state) {
    SetBrush(int(state.range(0)));
    const std::size_t bytes =
        std::size_t(Form().FTipMask.Width()) * Form().FTipMask.Height() * 4; // mask + colours
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyTipBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
