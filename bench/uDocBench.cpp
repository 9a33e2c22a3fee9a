// The document's hot paths, each beside a reference measured in the same run: a dab laid directly
// and through the queue, worker and hand-over; a view repaint against drawing the same view from a
// ready screen image; a whole-canvas undo step against memcpy of the same bytes; the history of
// tiles against the kept history of copies (a dab, a stroke, an undo and a redo with the view
// update, the memory after 30 strokes).
#include "BrushPaths.h"
#include "LayeredPictures.h"
#include "QtBench.h"
#include "ptvParallel.h"
#include "ptvReplay.h"
#include "uDoc.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ptv;

namespace {

TfrmSettings& Settings() {
    return BenchSettings();
}

// A document with the settings' tip copied in, as at the start of a stroke.
std::unique_ptr<TfrmDoc> StrokeDoc(bool pickUpAndJitter) {
    Settings().neTipSize->SetValue(70); // the start tip, whatever ran before
    Settings().neTipRoundness->SetValue(40);
    Settings().neTipDensity->SetValue(70);
    Settings().neAbsorb->SetValue(pickUpAndJitter ? 500 : 0);
    Settings().neSatJitter->SetValue(pickUpAndJitter ? 50 : 0);
    auto doc = std::make_unique<TfrmDoc>();
    doc->FTipMask.Assign(Settings().FTipMask);
    doc->FTipColors.Assign(Settings().FTipColors);
    doc->FPickupMask.SetSize(doc->FTipMask.Width(), doc->FTipMask.Height());
    return doc;
}

// A big brush as a painter sets it up (the dynamic stamp, absorption 500) and a white 4000 x 3000
// canvas in a 1400 x 900 view at the zoom given.
std::unique_ptr<TfrmDoc> BigBrushDoc(double size, double zoom) {
    Settings().neTipSize->SetValue(size);
    Settings().neTipRoundness->SetValue(40);
    Settings().neTipDensity->SetValue(70);
    Settings().neAbsorb->SetValue(500);
    Settings().neSatJitter->SetValue(0);
    Settings().cbDynStamp->setChecked(true);
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(4000, 3000);
    FillBitmap(doc->FImage, 0xFFFFFF);
    doc->CanvasChanged();
    doc->pb->resize(1400, 900);
    doc->SetZoom(zoom);
    return doc;
}

// Dabs 2 px apart to and fro across the canvas.
TDab DabAt(int i) {
    return TDab{60 + (i * 2) % 520, 100 + (i / 260) % 280, 65536};
}

// The step a stroke opens: a step of tiles, saved as the dabs reach them (the program's), or the
// whole canvas copied at the press (the kept history), which leaves the dabs nothing to track.
void OpenStep(TfrmDoc& doc, bool tiles) {
    if (tiles)
        doc.SaveUndo();
    else
        doc.SaveWholeUndo();
}

// Without and with pick-up: the kept paths with the kept history of copies, the program's paths
// with either history.
void PathAndHistoryCases(benchmark::internal::Benchmark* bench) {
    for (const auto& [newPaths, tiles] : std::initializer_list<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}})
        for (const int pickup : {0, 1})
            bench->Args({pickup, newPaths, tiles});
    bench->ArgNames({"pickup", "new", "tiles"});
}

// A dab on its own; every 2,000 dabs a new step opens, as a new stroke's would (not timed), so
// that the tiles each stroke reaches are saved as in the program.
void BM_PaintDab(benchmark::State& state) {
    const TBrushPaths paths(state.range(1) == 0);
    const bool tiles = state.range(2) != 0;
    RandSeed(3);
    auto doc = StrokeDoc(state.range(0) != 0);
    int i = 0;
    for (auto _ : state) {
        if (i % 2000 == 0) {
            state.PauseTiming();
            OpenStep(*doc, tiles);
            state.ResumeTiming();
        }
        doc->PaintDab(DabAt(i++));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(state.range(0) ? "absorption 500, jitter 50" : "plain") +
                   (state.range(1) ? ", program's paths" : ", kept paths") +
                   (tiles ? ", history of tiles" : ", history of copies"));
}
BENCHMARK(BM_PaintDab)->Apply(PathAndHistoryCases);

// One dab of a Size 1000 tip with the dynamic stamp (a fresh tip render each dab), absorption 500
// and saturation jitter 50, on a 2400 x 2000 canvas: the kept paths (plain rows, one thread, the
// tip rendered fibre by fibre) against the program's (the widest rows, the pool, the tip in bands).
void BM_PaintDabBig(benchmark::State& state) {
    const bool kept = state.range(0) == 0;
    const TBrushPaths paths(kept);
    RandSeed(3);
    Settings().cbDynStamp->setChecked(true);
    Settings().neTipSize->SetValue(1000);
    Settings().neTipRoundness->SetValue(40);
    Settings().neTipDensity->SetValue(70);
    Settings().neAbsorb->SetValue(500);
    Settings().neSatJitter->SetValue(50);
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(2400, 2000);
    FillBitmap(doc->FImage, 0xFFFFFF);
    doc->CanvasChanged();
    doc->FTipMask.Assign(Settings().FTipMask);
    doc->FTipColors.Assign(Settings().FTipColors);
    doc->FPickupMask.SetSize(doc->FTipMask.Width(), doc->FTipMask.Height());
    int i = 0;
    for (auto _ : state) {
        doc->PaintDab(TDab{700 + (i * 2) % 1000, 1000, 65536});
        ++i;
    }
    Settings().cbDynStamp->setChecked(false);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kept ? "kept paths" : "program's paths");
}
BENCHMARK(BM_PaintDabBig)->Arg(0)->Arg(1)->ArgName("new")->Unit(benchmark::kMillisecond)->UseRealTime();

// A stroke as a painter makes it with a big brush: 60 pointer moves over one second across 1000
// view pixels of a 4000 x 3000 canvas at 29 %, the start brush at Size 600 with the dynamic stamp
// and absorption 500, at Spacing 0 and 10. The time is the wait from the last move to the last dab
// painted; the label gives the longest the user-interface thread went without getting back to its
// event loop. The kept paths (plain rows, one thread) against the program's, in the same run.
void BM_ReplayedStroke(benchmark::State& state) {
    const TBrushPaths paths(state.range(0) == 0);
    Settings().neSpacing->SetValue(double(state.range(1)));
    RandSeed(7);
    auto doc = BigBrushDoc(600, 0.29);
    const auto send = [&](QEvent::Type type, QPointF at) { SendLeftButton(*doc, type, at); };
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer clock;
        clock.start();
        qint64 lastServed = 0;
        // Serves the event loop until the deadline (ms on clock), noting the longest time the
        // thread stayed away from it.
        const auto serveUntil = [&](qint64 deadline, bool untilDrained) {
            while (untilDrained ? doc->FBrushThread->QueueCount() > 0 : clock.elapsed() < deadline) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const qint64 now = clock.nsecsElapsed();
                longestGapMs = std::max(longestGapMs, double(now - lastServed) / 1e6);
                lastServed = now;
            }
        };
        send(QEvent::MouseButtonPress, QPointF(200, 450));
        lastServed = clock.nsecsElapsed();
        for (int i = 1; i <= 60; ++i) {
            serveUntil(i * 1000 / 60, false);
            send(QEvent::MouseMove, QPointF(200 + 1000.0 * i / 60, 450));
        }
        send(QEvent::MouseButtonRelease, QPointF(1200, 450));
        state.ResumeTiming();
        serveUntil(0, true);
        state.PauseTiming();
        doc->Undo(); // the next sweep paints on a white canvas again
        state.ResumeTiming();
    }
    Settings().cbDynStamp->setChecked(false);
    Settings().neAbsorb->SetValue(0);
    Settings().neSpacing->SetValue(0);
    state.SetLabel((state.range(0) ? std::string("program's paths") : std::string("kept paths")) +
                   ", spacing " + std::to_string(state.range(1)) + ", longest gap " +
                   std::to_string(int(longestGapMs + 0.5)) + " ms");
}
BENCHMARK(BM_ReplayedStroke)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 10})
    ->ArgNames({"new", "spacing"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Paint on the screen: the time from a pointer move to the end of the first repaint of the view
// that shows a dab of that move, for the start brush (Size 75) on a 4000 x 3000 canvas in a
// 1400 x 900 view at 100 % and 29 %. 120 moves a stroke, 7 to 12 ms apart (the phase against the
// repaint tick varies), the user-interface thread in its event loop between them. The time is the
// median move's wait; the label gives the 95th percentile and the tick in force.
class TPaintWatch : public QObject {
public:
    TPaintWatch(TfrmDoc& doc, QElapsedTimer& clock) : FDoc(doc), FClock(clock) {
        doc.pb->installEventFilter(this);
    }
    // The end of the last repaint, and the changes of the canvas it showed.
    qint64 PaintedAt = -1;
    std::uint64_t ChangesShown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        FDoc.pb->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event); // the repaint itself, to time its end
        FDoc.pb->installEventFilter(this);
        PaintedAt = FClock.nsecsElapsed();
        ChangesShown = FDoc.FDocView->ChangesInView();
        return true;
    }

private:
    TfrmDoc& FDoc;
    QElapsedTimer& FClock;
};

// With layers: that many glazes all over the canvas, the stroke's layer the middle one.
void MoveToScreen(benchmark::State& state, int layers) {
    auto doc = StrokeDoc(false);
    doc->FImage.SetSize(4000, 3000);
    FillBitmap(doc->FImage, 0xFFFFFF);
    doc->CanvasChanged();
    if (layers > 0) {
        bench::AddGlazes(doc->FPicture, layers, (layers + 1) / 2);
        doc->FDocView->LayersChanged();
    }
    doc->pb->resize(1400, 900);
    doc->SetZoom(state.range(0) / 100.0);
    doc->show();
    QElapsedTimer clock;
    clock.start();
    TPaintWatch watch(*doc, clock);
    const auto send = [&](QEvent::Type type, QPointF at) { SendLeftButton(*doc, type, at); };
    // Across the part of the canvas the view shows, clear of its edges.
    const double left = std::max(0, doc->ImageToScreenX(100)) + 20;
    const double right = std::min(doc->pb->width(), doc->ImageToScreenX(3900)) - 20;
    std::vector<double> waits;
    std::uint32_t seed = 1;
    int unseen = 0;
    for (auto _ : state) {
        std::vector<double> stroke;
        send(QEvent::MouseButtonPress, QPointF(left, 300));
        // The moves come on their own clock, as a mouse's do, whatever the repaints are doing;
        // each waits for the first repaint that shows a dab of it.
        struct TPending {
            qint64 Moved;
            std::uint64_t Before;
        };
        std::vector<TPending> pending;
        qint64 nextMove = clock.nsecsElapsed();
        int moves = 0;
        const qint64 giveUp = clock.nsecsElapsed() + 10000000000;
        while ((moves < 120 || !pending.empty()) && clock.nsecsElapsed() < giveUp) {
            if (moves < 120 && clock.nsecsElapsed() >= nextMove) {
                ++moves;
                seed = seed * 1664525u + 1013904223u;
                nextMove += (7 + qint64(seed >> 29) * 5 / 7) * 1000000;
                pending.push_back({clock.nsecsElapsed(), doc->FChanges()});
                send(QEvent::MouseMove,
                     QPointF(left + (right - left) * moves / 120.0, 300 + 2 * (moves % 20)));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::erase_if(pending, [&](const TPending& move) {
                if (!(watch.PaintedAt > move.Moved && watch.ChangesShown > move.Before))
                    return false;
                stroke.push_back(double(watch.PaintedAt - move.Moved) / 1e9);
                return true;
            });
        }
        unseen += int(pending.size());
        send(QEvent::MouseButtonRelease, QPointF(right, 300));
        while (doc->FBrushThread->QueueCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::sort(stroke.begin(), stroke.end());
        state.SetIterationTime(stroke[stroke.size() / 2]);
        waits.insert(waits.end(), stroke.begin(), stroke.end());
        doc->Undo();
    }
    std::sort(waits.begin(), waits.end());
    state.counters["median_ms"] = waits[waits.size() / 2] * 1e3;
    state.counters["p95_ms"] = waits[waits.size() * 95 / 100] * 1e3;
    // A move whose dab no repaint showed within a second would be a fault, not a figure.
    if (unseen > 0)
        state.SkipWithError("a move's dab never reached the screen");
    state.SetLabel("tick " + std::to_string(doc->tmRedraw->interval()) + " ms");
}
void BM_MoveToScreen(benchmark::State& state) {
    MoveToScreen(state, 0);
}
BENCHMARK(BM_MoveToScreen)
    ->Arg(100)
    ->Arg(29)
    ->ArgName("zoom")
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with 30 layers, each Normal and painted all over at half alpha, the stroke's the 15th.
void BM_MoveToScreenLayers(benchmark::State& state) {
    MoveToScreen(state, int(state.range(1)));
}
BENCHMARK(BM_MoveToScreenLayers)
    ->ArgsProduct({{100, 29}, {30}})
    ->ArgNames({"zoom", "layers"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The drain of a big brush's flick: Size 1000, the dynamic stamp, absorption 500, spacing 0, a
// 1,500-pixel stroke across a 4000 x 3000 canvas made in five quick moves, shown at 100 % and at
// 31 % in a 1400 x 900 view. "drain" is the time from the press to the last dab painted with the
// user-interface thread in its event loop (repaints and all); "direct" is PaintDab called on the
// same dabs in a loop on the same canvas, tip and random state, the engine's time for them.
// The label gives the repaints seen during the drain.
void BM_DrainBigStroke(benchmark::State& state) {
    const bool direct = state.range(1) == 1;
    Settings().neSpacing->SetValue(0);
    auto doc = BigBrushDoc(1000, state.range(0) / 100.0);
    doc->show();
    const int x0 = 1200, y0 = 1500, length = 1500;
    int repaints = 0;
    std::size_t dabs = 0;
    for (auto _ : state) {
        RandSeed(11);
        if (direct) {
            doc->FTipMask.Assign(Settings().FTipMask);
            doc->FTipColors.Assign(Settings().FTipColors);
            doc->FPickupMask.SetSize(doc->FTipMask.Width(), doc->FTipMask.Height());
            for (int x = x0; x <= x0 + length; x += 2)
                doc->PaintDab(TDab{x, y0, 65536});
            dabs = std::size_t(length / 2 + 1);
        } else {
            const std::uint64_t before = doc->FChanges();
            const auto send = [&](QEvent::Type type, int canvasX) {
                SendLeftButton(*doc, type, QPointF(doc->ImageToScreenX(canvasX), doc->ImageToScreenY(y0)));
            };
            doc->SetScrollX(0);
            send(QEvent::MouseButtonPress, x0);
            for (int k = 1; k <= 5; ++k)
                send(QEvent::MouseMove, x0 + length * k / 5);
            send(QEvent::MouseButtonRelease, x0 + length);
            int paintsBefore = 0;
            struct TCount : QObject {
                int* Count;
                explicit TCount(int* count) : Count(count) {}
                bool eventFilter(QObject*, QEvent* event) override {
                    if (event->type() == QEvent::Paint)
                        ++*Count;
                    return false;
                }
            } counter(&paintsBefore);
            doc->pb->installEventFilter(&counter);
            // Until the stroke's dabs are all painted: the press's and one every 2 pixels after.
            const std::uint64_t expected = before + std::uint64_t(length / 2 + 1);
            QElapsedTimer waited;
            waited.start();
            while (doc->FChanges() < expected && waited.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            doc->pb->removeEventFilter(&counter);
            repaints = paintsBefore;
            dabs = std::size_t(doc->FChanges() - before);
        }
        state.PauseTiming();
        FillBitmap(doc->FImage, 0xFFFFFF);
        doc->CanvasChanged();
        state.ResumeTiming();
    }
    Settings().cbDynStamp->setChecked(false);
    Settings().neAbsorb->SetValue(0);
    state.counters["dabs"] = double(dabs);
    state.SetLabel(direct ? std::string("direct") : "drain, " + std::to_string(repaints) + " repaints");
}
BENCHMARK(BM_DrainBigStroke)
    ->ArgsProduct({{100, 31}, {0, 1}})
    ->ArgNames({"zoom", "direct"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 2,000 dabs queued at once, painted through the worker, the user-interface thread waiting in its
// event loop as it does in the program. The time per stroke is also the latest a stroke's last
// dab is painted after it was queued.
void BM_PaintDabPipeline(benchmark::State& state) {
    const TBrushPaths paths(state.range(1) == 0);
    const bool tiles = state.range(2) != 0;
    RandSeed(3);
    auto doc = StrokeDoc(state.range(0) != 0);
    constexpr int Dabs = 2000;
    for (auto _ : state) {
        OpenStep(*doc, tiles); // the press
        for (int i = 0; i < Dabs; ++i) {
            const TDab dab = DabAt(i);
            doc->FBrushThread->AddDab(dab.X, dab.Y, dab.Strength);
        }
        while (doc->FBrushThread->QueueCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * Dabs);
    state.SetLabel(std::string(state.range(0) ? "absorption 500, jitter 50; 2000-dab stroke"
                                              : "plain; 2000-dab stroke") +
                   (state.range(1) ? ", program's paths" : ", kept paths") +
                   (tiles ? ", history of tiles" : ", history of copies"));
}
BENCHMARK(BM_PaintDabPipeline)->Apply(PathAndHistoryCases)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2000 x 1500 canvas in a 1920 x 1080 view.
std::unique_ptr<TfrmDoc> ViewDoc(double zoom) {
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(2000, 1500);
    for (int row = 0; row < 1500; ++row)
        for (int i = 0; i < 6000; ++i)
            doc->FImage.ScanLine(row)[i] = std::uint8_t(i * 3 + row);
    doc->CanvasChanged();
    doc->pb->resize(1920, 1080);
    doc->SetZoom(zoom);
    doc->ViewImage();
    return doc;
}

// The second argument turns the view over (Mirror view).
void BM_ViewRepaint(benchmark::State& state) {
    auto doc = ViewDoc(state.range(0) / 100.0);
    doc->SetMirrored(state.range(1) != 0);
    for (auto _ : state) {
        doc->sbVertChange(); // stale as after a scroll (the canvas's screen copy is up to date)
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
    state.SetLabel(state.range(1) ? "2000x1500 canvas, 1920x1080 view, mirrored"
                                  : "2000x1500 canvas, 1920x1080 view");
}
BENCHMARK(BM_ViewRepaint)
    ->ArgNames({"zoom", "mirrored"})
    ->ArgsProduct({{100, 37, 400}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The repaint that follows dabs: only the dab's square of the canvas is converted again.
void BM_ViewRepaintAfterDab(benchmark::State& state) {
    auto doc = ViewDoc(state.range(0) / 100.0);
    Settings().neTipSize->SetValue(70);
    Settings().neTipRoundness->SetValue(40);
    Settings().neTipDensity->SetValue(70);
    doc->FTipMask.Assign(Settings().FTipMask);
    doc->FTipColors.Assign(Settings().FTipColors);
    doc->FPickupMask.SetSize(doc->FTipMask.Width(), doc->FTipMask.Height());
    int i = 0;
    for (auto _ : state) {
        doc->PaintDab(DabAt(i++));
        doc->tmRedrawTimer();
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
    state.SetLabel("PaintDab + repaint");
}
BENCHMARK(BM_ViewRepaintAfterDab)->Arg(100)->Unit(benchmark::kMillisecond);

// The reference: the same view drawn from a ready RGB32 image of the canvas.
void BM_ViewFromRgb32(benchmark::State& state) {
    QImage canvas(2000, 1500, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    QImage view(1920, 1080, QImage::Format_RGB32);
    const double z = state.range(0) / 100.0;
    const QRect target(int(960 - 1000 * z), int(540 - 750 * z), int(2000 * z), int(1500 * z));
    for (auto _ : state) {
        QPainter painter(&view);
        painter.fillRect(view.rect(), Qt::lightGray);
        painter.drawImage(target, canvas);
        painter.end();
        benchmark::DoNotOptimize(view.constBits());
    }
}
BENCHMARK(BM_ViewFromRgb32)->Arg(100)->Arg(37)->Arg(400)->Unit(benchmark::kMillisecond);

// The whole-canvas step of a 5000 x 5000 canvas (a filter's, Erase's) in the steady state
// (history full, buffers reused).
void BM_SaveUndo5000(benchmark::State& state) {
    auto doc = std::make_unique<TfrmDoc>();
    doc->FImage.SetSize(5000, 5000);
    for (int i = 0; i < TfrmDoc::HistoryLimit + 1; ++i)
        doc->SaveWholeUndo();
    for (auto _ : state)
        doc->SaveWholeUndo();
    state.SetBytesProcessed(state.iterations() * 75000000);
}
BENCHMARK(BM_SaveUndo5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// A 4000 x 3000 canvas shown at 29 % in a 1400 x 900 view, the start brush's tip copied in.
std::unique_ptr<TfrmDoc> BigStrokeDoc() {
    auto doc = StrokeDoc(false);
    doc->FImage.SetSize(4000, 3000);
    FillBitmap(doc->FImage, 0xFFFFFF);
    doc->CanvasChanged();
    doc->pb->resize(1400, 900);
    doc->SetZoom(0.29);
    doc->ViewImage();
    return doc;
}

// A straight horizontal stroke of the start brush 600 canvas pixels long, dabs 2 pixels apart.
void PaintLine(TfrmDoc& doc, int row) {
    for (int x = 200; x <= 800; x += 2)
        doc.PaintDab(TDab{x, row, 65536});
}

// Undo, then Redo, of one such stroke on 4000 x 3000, each with the view update it causes (the
// changed part of the canvas converted for the screen, the view drawn again): the history of
// tiles against the kept history of copies (a whole canvas swapped and converted).
void BM_UndoRedoStroke(benchmark::State& state) {
    const bool tiles = state.range(0) != 0;
    RandSeed(3);
    auto doc = BigStrokeDoc();
    OpenStep(*doc, tiles);
    PaintLine(*doc, 1500);
    doc->ViewImage();
    for (auto _ : state) {
        doc->Undo();
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
        doc->Redo();
        benchmark::DoNotOptimize(doc->ViewImage().constBits());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(std::string(tiles ? "history of tiles" : "history of copies") +
                   "; items are undos and redos, each with its view update");
}
BENCHMARK(BM_UndoRedoStroke)->Arg(0)->Arg(1)->ArgName("tiles")->Unit(benchmark::kMillisecond);

// A stroke from corner to corner of 4000 x 3000 (a dab every 20 pixels along the diagonal): its
// undo, then its redo, each with the view update it causes, against converting the whole canvas
// for the screen and drawing the view again, the update of a step taken as its bounding rectangle.
void BM_UndoDiagonalStroke(benchmark::State& state) {
    const bool whole = state.range(0) == 0;
    RandSeed(3);
    auto doc = BigStrokeDoc();
    OpenStep(*doc, true);
    for (int x = 0; x <= 4000; x += 20)
        doc->PaintDab(TDab{x, x * 3 / 4, 65536});
    doc->ViewImage();
    for (auto _ : state) {
        if (whole) {
            doc->CanvasChanged();
            benchmark::DoNotOptimize(doc->ViewImage().constBits());
            doc->CanvasChanged();
            benchmark::DoNotOptimize(doc->ViewImage().constBits());
        } else {
            doc->Undo();
            benchmark::DoNotOptimize(doc->ViewImage().constBits());
            doc->Redo();
            benchmark::DoNotOptimize(doc->ViewImage().constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(whole ? "the whole canvas converted and the view drawn, twice"
                         : "undo and redo of the diagonal stroke, each with its view update");
}
BENCHMARK(BM_UndoDiagonalStroke)->Arg(0)->Arg(1)->ArgName("undo")->Unit(benchmark::kMillisecond);

// 30 strokes of the start brush, each a straight horizontal line 600 canvas pixels long, 100
// pixels apart, on 4000 x 3000: what the history holds after them, against 30 copies of the
// canvas. The time is the strokes' (their steps and dabs). A fresh document each time, so the
// tile pool starts cold.
void BM_HistoryAfterThirtyStrokes(benchmark::State& state) {
    RandSeed(3);
    double held = 0, copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = BigStrokeDoc();
        state.ResumeTiming();
        for (int i = 0; i < 30; ++i) {
            doc->SaveUndo();
            PaintLine(*doc, 100 + 100 * i);
        }
        held = double(doc->FHistory.StepBytes());
        copies = 30.0 * double(doc->FImage.BytesPerLine()) * doc->FImage.Height();
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["history_MiB"] = held / (1 << 20);
    state.counters["copies_MiB"] = copies / (1 << 20);
    state.counters["percent"] = 100 * held / copies;
    state.SetLabel("the start brush, history of tiles");
}
BENCHMARK(BM_HistoryAfterThirtyStrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Memcpy75MB(benchmark::State& state) {
    std::vector<char> from(75000000, 1), to(75000000, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 75000000);
}
BENCHMARK(BM_Memcpy75MB)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same copy into 31 buffers in turn, as the history writes its snapshots: each target was
// last written 30 copies ago.
void BM_Memcpy75MBRotating(benchmark::State& state) {
    std::vector<char> from(75000000, 1);
    std::vector<std::vector<char>> targets(TfrmDoc::HistoryLimit + 1, std::vector<char>(75000000, 2));
    std::size_t next = 0;
    for (auto _ : state) {
        std::memcpy(targets[next].data(), from.data(), from.size());
        next = (next + 1) % targets.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 75000000);
}
BENCHMARK(BM_Memcpy75MBRotating)->Unit(benchmark::kMillisecond)->Iterations(62);

} // namespace
