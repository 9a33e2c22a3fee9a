// TPicture: what a picture is, apart from any window that shows it. It holds the canvas, the undo
// and redo history, the change counter, the fill colour and the surfaces of the stroke being
// painted, and it paints a dab, starts a stroke, steps through the history and takes a new canvas.
// The document window (windows/uDoc.h) shows it and feeds it; the picture knows nothing of the
// window, of Qt or of the brush's settings window: what a dab needs of the brush comes as a plain
// value (TDabSettings), read once per dab by whoever holds the settings.
//
// One thread at a time: the document's user-interface thread.
#pragma once

#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvHistory.h"
#include "ptvLayerStack.h"
#include "ptvShared.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace ptv {

// What a dab needs of the brush, as the settings stand when it is painted.
struct TDabSettings {
    // A fresh random tip for every dab, rendered from Tip.
    bool DynamicStamp = false;
    TBrushTipParams Tip;
    // The brush lays paint (an eraser takes paint away regardless).
    bool Paint = true;
    // The share of the canvas under the dab that the tip's colours take up, 0 to 1.
    double Absorption = 0;
    // In percent: each dab lays the tip's colours desaturated by a random amount up to this.
    double SaturationJitter = 0;
    int BlendMode = bmNormal;
    // Pick-up takes the picture as shown under the dab (every layer) instead of the stroke's own
    // layer.
    bool PickUpAllLayers = false;
};

class TPicture {
public:
    static constexpr int HistoryLimit = 30;
    // What the history may hold, in bytes, whatever the number of steps: a fixed figure, so that
    // a session does the same on every machine. 30 whole steps of a 4000 x 3000 background (1.08
    // GB) fit, as they always did; 30 steps of many painted layers would not, and the oldest go.
    static constexpr std::size_t DefaultHistoryBudget = std::size_t(2) << 30;

    // A white canvas of 640 x 480 with an empty history.
    TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // ---- What the picture is
    TBitmap& Canvas() { return FImage; }
    const TBitmap& Canvas() const { return FImage; }
    int Width() const { return FImage.Width(); }
    int Height() const { return FImage.Height(); }
    THistory& History() { return FHistory; }
    const THistory& History() const { return FHistory; }
    // Advanced by every change of the canvas (a dab, a command, Undo, Redo, a new canvas): a copy
    // made at one count holds the picture as it was at that count.
    std::uint64_t Changes() const { return FChanges; }
    // The canvas was changed as a whole from outside (a command): the count advances.
    void CanvasChanged() { ++FChanges; }

    // ---- History
    // A step of the tiles the stroke's dabs go on to change (PaintDab saves each before painting
    // it); a new step empties the redo list.
    void SaveUndo();
    // A step of the whole canvas, size included, before a command changes all of it or its size.
    // A copy that cannot be made raises and leaves the history as it was.
    void SaveWholeUndo();
    // One step back or forward; the count advances when the canvas changed.
    THistory::TChange Undo();
    THistory::TChange Redo();
    // The bytes the steps back may hold together: the oldest steps go first when a new step or a
    // stroke's growth passes it, the newest always stays. Every step counts its canvas tiles or
    // whole canvas, its layer tiles, and the layers' pixels its stack holds that neither the
    // picture nor a newer step holds (a surface shared is counted once).
    void SetHistoryBudget(std::size_t bytes);
    std::size_t HistoryBudget() const { return FBudget; }
    // What the steps back hold, counted as the budget counts.
    std::size_t HistoryBytes() const;

    // ---- The stroke
    // Starts a stroke: the tip and its colours (the eraser's are the fill colour, at the tip's
    // size), whether it erases, and the undo step its dabs go into.
    void BeginStroke(const TBitmap& tipMask, const TBitmap& tipColours, bool erasing);
    // Paints one dab of the stroke: a fresh tip when the stamp is dynamic, the paint picked up from
    // the canvas, the saturation jitter, the history's tiles and the stamp. Returns the rectangle
    // it changed (empty when it painted nothing). Without the memory for the history's tiles it
    // raises std::bad_alloc before the canvas is written.
    TPictureRect PaintDab(const TDab& dab, const TDabSettings& settings);
    // The tip's colours take up the canvas under the tip placed at (left, top), as much as
    // absorption (0 to 1) says: the stroke's layer (the background: the canvas), or the picture
    // as shown when allLayers is set.
    void PickUpPaint(int left, int top, double absorption, bool allLayers = false);
    // The tip's colours as the eraser's: the fill colour, at the tip mask's size.
    void EraserColours();

    // ---- Commands on the whole canvas
    // What a command does to the whole canvas: makes the new canvas (any size) from the old one.
    using TWholeChange = std::function<void(const TBitmap& canvas, TBitmap& changed)>;
    // Runs a command that changes the whole canvas or its size: the new canvas is made first,
    // then the undo step of the whole old one, and only then does the new canvas take the old
    // one's place (the count advances). A change, or an undo step, that raises leaves the canvas,
    // the history and the count as they were.
    void ChangeWhole(const TWholeChange& change);

    // Whole-picture commands of a picture with layers (Rotate, Flip, Scale image, Resize canvas):
    // change makes the new background; layersChange makes, on a copy of the stack, every
    // layer's new surface (and offset). One step keeps the old background and stack.
    using TLayersChange = std::function<void(TLayerStack& layers)>;
    void ChangeWhole(const TWholeChange& change, const TLayersChange& layersChange);

    // ---- Layers
    TLayerStack& Layers() { return FLayers; }
    const TLayerStack& Layers() const { return FLayers; }
    // Any layer besides the background.
    bool HasLayers() const { return FLayers.HasLayers(); }
    // One undo step for a change of the layers: their tree, their settings, or a layer's new
    // surface (a change never writes into a surface it found: it makes a new one, so the step
    // keeps the old for the price of the tree). The stack is saved as it stands, then change runs
    // on it; a change that returns false (refused) or raises leaves the stack and the history as
    // they were. The count advances on a change made.
    bool ChangeLayers(const std::function<bool(TLayerStack& layers)>& change);
    // Choosing the layer strokes go to: no step, no change of the picture.
    bool SetActiveLayer(TLayerId id) { return FLayers.SetActive(id); }
    // The layer the stroke being painted goes to, chosen when it began.
    TLayerId StrokeLayer() const { return FStrokeLayer; }
    // Whether a stroke may change the layer's pixels (as TLayerStack::TakesPaint, and its surface
    // made): not a group, not locked, shown with every group around it; the background while it
    // is shown.
    bool TakesPaint(TLayerId id) const;
    // The picture as shown for a rectangle of the canvas, straight alpha (see
    // TLayerStack::Composite): the canvas with alpha 255 when there are no layers.
    void Composite(const TPictureRect& rect, TRgba* dest, std::ptrdiff_t destStride) const;
    // The picture as shown over white, as a 24-bit surface of the canvas's size (Copy, Print,
    // the flat files): without layers, a copy of the canvas byte for byte.
    void Flattened(TBitmap& out) const;
    // The colour of the picture as shown at a canvas pixel, over white.
    TColor ShownColorAt(int x, int y) const;

    // ---- A new canvas
    // The canvas and the given bitmap change places (New, Paste as new picture, a load, a recovered
    // copy), and the layers go; the count advances. The history is the caller's business.
    void SwapCanvas(TBitmap& canvas);
    // The same with the layers the new picture has.
    void SwapCanvas(TBitmap& canvas, TLayerStack& layers);

    // The stroke's surfaces: the tip mask, its colours, the jittered colours of a dab and the
    // pick-up mask. Open to the window's face and to the tests, which set up tips of their own.
    TBitmap FTipMask;
    TBitmap FTipColors;
    TBitmap FDabColors;
    TBitmap FPickupMask;
    // The stroke being painted (or drained) erases: its dabs lay the fill colour in Normal blend,
    // without pick-up or jitter.
    bool FErasing = false;
    // The colour Erase filled the canvas with last; Resize canvas gives new area this colour, and
    // the eraser lays it.
    TColor FFillColor = 0xFFFFFF;

private:
    // What a step of the history holds of the layers, beside what THistory holds of the canvas
    // (a tile step of no tiles when only the layers changed). The two lists run side by side:
    // every step is pushed through this class.
    struct TLayerStep {
        // The stack the step returns to (swapped with the picture's at Undo and Redo).
        std::optional<TLayerStack> Stack;
        // A stroke's layer and the tiles it changed, as they were before (null: no tile).
        TLayerId Layer = BackgroundId;
        struct TSavedTile {
            int TX, TY;
            std::unique_ptr<TRgbaTiles::TTile> Tile;
        };
        std::vector<TSavedTile> Tiles;
        std::unordered_set<std::uint64_t> Saved; // the tiles held, packed as TX << 32 | TY
        std::size_t Held = 0;                    // the tiles of Tiles that are not null
    };
    void PushLayerStep(TLayerStep step);
    bool SaveLayerTiles(TLayerNode& layer, const TPictureRect& rect);
    THistory::TChange SwapLayerStep(TLayerStep& step, bool undo);
    THistory::TChange SwapLayerTiles(TLayerStep& step);
    THistory::TChange Step(bool undo);
    // The budget: the bytes of each step back, newest first, and dropping the oldest beyond it.
    std::vector<std::size_t> StepBytes() const;
    static std::size_t TileBytes(const TLayerStep& step);
    void KeepToBudget();
    // Past the budget as the newest step grows: the steps before it as last counted.
    bool OverBudget() const;
    TPictureRect PaintDabOnLayer(TLayerNode& layer, int left, int top, const TBitmap& colours, int strength,
                                 int mode);
    void PickUpFromAll(int left, int top, int strength);

    TBitmap FImage;
    THistory FHistory{HistoryLimit};
    TLayerStack FLayers;
    std::deque<TLayerStep> FLayerUndo; // index 0 is the newest, as THistory's
    std::deque<TLayerStep> FLayerRedo;
    TLayerId FStrokeLayer = BackgroundId;
    std::uint64_t FChanges = 0;
    std::size_t FBudget = DefaultHistoryBudget;
    // What the steps back but the newest held at the last count, and what the newest held then
    // apart from its tiles (its stack's share): a stroke's growth is checked against the budget
    // without counting every step again.
    std::size_t FOlderBytes = 0;
    std::size_t FNewestStackBytes = 0;
    // The picture as shown under a dab, for pick-up from every layer.
    std::vector<TRgba> FPickupComposite;
};

} // namespace ptv
