#include "ptvStackCompositor.h"

#include "ptvParallel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ptv {

namespace {

// The opacity a pass-through group hands its children, as TLayerStack composites it.
int Times(int opacity, int inherited) {
    return inherited == 255 ? opacity : int(std::lrint(opacity * inherited / 255.0));
}

bool IsMaskOp(int mode) {
    return mode == lmDestinationIn || mode == lmDestinationAtop;
}

static_assert(TStackCompositor::TileSide == TRgbaTiles::TileSide, "kept tiles lie on the layers' tiles");

bool LayerMeets(const TLayerNode& node, const TPictureRect& rect) {
    if (node.Pixels) {
        bool met = false;
        node.Pixels->ForEachTile({rect.Left - node.OffsetX, rect.Top - node.OffsetY, rect.Width, rect.Height},
                                 [&](int, int, const TRgbaTiles::TTile&) { met = true; });
        return met;
    }
    // A group shows nothing where none of its layers has pixels (hidden ones counted: erring
    // towards work, never towards a wrong pixel).
    return std::any_of(node.Children.begin(), node.Children.end(),
                       [&](const TLayerNode& child) { return LayerMeets(child, rect); });
}

// A colour channel: 0 blue, 1 green, 2 red.
constexpr std::uint8_t& Channel(TRgba& p, int c) {
    return c == 0 ? p.B : c == 1 ? p.G : p.R;
}
constexpr std::uint8_t Channel(const TRgba& p, int c) {
    return c == 0 ? p.B : c == 1 ? p.G : p.R;
}

constexpr TRgba Opaque(std::uint8_t level) {
    return {level, level, level, 255};
}

} // namespace

TStackCompositor::TStackCompositor(const TBitmap& background, const TLayerStack& layers)
    : FBackground(background), FLayers(layers) {}

void TStackCompositor::Invalidate() {
    FPlanned = false;
    FItems.clear();
    FBelow.clear();
    FRun.clear();
}

bool TStackCompositor::Planned() const {
    return FPlanned && FWidth == FBackground.Width() && FHeight == FBackground.Height() &&
           FActive == FLayers.Active() && FBackgroundVisible == FLayers.BackgroundVisible;
}

void TStackCompositor::Flatten(const std::vector<TLayerNode>& list, int opacity) {
    for (const TLayerNode& node : list) {
        if (!node.Visible)
            continue;
        const int effective = Times(node.Opacity, opacity);
        if (node.Group && !node.Isolated) {
            Flatten(node.Children, effective);
            continue;
        }
        if (node.Id == FActive || (node.Group && FLayers.Contains(node.Id, FActive)))
            FActiveItem = int(FItems.size());
        FItems.push_back({node, effective, IsMaskOp(node.Mode)});
    }
}

void TStackCompositor::Plan() {
    Invalidate();
    FWidth = FBackground.Width();
    FHeight = FBackground.Height();
    FCols = (FWidth + TileSide - 1) / TileSide;
    FRows = (FHeight + TileSide - 1) / TileSide;
    FActive = FLayers.Active();
    FBackgroundVisible = FLayers.BackgroundVisible;
    FActiveItem = -1;
    Flatten(FLayers.Nodes(), 255);
    const int count = int(FItems.size());
    if (FActiveItem < 0)
        FActiveItem = count;
    // The longest run of Normal items above the active one, not clipped (source-atop keeps the
    // backdrop's alpha but is its own arithmetic): the first of the longest.
    FRunBegin = FRunEnd = 0;
    for (int i = FActiveItem + 1; i < count;) {
        const TLayerNode& node = FItems[std::size_t(i)].Node;
        if (node.Mode != lmNormal || node.ClipToBelow) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < count && FItems[std::size_t(end)].Node.Mode == lmNormal &&
               !FItems[std::size_t(end)].Node.ClipToBelow)
            ++end;
        if (end - i > FRunEnd - FRunBegin) {
            FRunBegin = i;
            FRunEnd = end;
        }
        i = end;
    }
    if (FRunEnd - FRunBegin < 2)
        FRunBegin = FRunEnd = 0;
    const std::size_t tiles = std::size_t(FCols) * std::size_t(FRows);
    FBelow.resize(tiles);
    if (FRunEnd > FRunBegin)
        FRun.resize(tiles);
    FPlanned = true;
}

bool TStackCompositor::Meets(int item, const TPictureRect& rect) const {
    const TItem& it = FItems[std::size_t(item)];
    return it.MaskOp || LayerMeets(it.Node, rect);
}

bool TStackCompositor::ReadItem(int item, int left, int y, int width, TRgba* dest) const {
    const TItem& it = FItems[std::size_t(item)];
    bool any = true;
    if (it.Node.Pixels)
        any = it.Node.Pixels->ReadRow(left - it.Node.OffsetX, y - it.Node.OffsetY, width, dest);
    else
        FLayers.NodeRow(it.Node, left, y, width, dest);
    return any || it.MaskOp;
}

// As the stack lays one of its nodes: a transparent row leaves the backdrop as it is but for the
// mask ops.
void TStackCompositor::Lay(int item, int left, int y, int width, TRgba* row) {
    if (FSource.size() < std::size_t(width))
        FSource.resize(std::size_t(width));
    if (!ReadItem(item, left, y, width, FSource.data()))
        return;
    const TItem& it = FItems[std::size_t(item)];
    CompositeLayerRow(row, FSource.data(), width, std::uint8_t(it.Opacity), it.Node.Mode,
                      it.Node.ClipToBelow);
}

void TStackCompositor::BaseRow(int left, int y, int width, TRgba* row) const {
    if (!FBackgroundVisible) {
        std::fill_n(row, width, TRgba{});
        return;
    }
    const std::uint8_t* src = FBackground.ScanLine(y) + 3 * left;
    for (int x = 0; x < width; ++x, src += 3)
        row[x] = {src[0], src[1], src[2], 255};
}

// The canvas pixels of a kept tile: whole but at the canvas's right and bottom edges.
TPictureRect TStackCompositor::TileRect(int tx, int ty) const {
    const int left = tx * TileSide, top = ty * TileSide;
    return {left, top, std::min(TileSide, FWidth - left), std::min(TileSide, FHeight - top)};
}

// The items from first up to (not including) last whose pixels meet the rectangle.
std::vector<int> TStackCompositor::Meeting(int first, int last, const TPictureRect& rect) const {
    std::vector<int> meeting;
    for (int i = first; i < last; ++i)
        if (Meets(i, rect))
            meeting.push_back(i);
    return meeting;
}

TStackCompositor::TCacheTile& TStackCompositor::BelowTile(int tx, int ty) {
    TCacheTile& tile = FBelow[std::size_t(ty) * std::size_t(FCols) + std::size_t(tx)];
    if (tile.State != TState::Unknown)
        return tile;
    const TPictureRect rect = TileRect(tx, ty);
    const auto [left, top, width, height] = rect;
    const std::vector<int> meeting = Meeting(0, FActiveItem, rect);
    if (meeting.size() < 2) {
        tile.State = TState::Plain;
        tile.Only = meeting.empty() ? -1 : meeting.front();
        return tile;
    }
    tile.Pixels = std::make_unique<TTile>();
    for (int r = 0; r < height; ++r) {
        TRgba* row = tile.Pixels->data() + r * TileSide;
        BaseRow(left, top + r, width, row);
        for (const int i : meeting)
            Lay(i, left, top + r, width, row);
    }
    tile.State = TState::Kept;
    return tile;
}

// A kept pixel of the run is opaque: the run's result for every opaque backdrop. Alpha 0 marks a
// pixel whose result depends on its backdrop.
TStackCompositor::TCacheTile& TStackCompositor::RunTile(int tx, int ty) {
    TCacheTile& tile = FRun[std::size_t(ty) * std::size_t(FCols) + std::size_t(tx)];
    if (tile.State != TState::Unknown)
        return tile;
    const TPictureRect rect = TileRect(tx, ty);
    const auto [left, top, width, height] = rect;
    const std::vector<int> meeting = Meeting(FRunBegin, FRunEnd, rect);
    if (meeting.size() < 2) {
        tile.State = TState::Plain;
        tile.Only = meeting.empty() ? -1 : meeting.front();
        return tile;
    }
    tile.Pixels = std::make_unique<TTile>();
    FBlack.resize(std::size_t(TileSide));
    FWhite.resize(std::size_t(TileSide));
    FSource.resize(std::max(FSource.size(), std::size_t(TileSide)));
    for (int r = 0; r < height; ++r) {
        std::fill_n(FBlack.data(), width, Opaque(0));
        std::fill_n(FWhite.data(), width, Opaque(255));
        for (const int i : meeting) {
            if (!ReadItem(i, left, top + r, width, FSource.data()))
                continue;
            const TItem& it = FItems[std::size_t(i)];
            CompositeLayerRow(FBlack.data(), FSource.data(), width, std::uint8_t(it.Opacity), lmNormal,
                              false);
            CompositeLayerRow(FWhite.data(), FSource.data(), width, std::uint8_t(it.Opacity), lmNormal,
                              false);
        }
        TRgba* out = tile.Pixels->data() + r * TileSide;
        for (int x = 0; x < width; ++x)
            out[x] = FBlack[std::size_t(x)] == FWhite[std::size_t(x)] && FBlack[std::size_t(x)].A == 255
                         ? FBlack[std::size_t(x)]
                         : TRgba{};
    }
    tile.State = TState::Kept;
    return tile;
}

// Where the run's result depends on an opaque backdrop, each channel's result is still a rising
// function of that channel of the backdrop alone. Where that function takes two values, one level
// apart, it is decided by a step: the result is the black backdrop's, plus one where the backdrop's
// byte lies above the step. The steps are found by halving, each probe the run's own rows over
// all the undecided pixels at once, so they are exact; such pixels are then kept (opaque) with
// their steps, and the rest (three values or more) keep alpha 0. A step of 255 never rises.
void TStackCompositor::RunSteps(int tx, int ty, TCacheTile& tile, TStepScratch& scratch) const {
    const auto [left, top, width, height] = TileRect(tx, ty);
    TRgba* kept = tile.Pixels->data();
    tile.Stepped = true;
    std::vector<int>& at = scratch.At;
    at.clear();
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            if (kept[r * TileSide + x].A == 0)
                at.push_back(r * TileSide + x);
    const std::size_t count = at.size();
    if (count == 0)
        return;
    const std::vector<int> meeting = Meeting(FRunBegin, FRunEnd, {left, top, width, height});
    scratch.Source.resize(meeting.size() * count);
    scratch.Row.resize(std::size_t(TileSide));
    for (std::size_t m = 0; m < meeting.size(); ++m) {
        TRgba* source = scratch.Source.data() + m * count;
        int readRow = -1;
        bool any = false;
        for (std::size_t k = 0; k < count; ++k) {
            const int r = at[k] / TileSide, x = at[k] % TileSide;
            if (r != readRow) {
                readRow = r;
                any = ReadItem(meeting[m], left, top + r, width, scratch.Row.data());
            }
            // A row that leaves its backdrop as it is, as a transparent source does.
            source[k] = any ? scratch.Row[std::size_t(x)] : TRgba{};
        }
    }
    // The probes: n pixels, each layer's sources count apart.
    std::size_t n = count;
    const auto runOver = [&](std::vector<TRgba>& probe) {
        for (std::size_t m = 0; m < meeting.size(); ++m)
            CompositeLayerRow(probe.data(), scratch.Source.data() + m * count, int(n),
                              std::uint8_t(FItems[std::size_t(meeting[m])].Opacity), lmNormal, false);
    };
    std::vector<TRgba>&low = scratch.Low, &high = scratch.High, &mid = scratch.Mid;
    std::vector<TRgba>&below = scratch.Below, &above = scratch.Above;
    low.assign(count, Opaque(0));
    high.assign(count, Opaque(255));
    runOver(low);
    runOver(high);
    // Only the pixels whose every channel takes at most two values, one level apart, are
    // searched; the others stay laid.
    std::size_t searched = 0;
    for (std::size_t k = 0; k < count; ++k) {
        bool two = low[k].A == 255 && high[k].A == 255;
        for (int c = 0; c < 3 && two; ++c)
            two = Channel(high[k], c) - Channel(low[k], c) <= 1;
        if (!two)
            continue;
        at[searched] = at[k];
        low[searched] = low[k];
        high[searched] = high[k];
        for (std::size_t m = 0; m < meeting.size(); ++m)
            scratch.Source[m * count + searched] = scratch.Source[m * count + k];
        ++searched;
    }
    n = searched;
    if (n == 0)
        return;
    // Halving until the backdrop bytes known to give the low result (below) and the high one
    // (above) are neighbours: eight rounds from 0 and 255.
    below.assign(n, Opaque(0));
    above.assign(n, Opaque(255));
    mid.resize(n);
    for (int round = 0; round < 8; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            for (int c = 0; c < 3; ++c)
                Channel(mid[k], c) = std::uint8_t((Channel(below[k], c) + Channel(above[k], c)) / 2);
            mid[k].A = 255;
        }
        runOver(mid);
        for (std::size_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t half = std::uint8_t((Channel(below[k], c) + Channel(above[k], c)) / 2);
                (Channel(mid[k], c) == Channel(high[k], c) ? Channel(above[k], c) : Channel(below[k], c)) =
                    half;
            }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (low[k].A != 255 || high[k].A != 255)
            continue;
        TRgba step = Opaque(255);
        bool decided = true;
        for (int c = 0; c < 3 && decided; ++c) {
            const int rise = Channel(high[k], c) - Channel(low[k], c);
            decided = rise == 0 || (rise == 1 && Channel(above[k], c) - Channel(below[k], c) == 1);
            if (rise == 1)
                Channel(step, c) = Channel(below[k], c);
        }
        if (!decided)
            continue;
        if (!tile.Steps) {
            tile.Steps = std::make_unique<TTile>();
            tile.Steps->fill(Opaque(255));
        }
        kept[at[k]] = low[k];
        (*tile.Steps)[std::size_t(at[k])] = step;
    }
}

std::size_t TStackCompositor::TStepScratch::Bytes() const {
    std::size_t bytes = At.capacity() * sizeof(int);
    for (const auto* v : {&Row, &Source, &Low, &High, &Mid, &Below, &Above})
        bytes += v->capacity() * sizeof(TRgba);
    return bytes;
}

// The steps of the painted run tiles over the rectangle that have none yet, found before it is
// composed: on the pool's threads when there are several, each part with its own scratch.
void TStackCompositor::FindSteps(const TPictureRect& rect) {
    std::vector<std::pair<int, int>> pending;
    for (int ty = rect.Top / TileSide; ty <= (rect.Top + rect.Height - 1) / TileSide; ++ty)
        for (int tx = rect.Left / TileSide; tx <= (rect.Left + rect.Width - 1) / TileSide; ++tx) {
            const TCacheTile& tile = RunTile(tx, ty);
            if (tile.State == TState::Kept && tile.Painted && !tile.Stepped)
                pending.emplace_back(tx, ty);
        }
    if (pending.size() == 1) {
        RunSteps(pending[0].first, pending[0].second, RunTileAt(pending[0].first, pending[0].second),
                 FScratch);
        return;
    }
    ParallelFor(int(pending.size()), 1, [&](int first, int last) {
        TStepScratch scratch;
        for (int i = first; i < last; ++i)
            RunSteps(pending[std::size_t(i)].first, pending[std::size_t(i)].second,
                     RunTileAt(pending[std::size_t(i)].first, pending[std::size_t(i)].second), scratch);
    });
}

void TStackCompositor::ComposeTilePart(int tx, int ty, const TPictureRect& part, TRgba* dest,
                                       std::ptrdiff_t destStride) {
    const TCacheTile& below = BelowTile(tx, ty);
    const TCacheTile* run = FRunEnd > FRunBegin ? &RunTile(tx, ty) : nullptr;
    const int count = int(FItems.size());
    const int width = part.Width;
    const int dx = part.Left - tx * TileSide, dy = part.Top - ty * TileSide;
    // The run's layers whose tiles lie on the canvas's are read in place, a span at a time; the
    // others (moved by a part of a tile, groups) row by row.
    if (run && run->State == TState::Kept) {
        FRunRows.resize(std::size_t(FRunEnd - FRunBegin));
        for (int i = FRunBegin; i < FRunEnd; ++i) {
            const TLayerNode& node = FItems[std::size_t(i)].Node;
            const TRgba*& direct = FRunRows[std::size_t(i - FRunBegin)];
            direct = FRunRead;
            if (node.Pixels && node.OffsetX % TileSide == 0 && node.OffsetY % TileSide == 0) {
                const TRgbaTiles::TTile* tile =
                    node.Pixels->Tile(tx - node.OffsetX / TileSide, ty - node.OffsetY / TileSide);
                direct = tile ? tile->data() : nullptr;
            }
        }
    }
    for (int r = 0; r < part.Height; ++r) {
        const int y = part.Top + r;
        TRgba* row = dest + r * destStride;
        if (below.State == TState::Kept) {
            std::memcpy(row, below.Pixels->data() + (dy + r) * TileSide + dx,
                        sizeof(TRgba) * std::size_t(width));
        } else {
            BaseRow(part.Left, y, width, row);
            if (below.Only >= 0)
                Lay(below.Only, part.Left, y, width, row);
        }
        if (FActiveItem >= count)
            continue;
        const int above = run ? FRunBegin : count;
        for (int i = FActiveItem; i < above; ++i)
            Lay(i, part.Left, y, width, row);
        if (!run)
            continue;
        if (run->State == TState::Kept) {
            // Kept pixels over an opaque backdrop take the kept result; the spans between are
            // laid layer by layer (a short gap of kept pixels joins them: laid, they come out the
            // same).
            const TRgba* kept = run->Pixels->data() + (dy + r) * TileSide + dx;
            const TRgba* steps = run->Steps ? run->Steps->data() + (dy + r) * TileSide + dx : nullptr;
            const auto held = [&](int i) { return kept[i].A == 255 && row[i].A == 255; };
            constexpr int gap = 4;
            const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
            for (int x = 0; x < width;) {
                // Four held pixels at a time: the kept bytes, plus one where the backdrop's byte
                // lies above the step.
                if (x + 4 <= width) {
                    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + x));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    const __m128i both = _mm_and_si128(_mm_and_si128(k, b), alpha);
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(both, alpha)) == 0xFFFF) {
                        const __m128i st = steps
                                               ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + x))
                                               : _mm_set1_epi8(-1);
                        const __m128i rise = _mm_min_epu8(_mm_subs_epu8(b, st), _mm_set1_epi8(1));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi8(k, rise));
                        x += 4;
                        continue;
                    }
                }
                if (held(x)) {
                    TRgba out = kept[x];
                    if (steps)
                        for (int c = 0; c < 3; ++c)
                            Channel(out, c) =
                                std::uint8_t(Channel(out, c) + (Channel(row[x], c) > Channel(steps[x], c)));
                    row[x] = out;
                    ++x;
                    continue;
                }
                int end = x + 1;
                for (;;) {
                    while (end < width && !held(end))
                        ++end;
                    int next = end;
                    while (next < width && next - end < gap && held(next))
                        ++next;
                    if (next == end || next >= width || next - end >= gap)
                        break;
                    end = next;
                }
                FRunPixelsLaid += end - x;
                for (int i = FRunBegin; i < FRunEnd; ++i) {
                    const TRgba* direct = FRunRows[std::size_t(i - FRunBegin)];
                    if (direct == FRunRead)
                        Lay(i, part.Left + x, y, end - x, row + x);
                    else if (direct)
                        CompositeLayerRow(row + x, direct + (dy + r) * TileSide + dx + x, end - x,
                                          std::uint8_t(FItems[std::size_t(i)].Opacity), lmNormal, false);
                }
                x = end;
            }
        } else if (run->Only >= 0) {
            Lay(run->Only, part.Left, y, width, row);
        }
        for (int i = FRunEnd; i < count; ++i)
            Lay(i, part.Left, y, width, row);
    }
}

void TStackCompositor::Compose(const TPictureRect& rect, TRgba* dest, std::ptrdiff_t destStride) {
    if (rect.Empty())
        return;
    if (rect.Left < 0 || rect.Top < 0 || rect.Left + rect.Width > FBackground.Width() ||
        rect.Top + rect.Height > FBackground.Height()) {
        FLayers.Composite(FBackground, rect, dest, destStride);
        return;
    }
    if (!Planned())
        Plan();
    if (FRunEnd > FRunBegin)
        FindSteps(rect);
    const int tx0 = rect.Left / TileSide, tx1 = (rect.Left + rect.Width - 1) / TileSide;
    const int ty0 = rect.Top / TileSide, ty1 = (rect.Top + rect.Height - 1) / TileSide;
    for (int ty = ty0; ty <= ty1; ++ty) {
        const int top = std::max(rect.Top, ty * TileSide);
        const int bottom = std::min(rect.Top + rect.Height, (ty + 1) * TileSide);
        for (int tx = tx0; tx <= tx1; ++tx) {
            const int left = std::max(rect.Left, tx * TileSide);
            const int right = std::min(rect.Left + rect.Width, (tx + 1) * TileSide);
            ComposeTilePart(tx, ty, {left, top, right - left, bottom - top},
                            dest + (top - rect.Top) * destStride + (left - rect.Left), destStride);
        }
    }
}

void TStackCompositor::LayerChanged(const TPictureRect& rect) {
    // Nothing kept holds the active layer, nor a group around it. When the active one is composited
    // with what is below (the background, a hidden layer), the kept tiles there go.
    if (Planned() && FActiveItem < int(FItems.size())) {
        // Where the active layer is painted, the run's steps will be used again and again.
        Mark(FRun, rect);
        return;
    }
    PixelsChanged(rect);
}

void TStackCompositor::Drop(std::vector<TCacheTile>& tiles, const TPictureRect& rect) {
    if (tiles.empty() || rect.Empty())
        return;
    const int x0 = std::clamp(rect.Left, 0, FWidth), x1 = std::clamp(rect.Left + rect.Width, 0, FWidth);
    const int y0 = std::clamp(rect.Top, 0, FHeight), y1 = std::clamp(rect.Top + rect.Height, 0, FHeight);
    if (x1 <= x0 || y1 <= y0)
        return;
    for (int ty = y0 / TileSide; ty <= (y1 - 1) / TileSide; ++ty)
        for (int tx = x0 / TileSide; tx <= (x1 - 1) / TileSide; ++tx)
            tiles[std::size_t(ty) * std::size_t(FCols) + std::size_t(tx)] = TCacheTile{};
}

void TStackCompositor::Mark(std::vector<TCacheTile>& tiles, const TPictureRect& rect) {
    if (tiles.empty())
        return;
    const int x0 = std::clamp(rect.Left, 0, FWidth), x1 = std::clamp(rect.Left + rect.Width, 0, FWidth);
    const int y0 = std::clamp(rect.Top, 0, FHeight), y1 = std::clamp(rect.Top + rect.Height, 0, FHeight);
    if (x1 <= x0 || y1 <= y0)
        return;
    for (int ty = y0 / TileSide; ty <= (y1 - 1) / TileSide; ++ty)
        for (int tx = x0 / TileSide; tx <= (x1 - 1) / TileSide; ++tx)
            tiles[std::size_t(ty) * std::size_t(FCols) + std::size_t(tx)].Painted = true;
}

void TStackCompositor::PixelsChanged(const TPictureRect& rect) {
    if (!Planned())
        return;
    Drop(FBelow, rect);
    Drop(FRun, rect);
}

std::size_t TStackCompositor::CacheBytes() const {
    std::size_t bytes = sizeof(*this) + (FBelow.capacity() + FRun.capacity()) * sizeof(TCacheTile) +
                        FItems.capacity() * sizeof(TItem) +
                        (FSource.capacity() + FBlack.capacity() + FWhite.capacity()) * sizeof(TRgba);
    bytes += FScratch.Bytes();
    for (const TCacheTile& tile : FRun)
        bytes += tile.Steps ? sizeof(TTile) : 0;
    return bytes + std::size_t(KeptTiles()) * sizeof(TTile);
}

int TStackCompositor::KeptTiles() const {
    int kept = 0;
    for (const auto* tiles : {&FBelow, &FRun})
        for (const TCacheTile& tile : *tiles)
            kept += tile.State == TState::Kept;
    return kept;
}

} // namespace ptv
