// What the painter waits for when recovery copies are made: the user-interface thread's part of a
// round for a 4000 x 3000 canvas (the canvas copied, its details noted and handed to the writer),
// beside the same canvas written as a BMP file on the calling thread, as a save would make the
// painter wait, and memcpy of the canvas's bytes, the floor of any copy. The writer's own work is
// not timed: each round waits for it with the clock stopped.
#include "QtBench.h"
#include "ptvImageFiles.h"
#include "ptvRecovery.h"
#include "uDoc.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ptv;

namespace {

constexpr int Width = 4000, Height = 3000;

std::unique_ptr<TfrmDoc> BigDoc() {
    BenchSettings();
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = doc->FImage.ScanLine(y);
        for (int x = 0; x < 3 * Width; ++x)
            row[x] = std::uint8_t(x ^ y);
    }
    doc->SetModified(true);
    return doc;
}

void BM_RecoveryRoundOnTheUiThread(benchmark::State& state) {
    QTemporaryDir folder;
    auto doc = BigDoc();
    TRecovery recovery([&] { return QList<TfrmDoc*>{doc.get()}; }, [] { return nullptr; }, folder.path());
    for (auto _ : state) {
        if (recovery.CopyNow() != TRecovery::rdHandedOver) {
            state.SkipWithError("the round was not handed over");
            break;
        }
        state.PauseTiming();
        recovery.WaitForWriter();
        doc->FDocView->MarkChanged(0, 0, 1, 1); // painted on before the next round: it copies again
        state.ResumeTiming();
    }
    recovery.EndOfRun();
    state.SetBytesProcessed(state.iterations() * std::int64_t(doc->FImage.BytesPerLine()) * Height);
}
BENCHMARK(BM_RecoveryRoundOnTheUiThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the whole file written where the painter waits.
void BM_SaveBmpOnTheCallingThread(benchmark::State& state) {
    QTemporaryDir folder;
    auto doc = BigDoc();
    const QString name = folder.filePath("canvas.bmp");
    for (auto _ : state)
        SaveBmp(name, doc->FImage);
    state.SetBytesProcessed(state.iterations() * std::int64_t(doc->FImage.BytesPerLine()) * Height);
}
BENCHMARK(BM_SaveBmpOnTheCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the canvas's bytes into memory already there.
void BM_MemcpyOfTheCanvas(benchmark::State& state) {
    auto doc = BigDoc();
    const std::size_t bytes = std::size_t(doc->FImage.BytesPerLine()) * Height;
    std::vector<std::uint8_t> target(bytes, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), doc->FImage.ScanLine(0), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyOfTheCanvas)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
