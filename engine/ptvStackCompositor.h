// The picture as shown, kept ready around the active layer so that a dab's update costs about the
// same whatever the number of layers: the bytes are always those of TLayerStack::Composite.
//
// What is kept, in 64-pixel tiles of the canvas, built when a tile is first composed:
// - below: everything under the active layer, composited (the background and the layers and
//   groups before it). Exact as it is: it does not depend on the active layer.
// - above: the longest run of Normal layers (and isolated groups) above the active one. Each layer's
//   result is rounded to bytes before the next, so the run is no single layer that could be laid
//   once; but on an opaque backdrop each Normal layer maps every colour channel on its own, rising
//   with it, and keeps it opaque. So where the run turns black and white backdrops into the same
//   pixel, it turns every opaque backdrop into that pixel, and that pixel is kept. Elsewhere
//   (where the run lets the backdrop show through in any part, or the backdrop is not opaque)
//   the run's layers are laid one by one over the pixels that need them.
// - steps, where the active layer is painted (told by LayerChanged) and the run's result for a
//   pixel takes two values one level apart: per channel, the backdrop byte above which it takes
//   the higher, found once by halving with the run's own rows. Such a pixel is then decided by a
//   comparison instead of by laying the run. Thin runs, whose results take three values or more,
//   are still laid.
// The active layer itself, a group holding it, and the layers above it outside the run are
// composited over the rectangle at each Compose. A tile that one layer or none meets is kept by no
// buffer: it costs one layer to compose.
//
// The compositor keeps a copy of the stack's settings (the tree, sharing the pixels) from the last
// Invalidate: changes of the tree, of any setting or of the active layer, and a layer given a new
// surface, call Invalidate; changed pixels call LayerChanged or PixelsChanged.
//
// Standard library and SSE2 only; one thread, but for finding the steps of many tiles at once
// (on ptvParallel's pool, each tile on one thread).
#pragma once

#include "ptvLayerStack.h"
#include "ptvShared.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace ptv {

class TStackCompositor {
public:
    // Both are the picture's, read at each call: the compositor holds neither's pixels.
    TStackCompositor(const TBitmap& background, const TLayerStack& layers);

    // The tree, a setting, the active layer, a surface or the canvas's size changed: every kept
    // tile goes, and the next Compose builds what it needs.
    void Invalidate();
    // The active layer's pixels changed within the canvas rectangle (a dab): nothing kept changes.
    void LayerChanged(const TPictureRect& rect);
    // Any other pixels changed there (the background's, another layer's, an undone stroke's).
    void PixelsChanged(const TPictureRect& rect);
    void BackgroundChanged(const TPictureRect& rect) { PixelsChanged(rect); }

    // The picture as shown for the rectangle into Dest (Rect.Width pixels a row, rows DestStride
    // pixels apart): byte for byte TLayerStack::Composite. A rectangle reaching past the canvas
    // is composed as the stack composes it, keeping nothing.
    void Compose(const TPictureRect& rect, TRgba* dest, std::ptrdiff_t destStride);

    // Bytes held by the kept tiles and the tables (not the layers' own pixels).
    std::size_t CacheBytes() const;
    // The kept tiles, below and above.
    int KeptTiles() const;
    // The pixels of the run above that Compose has laid layer by layer so far: those that neither
    // a kept pixel nor its steps decided.
    long long RunPixelsLaid() const { return FRunPixelsLaid; }

    static constexpr int TileSide = 64;

private:
    // A layer, or an isolated group, in the order the stack composites them, with the opacity its
    // pass-through groups give it.
    struct TItem {
        TLayerNode Node;
        int Opacity = 255;
        bool MaskOp = false;
    };
    enum class TState : std::uint8_t { Unknown, Plain, Kept };
    using TTile = std::array<TRgba, TileSide * TileSide>;
    struct TCacheTile {
        TState State = TState::Unknown;
        // A run tile where the active layer is painted: its steps are worth finding; and whether
        // they were looked for.
        bool Painted = false, Stepped = false;
        // Plain: the one item that meets the tile, or -1.
        int Only = -1;
        std::unique_ptr<TTile> Pixels;
        // A run tile's steps, once found (see RunSteps); null where none decides a pixel.
        std::unique_ptr<TTile> Steps;
    };

    void Plan();
    bool Planned() const;
    void Flatten(const std::vector<TLayerNode>& list, int opacity);
    bool Meets(int item, const TPictureRect& rect) const;
    std::vector<int> Meeting(int first, int last, const TPictureRect& rect) const;
    TPictureRect TileRect(int tx, int ty) const;
    // Reads the item's row (a layer's pixels, a group's composite); false when it is transparent
    // and leaves any backdrop as it is.
    bool ReadItem(int item, int left, int y, int width, TRgba* dest) const;
    void Lay(int item, int left, int y, int width, TRgba* row);
    void BaseRow(int left, int y, int width, TRgba* row) const;
    TCacheTile& BelowTile(int tx, int ty);
    TCacheTile& RunTile(int tx, int ty);
    // RunSteps' scratch: the pixels it probes, each run layer's source for them, the probes, and
    // per channel the backdrop bytes known to give the low result and the high one.
    struct TStepScratch {
        std::vector<int> At;
        std::vector<TRgba> Row, Source, Low, High, Mid, Below, Above;
        std::size_t Bytes() const;
    };
    void RunSteps(int tx, int ty, TCacheTile& tile, TStepScratch& scratch) const;
    void FindSteps(const TPictureRect& rect);
    TCacheTile& RunTileAt(int tx, int ty) {
        return FRun[std::size_t(ty) * std::size_t(FCols) + std::size_t(tx)];
    }
    void ComposeTilePart(int tx, int ty, const TPictureRect& part, TRgba* dest, std::ptrdiff_t destStride);
    void Drop(std::vector<TCacheTile>& tiles, const TPictureRect& rect);
    void Mark(std::vector<TCacheTile>& tiles, const TPictureRect& rect);

    const TBitmap& FBackground;
    const TLayerStack& FLayers;

    bool FPlanned = false;
    int FWidth = 0, FHeight = 0, FCols = 0, FRows = 0;
    TLayerId FActive = BackgroundId;
    bool FBackgroundVisible = true;
    std::vector<TItem> FItems;
    // The item holding the active layer (the layer, or the isolated group around it); FItems.size()
    // when the active layer shows nowhere (the background, a hidden layer): all is below then.
    int FActiveItem = 0;
    // The kept run above: items [FRunBegin, FRunEnd); empty when shorter than two.
    int FRunBegin = 0, FRunEnd = 0;
    std::vector<TCacheTile> FBelow, FRun;
    std::vector<TRgba> FSource, FBlack, FWhite;
    // For the tile being composed, each run layer's pixels when its tiles lie on the canvas's (null:
    // none there), or FRunRead when its rows must be read.
    std::vector<const TRgba*> FRunRows;
    TStepScratch FScratch;
    long long FRunPixelsLaid = 0;
    static inline const TRgba FRunReadMark{};
    static constexpr const TRgba* FRunRead = &FRunReadMark;
};

} // namespace ptv
