#include "ptvHistory.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

namespace ptv {

namespace {

std::atomic<std::int64_t> TileLimit{INT64_MAX};
std::atomic<std::int64_t> TilesHeld{0};

// The pool keeps at least this many free tiles (under a megabyte at 64 pixels), and beyond it
// three times the tiles of the last step it took back.
constexpr std::size_t MinPoolTiles = 64;

} // namespace

void SetHistoryTileLimit(std::int64_t tiles) {
    TileLimit.store(tiles < 0 ? 0 : tiles, std::memory_order_relaxed);
}

std::int64_t HistoryTilesHeld() {
    return TilesHeld.load(std::memory_order_relaxed);
}

// One step. A tile step belongs to a canvas of one size and format; its tiles are numbered row
// by row, TilesX to a row, and Saved marks those it holds.
struct THistory::TStep {
    bool Whole = false;
    std::unique_ptr<TBitmap> Surface; // a whole step's canvas
    int Width = 0, Height = 0;
    TPixelFormat Format = pf24bit;
    int TilesX = 0, TilesY = 0;
    std::vector<std::uint8_t> Saved;
    std::vector<int> Index; // the tile each buffer holds
    std::vector<TTile> Tiles;
    // The tiles held, as a rectangle of tile numbers (empty while none).
    int MinTX = INT_MAX, MinTY = INT_MAX, MaxTX = -1, MaxTY = -1;
};

THistory::THistory(int limit, int tileSide)
    : FLimit(std::max(limit, 0)), FTileSide(std::clamp(tileSide, 8, 1024)) {}

THistory::~THistory() {
    Clear();
    TrimPool(0);
}

THistory::TTile THistory::TakeTile() {
    if (!FPool.empty()) {
        TTile tile = std::move(FPool.back());
        FPool.pop_back();
        return tile;
    }
    if (TilesHeld.load(std::memory_order_relaxed) >= TileLimit.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    TTile tile(new std::uint8_t[TileBytes()]);
    TilesHeld.fetch_add(1, std::memory_order_relaxed);
    return tile;
}

void THistory::TrimPool(std::size_t keep) {
    while (FPool.size() > keep) {
        FPool.pop_back();
        TilesHeld.fetch_sub(1, std::memory_order_relaxed);
    }
}

void THistory::Drop(std::unique_ptr<TStep> step) {
    if (!step)
        return;
    if (step->Whole) {
        FSpareSurface = std::move(step->Surface);
        return;
    }
    const std::size_t count = step->Tiles.size();
    for (TTile& tile : step->Tiles)
        FPool.push_back(std::move(tile));
    TrimPool(std::max(MinPoolTiles, 3 * count));
}

void THistory::Clear() {
    FTracked.Valid = false;
    for (auto& step : FUndo)
        Drop(std::move(step));
    for (auto& step : FRedo)
        Drop(std::move(step));
    FUndo.clear();
    FRedo.clear();
    FSpareSurface.reset();
}

THistory::TTileSpan THistory::Span(const TStep& step, int index) const {
    const int x0 = index % step.TilesX * FTileSide, y0 = index / step.TilesX * FTileSide;
    const std::size_t bpp = std::size_t(TBitmap::BytesPerPixel(step.Format));
    return {y0, std::min(FTileSide, step.Height - y0), std::size_t(x0) * bpp,
            std::size_t(std::min(FTileSide, step.Width - x0)) * bpp};
}

// A new step on top: the oldest beyond the limit goes, and the redo list is emptied.
void THistory::Push(std::unique_ptr<TStep> step) {
    FUndo.push_front(std::move(step));
    while (int(FUndo.size()) > FLimit) {
        Drop(std::move(FUndo.back()));
        FUndo.pop_back();
    }
    for (auto& entry : FRedo)
        Drop(std::move(entry));
    FRedo.clear();
}

void THistory::SaveUndo(const TBitmap& canvas) {
    FTracked.Valid = false;
    // Everything that needs memory first: a step that cannot be made leaves the history alone.
    auto step = std::make_unique<TStep>();
    step->Width = canvas.Width();
    step->Height = canvas.Height();
    step->Format = canvas.PixelFormat();
    step->TilesX = (step->Width + FTileSide - 1) / FTileSide;
    step->TilesY = (step->Height + FTileSide - 1) / FTileSide;
    step->Saved.assign(std::size_t(step->TilesX) * std::size_t(step->TilesY), 0);
    Push(std::move(step));
}

void THistory::SaveWhole(const TBitmap& canvas) {
    FTracked.Valid = false;
    // The copy goes into a surface the history can spare: the spare one, else the oldest step's
    // when the list is full, else a redo step's (the new step empties the redo list). Assign
    // leaves the target as it was when it cannot have the memory.
    const bool full = int(FUndo.size()) >= FLimit;
    TBitmap* target = FSpareSurface.get();
    if (!target && full && !FUndo.empty() && FUndo.back()->Whole)
        target = FUndo.back()->Surface.get();
    if (!target)
        for (auto& entry : FRedo)
            if (entry->Whole)
                target = entry->Surface.get();
    std::unique_ptr<TBitmap> fresh;
    if (!target) {
        fresh = std::make_unique<TBitmap>();
        target = fresh.get();
    }
    target->Assign(canvas);

    auto step = std::make_unique<TStep>();
    step->Whole = true;
    if (fresh) {
        step->Surface = std::move(fresh);
    } else if (target == FSpareSurface.get()) {
        step->Surface = std::move(FSpareSurface);
    } else {
        // Taken from a step about to be dropped: that step gives its surface up first.
        for (auto* list : {&FUndo, &FRedo})
            for (auto& entry : *list)
                if (entry->Whole && entry->Surface.get() == target)
                    step->Surface = std::move(entry->Surface);
    }
    Push(std::move(step));
}

namespace {

// A tile's rows into its buffer. The buffer is not read again until Undo, so on x86-64 its bytes
// bypass the cache (streaming stores): the copy does not first fetch the buffer's old contents
// (as an ordinary store does), nor push the canvas out of the cache, and saving tiles costs
// about what copying the same bytes at once does.
void CopyTileRows(std::uint8_t* tile, const TBitmap& canvas, int top, int rows, std::size_t offset,
                  std::size_t rowBytes) {
#if defined(__SSE2__)
    if (rowBytes % 16 == 0 && reinterpret_cast<std::uintptr_t>(tile) % 16 == 0) {
        for (int r = 0; r < rows; ++r) {
            const auto* from = reinterpret_cast<const __m128i*>(canvas.ScanLine(top + r) + offset);
            auto* to = reinterpret_cast<__m128i*>(tile + std::size_t(r) * rowBytes);
            for (std::size_t k = 0; k < rowBytes / 16; ++k)
                _mm_stream_si128(to + k, _mm_loadu_si128(from + k));
        }
        _mm_sfence(); // the tile is whole before anyone reads it
        return;
    }
#endif
    for (int r = 0; r < rows; ++r)
        std::memcpy(tile + std::size_t(r) * rowBytes, canvas.ScanLine(top + r) + offset, rowBytes);
}

} // namespace

void THistory::Track(TStep& step, const TBitmap& canvas, int tx0, int ty0, int tx1, int ty1) {
    if (step.Width != canvas.Width() || step.Height != canvas.Height() || step.Format != canvas.PixelFormat())
        throw Exception("The undo history does not match the canvas.");
    // Room for every tile of the rectangle first, so that nothing is half recorded when memory
    // runs out: a tile taken is always stored. The lists grow geometrically, so a step of n tiles
    // costs n, not n squared, however the rectangles come.
    std::size_t needed = 0;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            needed += step.Saved[std::size_t(ty) * std::size_t(step.TilesX) + std::size_t(tx)] ? 0 : 1;
    if (needed == 0)
        return;
    if (step.Tiles.capacity() < step.Tiles.size() + needed) {
        const std::size_t room = std::max(step.Tiles.size() + needed, 2 * step.Tiles.capacity());
        step.Index.reserve(room);
        step.Tiles.reserve(room);
    }
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::size_t index = std::size_t(ty) * std::size_t(step.TilesX) + std::size_t(tx);
            if (step.Saved[index])
                continue;
            TTile tile = TakeTile();
            const TTileSpan span = Span(step, int(index));
            CopyTileRows(tile.get(), canvas, span.Top, span.Rows, span.Offset, span.RowBytes);
            step.Index.push_back(int(index));
            step.Tiles.push_back(std::move(tile));
            step.Saved[index] = 1;
            step.MinTX = std::min(step.MinTX, tx);
            step.MinTY = std::min(step.MinTY, ty);
            step.MaxTX = std::max(step.MaxTX, tx);
            step.MaxTY = std::max(step.MaxTY, ty);
        }
}

void THistory::AboutToWrite(const TBitmap& canvas, int left, int top, int width, int height) {
    const std::int64_t l = std::max<std::int64_t>(left, 0), t = std::max<std::int64_t>(top, 0);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t(left) + width, canvas.Width());
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(top) + height, canvas.Height());
    if (l >= r || t >= b)
        return;
    const int tx0 = int(l / FTileSide), ty0 = int(t / FTileSide);
    const int tx1 = int((r - 1) / FTileSide), ty1 = int((b - 1) / FTileSide);
    // Dabs a few pixels apart mostly cover the tiles the one before covered, all saved by then.
    if (FTracked.Valid && FTracked.TX0 == tx0 && FTracked.TY0 == ty0 && FTracked.TX1 == tx1 &&
        FTracked.TY1 == ty1)
        return;
    // The newest step back and the newest forward each describe a canvas that differs from this
    // one only where they hold tiles: a tile about to change must be in both first.
    FTracked.Valid = false;
    for (auto* list : {&FUndo, &FRedo})
        if (!list->empty() && !list->front()->Whole)
            Track(*list->front(), canvas, tx0, ty0, tx1, ty1);
    FTracked = {true, tx0, ty0, tx1, ty1};
}

void THistory::SwapTiles(TStep& step, TBitmap& canvas) const {
    if (step.Width != canvas.Width() || step.Height != canvas.Height() || step.Format != canvas.PixelFormat())
        throw Exception("The undo history does not match the canvas.");
    std::uint8_t row[3 * 1024]; // a tile row: tiles are at most 1024 pixels wide
    for (std::size_t i = 0; i < step.Tiles.size(); ++i) {
        const TTileSpan span = Span(step, step.Index[i]);
        for (int r = 0; r < span.Rows; ++r) {
            std::uint8_t* a = canvas.ScanLine(span.Top + r) + span.Offset;
            std::uint8_t* b = step.Tiles[i].get() + std::size_t(r) * span.RowBytes;
            std::memcpy(row, a, span.RowBytes);
            std::memcpy(a, b, span.RowBytes);
            std::memcpy(b, row, span.RowBytes);
        }
    }
}

std::vector<THistory::TChange::TPart> THistory::Parts(const TStep& step) const {
    std::vector<int> tiles = step.Index;
    std::sort(tiles.begin(), tiles.end());
    // Runs of neighbouring tiles in a row, in tile numbers: row, first and last column.
    struct TRun {
        int Row, First, Last;
    };
    std::vector<TRun> runs;
    for (const int tile : tiles) {
        const int row = tile / step.TilesX, column = tile % step.TilesX;
        if (!runs.empty() && runs.back().Row == row && runs.back().Last + 1 == column)
            runs.back().Last = column;
        else
            runs.push_back({row, column, column});
    }
    // A run under one over the same columns joins it (runs come row by row, left to right).
    std::vector<TChange::TPart> parts;
    std::vector<std::pair<TRun, std::size_t>> open; // the runs of the row above, with their parts
    std::vector<std::pair<TRun, std::size_t>> next;
    int row = -1;
    for (const TRun& run : runs) {
        if (run.Row != row) {
            open = run.Row == row + 1 ? std::move(next) : decltype(open){};
            next.clear();
            row = run.Row;
        }
        const int left = run.First * FTileSide, top = run.Row * FTileSide;
        const int right = std::min((run.Last + 1) * FTileSide, step.Width);
        const int bottom = std::min((run.Row + 1) * FTileSide, step.Height);
        const auto above = std::find_if(open.begin(), open.end(), [&](const auto& entry) {
            return entry.first.First == run.First && entry.first.Last == run.Last;
        });
        if (above != open.end()) {
            TChange::TPart& part = parts[above->second];
            part.Height = bottom - part.Top;
            next.emplace_back(run, above->second);
        } else {
            parts.push_back({left, top, right - left, bottom - top});
            next.emplace_back(run, parts.size() - 1);
        }
    }
    return parts;
}

THistory::TChange THistory::Swap(std::deque<std::unique_ptr<TStep>>& from,
                                 std::deque<std::unique_ptr<TStep>>& to, TBitmap& canvas) {
    if (from.empty())
        return {};
    FTracked.Valid = false;
    TStep& step = *from.front();
    TChange change;
    if (step.Whole) {
        std::swap(canvas, *step.Surface);
        change.Whole = true;
    } else {
        SwapTiles(step, canvas);
        if (step.MaxTX >= 0) {
            change.Left = step.MinTX * FTileSide;
            change.Top = step.MinTY * FTileSide;
            change.Width = std::min((step.MaxTX + 1) * FTileSide, step.Width) - change.Left;
            change.Height = std::min((step.MaxTY + 1) * FTileSide, step.Height) - change.Top;
            change.Parts = Parts(step);
        }
    }
    to.push_front(std::move(from.front()));
    from.pop_front();
    while (int(to.size()) > FLimit) {
        Drop(std::move(to.back()));
        to.pop_back();
    }
    return change;
}

THistory::TChange THistory::Undo(TBitmap& canvas) {
    return Swap(FUndo, FRedo, canvas);
}

THistory::TChange THistory::Redo(TBitmap& canvas) {
    return Swap(FRedo, FUndo, canvas);
}

std::vector<TBitmap> THistory::States(const std::deque<std::unique_ptr<TStep>>& list,
                                      const TBitmap& canvas) const {
    std::vector<TBitmap> states;
    TBitmap state;
    state.Assign(canvas);
    for (const auto& step : list) {
        if (step->Whole) {
            state.Assign(*step->Surface);
        } else {
            // The step's tiles laid over the state next to it.
            for (std::size_t i = 0; i < step->Tiles.size(); ++i) {
                const TTileSpan span = Span(*step, step->Index[i]);
                for (int r = 0; r < span.Rows; ++r)
                    std::memcpy(state.ScanLine(span.Top + r) + span.Offset,
                                step->Tiles[i].get() + std::size_t(r) * span.RowBytes, span.RowBytes);
            }
        }
        states.emplace_back();
        states.back().Assign(state);
    }
    return states;
}

std::vector<TBitmap> THistory::UndoStates(const TBitmap& canvas) const {
    return States(FUndo, canvas);
}

std::vector<TBitmap> THistory::RedoStates(const TBitmap& canvas) const {
    return States(FRedo, canvas);
}

std::size_t THistory::BytesOf(const TStep& step) const {
    return step.Whole ? std::size_t(step.Surface->BytesPerLine()) * std::size_t(step.Surface->Height())
                      : step.Tiles.size() * TileBytes() + step.Saved.size();
}

std::size_t THistory::StepBytes() const {
    std::size_t bytes = 0;
    for (const auto* list : {&FUndo, &FRedo})
        for (const auto& step : *list)
            bytes += BytesOf(*step);
    return bytes;
}

std::size_t THistory::UndoStepBytes(int index) const {
    return index >= 0 && index < int(FUndo.size()) ? BytesOf(*FUndo[std::size_t(index)]) : 0;
}

void THistory::DropOldestUndo() {
    if (FUndo.empty())
        return;
    // The tracked tiles are the newest step's: dropping it forgets them.
    if (FUndo.size() == 1)
        FTracked.Valid = false;
    Drop(std::move(FUndo.back()));
    FUndo.pop_back();
}

std::size_t THistory::PoolBytes() const {
    return FPool.size() * TileBytes() +
           (FSpareSurface ? std::size_t(FSpareSurface->BytesPerLine()) * std::size_t(FSpareSurface->Height())
                          : 0);
}

} // namespace ptv
