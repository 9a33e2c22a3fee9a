// The tiled history against the plain one it stands in for: a list of complete canvas copies.
// Random sequences of strokes, whole-canvas changes, size changes, undos, redos and writes
// must leave the same canvas and the same states to go back and forward to, step for step.
#include "ptvHistory.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <new>
#include <random>
#include <set>
#include <vector>

using namespace ptv;

namespace {

std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint8_t> all;
    const int bpp = bitmap.PixelFormat() == pf8bit ? 1 : 3;
    for (int y = 0; y < bitmap.Height(); ++y)
        all.insert(all.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bpp * bitmap.Width());
    all.push_back(std::uint8_t(bitmap.Width()));
    all.push_back(std::uint8_t(bitmap.Height()));
    return all;
}

// The history as complete copies, as the document kept it before tiles.
struct TCopyHistory {
    int Limit;
    std::deque<TBitmap> Undo, Redo; // index 0 is the newest

    void Save(const TBitmap& canvas) {
        Undo.emplace_front();
        Undo.front().Assign(canvas);
        if (int(Undo.size()) > Limit)
            Undo.pop_back();
        Redo.clear();
    }
    static void Swap(std::deque<TBitmap>& from, std::deque<TBitmap>& to, TBitmap& canvas, int limit) {
        if (from.empty())
            return;
        std::swap(canvas, from.front());
        to.push_front(std::move(from.front()));
        from.pop_front();
        if (int(to.size()) > limit)
            to.pop_back();
    }
};

// Writes random bytes into the rectangle (clipped), as a dab would, after telling the history.
void Write(THistory& history, TBitmap& canvas, int left, int top, int width, int height, std::mt19937& rng) {
    history.AboutToWrite(canvas, left, top, width, height);
    const int bpp = canvas.PixelFormat() == pf8bit ? 1 : 3;
    for (int y = std::max(top, 0); y < std::min(top + height, canvas.Height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, canvas.Width()); ++x)
            for (int c = 0; c < bpp; ++c)
                canvas.ScanLine(y)[bpp * x + c] = std::uint8_t(rng());
}

void Fill(TBitmap& canvas, std::mt19937& rng) {
    const int bpp = canvas.PixelFormat() == pf8bit ? 1 : 3;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < bpp * canvas.Width(); ++x)
            canvas.ScanLine(y)[x] = std::uint8_t(rng());
}

void ExpectSame(const THistory& tiled, const TCopyHistory& copies, const TBitmap& canvas,
                const TBitmap& reference) {
    ASSERT_EQ(Pixels(canvas), Pixels(reference));
    ASSERT_EQ(tiled.UndoCount(), int(copies.Undo.size()));
    ASSERT_EQ(tiled.RedoCount(), int(copies.Redo.size()));
    const std::vector<TBitmap> undo = tiled.UndoStates(canvas), redo = tiled.RedoStates(canvas);
    for (std::size_t i = 0; i < undo.size(); ++i)
        ASSERT_EQ(Pixels(undo[i]), Pixels(copies.Undo[i])) << "undo step " << i;
    for (std::size_t i = 0; i < redo.size(); ++i)
        ASSERT_EQ(Pixels(redo[i]), Pixels(copies.Redo[i])) << "redo step " << i;
}

} // namespace

// Strokes (dabs along tile borders, across corners, partly and wholly off the canvas, or on the
// rectangle written last whatever steps came between), Escape, whole-canvas changes, size
// changes, undos and redos in random order, on canvases that are and are not whole numbers of
// tiles, 24-bit and 8-bit: the canvas and every state each way match the copies after each
// operation.
TEST(History, RandomSequencesMatchAListOfCopies) {
    struct Case {
        int Width, Height, Tile, Limit;
        TPixelFormat Format;
    } cases[] = {
        {64, 48, 16, 30, pf24bit}, {131, 77, 16, 30, pf24bit}, {50, 50, 64, 30, pf24bit},
        {97, 61, 8, 5, pf24bit},   {70, 45, 16, 30, pf8bit},   {200, 130, 64, 3, pf24bit},
    };
    std::mt19937 rng(1217);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << ", tiles of " << c.Tile
                                        << ", limit " << c.Limit << (c.Format == pf8bit ? ", 8-bit" : ""));
        THistory tiled(c.Limit, c.Tile);
        TCopyHistory copies{c.Limit, {}, {}};
        TBitmap canvas(c.Width, c.Height, c.Format), reference;
        Fill(canvas, rng);
        reference.Assign(canvas);
        int lastL = 0, lastT = 0, lastW = 1, lastH = 1;
        auto rect = [&](int& l, int& t, int& w, int& h) {
            const int kind = int(rng() % 5);
            if (kind == 4) { // the rectangle of the write before, across whatever came between
                l = lastL, t = lastT, w = lastW, h = lastH;
                return;
            }
            w = 1 + int(rng() % 40);
            h = 1 + int(rng() % 40);
            if (kind == 0) { // on a tile border
                l = int(rng() % 8) * c.Tile - w / 2;
                t = int(rng() % 8) * c.Tile - h / 2;
            } else if (kind == 1) { // partly or wholly off the canvas
                l = int(rng() % (c.Width + 80)) - 60;
                t = int(rng() % (c.Height + 80)) - 60;
            } else {
                l = int(rng() % c.Width);
                t = int(rng() % c.Height);
            }
            lastL = l, lastT = t, lastW = w, lastH = h;
        };
        // The same random bytes into a rectangle of the canvas (through the tiled history) and of
        // the reference (which the copies need not be told of).
        auto writeBoth = [&] {
            int l, t, w, h;
            rect(l, t, w, h);
            std::mt19937 same = rng;
            Write(tiled, canvas, l, t, w, h, rng);
            THistory none(0);
            Write(none, reference, l, t, w, h, same);
        };
        for (int op = 0; op < 400; ++op) {
            SCOPED_TRACE(op);
            const int kind = int(rng() % 10);
            if (kind <= 3) { // a stroke of a few dabs; one in four ends with Escape
                tiled.SaveUndo(canvas);
                copies.Save(reference);
                const int dabs = 1 + int(rng() % 6);
                for (int d = 0; d < dabs; ++d)
                    writeBoth();
                if (rng() % 4 == 0) {
                    tiled.Undo(canvas);
                    TCopyHistory::Swap(copies.Undo, copies.Redo, reference, c.Limit);
                }
            } else if (kind == 4) { // a filter or Erase: every pixel
                tiled.SaveWhole(canvas);
                copies.Save(reference);
                std::mt19937 same = rng;
                Fill(canvas, rng);
                Fill(reference, same);
            } else if (kind == 5) { // Resize canvas
                tiled.SaveWhole(canvas);
                copies.Save(reference);
                const int w = 1 + int(rng() % (c.Width + 30)), h = 1 + int(rng() % (c.Height + 30));
                canvas.SetSize(w, h);
                reference.SetSize(w, h);
            } else if (kind <= 7) {
                tiled.Undo(canvas);
                TCopyHistory::Swap(copies.Undo, copies.Redo, reference, c.Limit);
            } else if (kind == 8) {
                tiled.Redo(canvas);
                TCopyHistory::Swap(copies.Redo, copies.Undo, reference, c.Limit);
            } else { // a write with no new step (after an undo or a redo): both ways stay true
                writeBoth();
            }
            ExpectSame(tiled, copies, canvas, reference);
        }
    }
}

// The counts of the history: 31 strokes leave 30 steps; 30 undos then 30 redos come back to the
// last canvas; a new stroke empties the redo list; empty lists change nothing.
TEST(History, ThirtyStepsEachWay) {
    THistory history;
    TBitmap canvas(300, 200);
    std::mt19937 rng(31);
    Fill(canvas, rng);
    EXPECT_TRUE(history.Undo(canvas).Empty());
    EXPECT_TRUE(history.Redo(canvas).Empty());
    for (int i = 0; i < 31; ++i) {
        history.SaveUndo(canvas);
        Write(history, canvas, 9 * i, 5 * i, 40, 30, rng);
    }
    EXPECT_EQ(history.UndoCount(), 30);
    const std::vector<std::uint8_t> last = Pixels(canvas);
    for (int i = 0; i < 30; ++i)
        history.Undo(canvas);
    EXPECT_EQ(history.UndoCount(), 0);
    EXPECT_EQ(history.RedoCount(), 30);
    for (int i = 0; i < 30; ++i)
        history.Redo(canvas);
    EXPECT_EQ(Pixels(canvas), last);
    history.Undo(canvas);
    history.SaveUndo(canvas);
    EXPECT_EQ(history.RedoCount(), 0);
}

// An undo tells what it changed: the step's tiles (a stroke's band), or the whole canvas for a
// whole step.
TEST(History, UndoNamesTheRectangleOfTheStepsTiles) {
    THistory history(30, 64);
    TBitmap canvas(1000, 700);
    std::mt19937 rng(5);
    history.SaveUndo(canvas);
    Write(history, canvas, 100, 130, 300, 20, rng); // tiles 1..6 across, 2 down
    const THistory::TChange change = history.Undo(canvas);
    EXPECT_FALSE(change.Whole);
    EXPECT_EQ(change.Left, 64);
    EXPECT_EQ(change.Top, 128);
    EXPECT_EQ(change.Width, 7 * 64 - 64);
    EXPECT_EQ(change.Height, 64);
    // At the canvas's far corner the rectangle stops at its edge.
    history.SaveUndo(canvas);
    Write(history, canvas, 990, 690, 30, 30, rng);
    const THistory::TChange corner = history.Undo(canvas);
    EXPECT_EQ(corner.Left + corner.Width, 1000);
    EXPECT_EQ(corner.Top + corner.Height, 700);
    history.SaveWhole(canvas);
    EXPECT_TRUE(history.Undo(canvas).Whole);
}

// An undo also names the step's tiles as a few rectangles covering exactly them, none twice: a
// band is one rectangle, a stroke from corner to corner a rectangle a run of tiles, never the
// canvas between; whatever the undo changed lies inside them.
TEST(History, UndoNamesThePartsTheStepHolds) {
    const struct {
        const char* Name;
        std::vector<std::array<int, 4>> Writes; // left, top, width, height
        std::size_t Parts;                      // how many rectangles at most
    } strokes[] = {
        {"a band", {{100, 130, 300, 20}}, 1},
        {"a block", {{10, 10, 150, 150}}, 1},
        {"corner to corner", {}, 2 * 11},
        {"two apart", {{0, 0, 10, 10}, {900, 600, 50, 50}}, 2},
        {"the far corner", {{990, 690, 30, 30}}, 1},
    };
    for (const auto& stroke : strokes) {
        SCOPED_TRACE(stroke.Name);
        THistory history(30, 64);
        TBitmap canvas(1000, 700);
        std::mt19937 rng(8);
        Fill(canvas, rng);
        std::vector<std::array<int, 4>> writes = stroke.Writes;
        if (writes.empty())
            for (int x = 0; x < 1000; x += 10)
                writes.push_back({x - 20, x * 7 / 10 - 20, 40, 40});
        history.SaveUndo(canvas);
        // The tiles the writes reach, as the history counts them.
        std::set<std::pair<int, int>> tiles;
        for (const auto& [left, top, width, height] : writes) {
            Write(history, canvas, left, top, width, height, rng);
            for (int y = std::max(top, 0); y < std::min(top + height, 700); ++y)
                for (int x = std::max(left, 0); x < std::min(left + width, 1000); ++x)
                    tiles.insert({x / 64, y / 64});
        }
        const std::vector<std::uint8_t> painted = Pixels(canvas);
        const THistory::TChange change = history.Undo(canvas);
        ASSERT_FALSE(change.Parts.empty());
        EXPECT_LE(change.Parts.size(), stroke.Parts);
        std::set<std::pair<int, int>> covered;
        for (const auto& part : change.Parts) {
            EXPECT_EQ(part.Left % 64, 0);
            EXPECT_EQ(part.Top % 64, 0);
            EXPECT_TRUE(part.Left + part.Width <= 1000 && part.Top + part.Height <= 700);
            for (int ty = part.Top / 64; ty * 64 < part.Top + part.Height; ++ty)
                for (int tx = part.Left / 64; tx * 64 < part.Left + part.Width; ++tx)
                    EXPECT_TRUE(covered.insert({tx, ty}).second) << "tile " << tx << ", " << ty << " twice";
        }
        EXPECT_EQ(covered, tiles);
        const std::vector<std::uint8_t> undone = Pixels(canvas);
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 1000; ++x) {
                const std::size_t at = 3 * (std::size_t(y) * 1000 + std::size_t(x));
                if (painted[at] != undone[at] || painted[at + 1] != undone[at + 1] ||
                    painted[at + 2] != undone[at + 2]) {
                    ASSERT_TRUE(covered.count({x / 64, y / 64}))
                        << "changed outside the parts at " << x << ", " << y;
                }
            }
    }
}

// A tile that cannot be had: AboutToWrite raises before the canvas is written, the tiles saved
// until then stay, and Undo restores the canvas exactly as it was before the stroke.
TEST(History, ATileThatCannotBeHadLeavesTheStrokeUndoable) {
    THistory history(30, 16);
    TBitmap canvas(160, 160);
    std::mt19937 rng(7);
    Fill(canvas, rng);
    const std::vector<std::uint8_t> before = Pixels(canvas);
    history.SaveUndo(canvas);
    SetHistoryTileLimit(6);
    Write(history, canvas, 0, 0, 40, 20, rng); // 3 x 2 tiles: the limit reached
    const std::vector<std::uint8_t> painted = Pixels(canvas);
    EXPECT_THROW(history.AboutToWrite(canvas, 30, 10, 40, 20), std::bad_alloc); // needs 3 more
    EXPECT_EQ(Pixels(canvas), painted) << "nothing written";
    SetHistoryTileLimit(INT64_MAX);
    history.Undo(canvas);
    EXPECT_EQ(Pixels(canvas), before);
    history.Redo(canvas);
    EXPECT_EQ(Pixels(canvas), painted);
}

// Memory that runs out part-way through a rectangle, at several tiles: AboutToWrite raises, every
// tile taken until then is kept whole in the step (none lost, none half copied), the stroke goes
// on once memory is back, and Undo brings back the canvas exactly.
TEST(History, MemoryRunningOutPartWayRecordsNothingByHalves) {
    for (const std::int64_t limit : {0, 1, 2, 5, 9, 14, 29}) {
        SCOPED_TRACE(limit);
        THistory history(30, 16);
        TBitmap canvas(160, 160);
        std::mt19937 rng(11);
        Fill(canvas, rng);
        const std::vector<std::uint8_t> before = Pixels(canvas);
        history.SaveUndo(canvas);
        Write(history, canvas, 100, 100, 20, 20, rng); // a dab before: 2 x 2 tiles
        const std::int64_t held = HistoryTilesHeld();
        SetHistoryTileLimit(held + limit);
        const std::vector<std::uint8_t> painted = Pixels(canvas);
        // 10 x 4 tiles, all but two of them new.
        EXPECT_THROW(history.AboutToWrite(canvas, 5, 60, 150, 60), std::bad_alloc);
        EXPECT_EQ(HistoryTilesHeld(), held + limit) << "every tile taken is held";
        EXPECT_EQ(Pixels(canvas), painted);
        SetHistoryTileLimit(INT64_MAX);
        Write(history, canvas, 5, 60, 150, 60, rng);
        const std::vector<std::uint8_t> after = Pixels(canvas);
        EXPECT_TRUE(history.Undo(canvas).Left <= 5);
        EXPECT_EQ(Pixels(canvas), before);
        history.Redo(canvas);
        EXPECT_EQ(Pixels(canvas), after);
    }
}

// A step costs what it changed: 30 thin strokes on a big canvas hold a small part of 30 copies;
// a new step records nothing until the canvas is written; dropped steps' tiles are reused, and a
// pool grown by a big step gives memory back once smaller steps follow.
TEST(History, MemoryFollowsWhatChanged) {
    THistory history;
    TBitmap canvas(4000, 3000);
    history.SaveUndo(canvas);
    EXPECT_LT(history.StepBytes(), 12288u)
        << "an open step copies nothing: its map of tiles, less than one tile";
    for (int i = 0; i < 30; ++i) {
        if (i)
            history.SaveUndo(canvas);
        for (int x = 100; x < 700; x += 2)
            history.AboutToWrite(canvas, x - 37, 40 * i + 10, 75, 75);
    }
    const std::size_t copies = 30 * std::size_t(canvas.BytesPerLine()) * 3000;
    EXPECT_LT(history.StepBytes(), copies / 50);

    // A whole-canvas stroke, undone and dropped by the next step: its tiles go to the pool, and
    // the pool keeps no more than a few steps' worth once small steps come.
    history.SaveUndo(canvas);
    history.AboutToWrite(canvas, 0, 0, 4000, 3000);
    history.Undo(canvas);
    history.SaveUndo(canvas);
    EXPECT_GT(history.PoolBytes(), 2900u * 12288) << "the big step's tiles, kept for reuse";
    const std::size_t steps = history.StepBytes();
    for (int i = 0; i < 40; ++i) {
        history.SaveUndo(canvas);
        history.AboutToWrite(canvas, 500, 500, 75, 75);
    }
    EXPECT_LE(history.StepBytes(), steps + 30 * 4 * 12288);
    EXPECT_LE(history.PoolBytes(), 64u * 12288 + 3 * 4 * 12288 * 2) << "the pool gave the rest back";
}
