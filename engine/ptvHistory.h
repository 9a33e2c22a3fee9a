// The undo and redo history of one canvas, kept as what each step changed. The canvas stays one
// surface; a step holds, for the square tiles the canvas changed on while the step was the newest,
// the pixels those tiles had, saved just before their first change. Undo swaps a step's tiles with
// the canvas's, so the step then holds what Redo swaps back: neither copies more than the step's
// tiles. A change of every pixel or of the size is a whole step, holding the whole surface.
//
// Seen from outside it behaves as a list of complete canvas copies would: up to Limit steps each
// way, a new step empties the redo list and drops the oldest beyond the limit, and Undo followed by
// Redo gives back exactly the canvas before, size included.
//
// Tiles freed by dropped steps go to a pool and are reused; the pool gives memory back when it
// holds more than a few steps' worth. Standard library only; one thread (the document's).
#pragma once

#include "ptvShared.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ptv {

class THistory {
public:
    // 64 pixels square: bench/ptvHistoryBench.cpp compares 64 and 128 (memory for thin strokes,
    // the cost of tracking a dab, the cost of an undo).
    static constexpr int DefaultTileSide = 64;

    explicit THistory(int limit = 30, int tileSide = DefaultTileSide);
    ~THistory();
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;

    int Limit() const { return FLimit; }
    int TileSide() const { return FTileSide; }
    int UndoCount() const { return int(FUndo.size()); }
    int RedoCount() const { return int(FRedo.size()); }

    // Opens a step that returns to the canvas as it is now. Nothing is copied: each tile is saved
    // as it is about to change (AboutToWrite). Empties the redo list; drops the oldest step beyond
    // the limit.
    void SaveUndo(const TBitmap& canvas);
    // A step that keeps the whole canvas, size and format included, for a change of every pixel or
    // of the size. The copy is made before anything else changes: one that cannot be made raises
    // and leaves the history as it was.
    void SaveWhole(const TBitmap& canvas);
    // The canvas is about to be written inside the rectangle (clipped to it): the newest step each
    // way saves the tiles of the rectangle it has not saved yet. Raises std::bad_alloc when a tile
    // cannot be had; the tiles saved until then are kept, every step still returns to its state,
    // and the canvas must then not be written.
    void AboutToWrite(const TBitmap& canvas, int left, int top, int width, int height);

    // What a step back or forward changed on the canvas: all of it (a whole step; the size may
    // have changed), the bounding rectangle of the step's tiles, or nothing.
    struct TChange {
        bool Whole = false;
        int Left = 0, Top = 0, Width = 0, Height = 0;
        // A tile step's tiles as a few rectangles that cover exactly them: runs of neighbouring
        // tiles in a row, and runs that span the same columns in neighbouring rows joined. A
        // stroke from corner to corner changes these, not its bounding rectangle.
        struct TPart {
            int Left, Top, Width, Height;
        };
        std::vector<TPart> Parts;
        bool Empty() const { return !Whole && (Width <= 0 || Height <= 0); }
    };
    // Nothing happens on an empty list.
    TChange Undo(TBitmap& canvas);
    TChange Redo(TBitmap& canvas);
    // Drops every step (a document's history when it is closed, or a fresh start).
    void Clear();

    // The canvas each step returns to, newest first, made in full: for tests that compare the
    // history with a list of canvas copies.
    std::vector<TBitmap> UndoStates(const TBitmap& canvas) const;
    std::vector<TBitmap> RedoStates(const TBitmap& canvas) const;

    // Bytes held by the steps (tiles and whole surfaces), and by the pool of free tiles.
    std::size_t StepBytes() const;
    std::size_t PoolBytes() const;
    // Bytes held by one step back (0 the newest), counted as StepBytes counts.
    std::size_t UndoStepBytes(int index) const;
    // Drops the oldest step back (a budget of bytes beyond the limit of steps).
    void DropOldestUndo();

private:
    struct TStep;
    using TTile = std::unique_ptr<std::uint8_t[]>;

    std::size_t TileBytes() const { return std::size_t(FTileSide) * FTileSide * 3; }
    // Where a step's tile lies on its canvas: first row, rows, the byte offset of its left edge in
    // a row and the bytes of one of its rows (its buffer holds the rows packed).
    struct TTileSpan {
        int Top, Rows;
        std::size_t Offset, RowBytes;
    };
    TTileSpan Span(const TStep& step, int index) const;
    std::vector<TChange::TPart> Parts(const TStep& step) const;
    TTile TakeTile();
    void Drop(std::unique_ptr<TStep> step);
    void Push(std::unique_ptr<TStep> step);
    void TrimPool(std::size_t keep);
    void Track(TStep& step, const TBitmap& canvas, int tx0, int ty0, int tx1, int ty1);
    std::size_t BytesOf(const TStep& step) const;
    TChange Swap(std::deque<std::unique_ptr<TStep>>& from, std::deque<std::unique_ptr<TStep>>& to,
                 TBitmap& canvas);
    void SwapTiles(TStep& step, TBitmap& canvas) const;
    std::vector<TBitmap> States(const std::deque<std::unique_ptr<TStep>>& list, const TBitmap& canvas) const;

    int FLimit;
    int FTileSide;
    std::deque<std::unique_ptr<TStep>> FUndo; // index 0 is the newest
    std::deque<std::unique_ptr<TStep>> FRedo;
    std::vector<TTile> FPool;
    // A whole step's surface given back, kept for the next whole step of the same size: a
    // canvas-sized block is not allocated and touched afresh for every filter.
    std::unique_ptr<TBitmap> FSpareSurface;
    // The tiles of the last AboutToWrite, all saved in the newest steps since: any change of the
    // lists forgets them.
    struct TTracked {
        bool Valid = false;
        int TX0 = 0, TY0 = 0, TX1 = 0, TY1 = 0;
    } FTracked;
};

// The most tiles all histories may hold together, pool included (tests lower it to make a tile
// fail on purpose; the default has no bound but the memory).
void SetHistoryTileLimit(std::int64_t tiles);
// The tiles all histories hold together, pool included.
std::int64_t HistoryTilesHeld();

} // namespace ptv
