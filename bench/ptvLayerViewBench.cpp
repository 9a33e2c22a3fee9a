// The view of a picture of many layers beside its references in the same run: a dab's update
// with 30 layers beside the same with 2; choosing another active layer, and hiding the one below
// it, beside compositing the whole picture's 30 layers once; the memory 30 strokes on 30 layers
// take, caches and history included.
#include "LayeredPictures.h"
#include "QtBench.h"
#include "uDoc.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

using namespace ptv;

namespace {

// A white 4000 x 3000 canvas in a 1400 x 900 view at the zoom given, with that many glazes, the
// middle one active (the lowest of two).
std::unique_ptr<TfrmDoc> GlazedDoc(int layers, double zoom) {
    BenchSettings();
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(4000, 3000);
    FillBitmap(doc->FImage, 0xFFFFFF);
    doc->CanvasChanged();
    doc->pb->resize(1400, 900);
    doc->SetZoom(zoom);
    bench::AddGlazes(doc->FPicture, layers, (layers + 1) / 2);
    doc->FDocView->LayersChanged();
    doc->ViewImage();
    return doc;
}

// A dab's square on the active layer, as a stroke writes it (not timed), then what the view does
// with it: the composite of the square, its conversion, the view pixels that show it.
void BM_LayerDabUpdate(benchmark::State& state) {
    const int layers = int(state.range(0)), size = int(state.range(1));
    auto doc = GlazedDoc(layers, 1);
    TLayerNode& active = *doc->FPicture.Layers().ActiveNode();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Around the middle of the canvas, which the view shows.
        const int left = 2000 - size / 2 + (i * 37) % 300 - 150, top = 1500 - size / 2 + (i * 53) % 200 - 100;
        const std::uint8_t shade = std::uint8_t(i++ * 11);
        for (int y = top; y < top + size; ++y)
            for (int x = left; x < left + size; ++x)
                active.Pixels->SetPixel(x, y, {shade, 60, 200, 220});
        state.ResumeTiming();
        doc->FDocView->MarkLayerChanged(active.Id, left, top, size, size);
        doc->FDocView->RefreshViewPart(QRect(left, top, size, size));
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
    state.SetLabel(std::to_string(layers) + " glazes, painted on the " + std::to_string((layers + 1) / 2) +
                   (layers > 2 ? "th" : "st"));
}
BENCHMARK(BM_LayerDabUpdate)
    ->ArgsProduct({{2, 30}, {75, 1000}})
    ->ArgNames({"layers", "size"})
    ->Unit(benchmark::kMicrosecond);

// The same dab where the view was just drawn anew (the active layer chosen again, not timed):
// the first dab there also finds the steps of the kept tiles above it.
void BM_FirstLayerDabUpdate(benchmark::State& state) {
    const int layers = int(state.range(0)), size = int(state.range(1));
    auto doc = GlazedDoc(layers, 1);
    TLayerNode& active = *doc->FPicture.Layers().ActiveNode();
    const int left = 2000 - size / 2, top = 1500 - size / 2;
    for (auto _ : state) {
        state.PauseTiming();
        doc->FDocView->LayersChanged();
        doc->ViewImage();
        for (int y = top; y < top + size; ++y)
            for (int x = left; x < left + size; ++x)
                active.Pixels->SetPixel(x, y, {90, 60, 200, 220});
        state.ResumeTiming();
        doc->FDocView->MarkLayerChanged(active.Id, left, top, size, size);
        doc->FDocView->RefreshViewPart(QRect(left, top, size, size));
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
}
BENCHMARK(BM_FirstLayerDabUpdate)
    ->ArgsProduct({{2, 30}, {75, 1000}})
    ->ArgNames({"layers", "size"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// The reference: the stack's own composite of the whole picture, once.
void BM_CompositeWholePicture(benchmark::State& state) {
    auto doc = GlazedDoc(int(state.range(0)), 0.29);
    std::vector<TRgba> all(std::size_t(4000) * 3000);
    for (auto _ : state) {
        doc->FPicture.Composite({0, 0, 4000, 3000}, all.data(), 4000);
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(BM_CompositeWholePicture)->Arg(30)->ArgName("layers")->Unit(benchmark::kMillisecond)->Iterations(3);

// The layer above and back below, each followed by the view drawn anew.
void BM_ChangeActiveLayer(benchmark::State& state) {
    auto doc = GlazedDoc(30, state.range(0) / 100.0);
    const TLayerId middle = doc->FPicture.Layers().Active();
    const TLayerId above = doc->FPicture.Layers().Above(middle);
    bool up = true;
    for (auto _ : state) {
        doc->FPicture.SetActiveLayer(up ? above : middle);
        up = !up;
        doc->FDocView->LayersChanged();
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
}
BENCHMARK(BM_ChangeActiveLayer)
    ->Arg(29)
    ->Arg(100)
    ->ArgName("zoom")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// The layer below the active one hidden and shown again (one step each), the view drawn anew.
void BM_HideLayerBelow(benchmark::State& state) {
    auto doc = GlazedDoc(30, state.range(0) / 100.0);
    const TLayerId below = doc->FPicture.Layers().Below(doc->FPicture.Layers().Active());
    for (auto _ : state) {
        doc->FPicture.ChangeLayers([&](TLayerStack& stack) {
            stack.Find(below)->Visible = !stack.Find(below)->Visible;
            return true;
        });
        doc->FDocView->LayersChanged();
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
}
BENCHMARK(BM_HideLayerBelow)
    ->Arg(29)
    ->Arg(100)
    ->ArgName("zoom")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 30 layers each made by a layer command (a step each) and given one 75-pixel stroke across the
// picture, 98 pixels apart from top to bottom, the 15th active, the whole picture in view (29 %):
// the heap beyond the same picture shown without layers. The layers' own bytes, the compositor's
// and the history's are given apart; then the same once the whole active layer is said painted.
void BM_LayerMemory(benchmark::State& state) {
    for (auto _ : state) {
        BenchSettings();
        auto doc = std::make_unique<TfrmDoc>();
        doc->FImage.SetSize(4000, 3000);
        FillBitmap(doc->FImage, 0xFFFFFF);
        doc->CanvasChanged();
        doc->pb->resize(1400, 900);
        doc->SetZoom(0.29);
        doc->ViewImage();
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        TPicture& picture = doc->FPicture;
        for (int i = 0; i < 30; ++i) {
            picture.ChangeLayers([](TLayerStack& stack) { return stack.NewLayer() != BackgroundId; });
            TLayerNode& layer = *picture.Layers().ActiveNode();
            // The stroke's band, its edges softened as a round tip's would be.
            const int top = 40 + 98 * i;
            for (int y = top; y < top + 75; ++y) {
                const int edge = std::min(y - top, top + 74 - y);
                for (int x = 20; x < 3980; ++x)
                    layer.Pixels->SetPixel(
                        x, y, {std::uint8_t(i * 8), 90, 160, std::uint8_t(std::min(255, 40 + edge * 12))});
            }
        }
        picture.SetActiveLayer(picture.Layers().Rows()[15].Node->Id);
        doc->FDocView->LayersChanged();
        doc->ViewImage();
        const std::size_t after = HeapInUse();
        state.counters["above_MiB"] = double(after - before) / (1 << 20);
        state.counters["layers_MiB"] = double(picture.Layers().ByteCount()) / (1 << 20);
        state.counters["cache_MiB"] = double(doc->FDocView->CacheBytes()) / (1 << 20);
        // The most the compositor keeps: the active layer said painted all over, so that every
        // kept tile above it also finds its steps.
        doc->FDocView->MarkLayerChanged(picture.Layers().Active(), 0, 0, 4000, 3000);
        doc->FDocView->RefreshViewPart(QRect(0, 0, 4000, 3000));
        doc->ViewImage();
        state.counters["painted_above_MiB"] = double(HeapInUse() - before) / (1 << 20);
        state.counters["painted_cache_MiB"] = double(doc->FDocView->CacheBytes()) / (1 << 20);
    }
}
BENCHMARK(BM_LayerMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
