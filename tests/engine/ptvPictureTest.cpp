#include "ptvPicture.h"
#include "ptvFilters.h"
#include "ptvLayerStack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ptv {
namespace {

std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint8_t> all;
    for (int row = 0; row < bitmap.Height(); ++row)
        all.insert(all.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + 3 * bitmap.Width());
    return all;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// A solid square tip of one colour.
void SolidTip(TBitmap& mask, TBitmap& colours, int side, TColor colour) {
    mask.SetPixelFormat(pf8bit);
    mask.SetSize(side, side);
    FillGrayBitmap(mask, 0);
    colours.SetPixelFormat(pf24bit);
    colours.SetSize(side, side);
    FillBitmap(colours, colour);
}

void BeginSolidStroke(TPicture& picture, int side, TColor colour, bool erasing = false) {
    TBitmap mask, colours;
    SolidTip(mask, colours, side, colour);
    picture.BeginStroke(mask, colours, erasing);
}

TColor PixelAt(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return TColor(p[2]) | TColor(p[1]) << 8 | TColor(p[0]) << 16;
}

// The dabs of a recorded stroke as the pointer queued them (all at full strength): the brush as it
// starts, its absorption at 30 % and Multiply blending, the generator seeded before the press. The
// document's own replay of the same stroke through its handlers pins the same checksum.
constexpr std::array<std::array<int, 2>, 110> RecordedDabs = {{
    {160, 140}, {162, 141}, {164, 141}, {166, 142}, {168, 143}, {169, 143}, {171, 144}, {173, 145},
    {175, 146}, {177, 146}, {178, 147}, {180, 148}, {182, 149}, {184, 149}, {186, 150}, {188, 151},
    {189, 152}, {192, 153}, {193, 154}, {195, 155}, {197, 156}, {199, 157}, {200, 158}, {202, 159},
    {204, 160}, {205, 161}, {207, 163}, {209, 164}, {210, 165}, {213, 166}, {214, 168}, {216, 169},
    {217, 170}, {219, 171}, {220, 173}, {222, 174}, {223, 175}, {225, 177}, {226, 178}, {228, 179},
    {229, 180}, {231, 183}, {232, 184}, {233, 186}, {235, 188}, {236, 189}, {237, 191}, {238, 193},
    {239, 194}, {240, 196}, {241, 198}, {242, 199}, {244, 202}, {244, 204}, {245, 206}, {245, 208},
    {246, 210}, {247, 211}, {247, 213}, {248, 215}, {248, 217}, {249, 219}, {250, 221}, {250, 224},
    {250, 226}, {251, 228}, {251, 230}, {251, 232}, {251, 234}, {251, 236}, {252, 238}, {252, 240},
    {252, 243}, {251, 245}, {251, 247}, {251, 249}, {251, 251}, {250, 253}, {250, 255}, {250, 257},
    {249, 259}, {249, 261}, {248, 264}, {247, 266}, {246, 267}, {245, 269}, {245, 271}, {244, 273},
    {243, 275}, {242, 276}, {241, 278}, {240, 280}, {239, 281}, {237, 283}, {236, 284}, {234, 286},
    {233, 287}, {232, 288}, {230, 290}, {229, 291}, {227, 293}, {226, 294}, {223, 296}, {221, 297},
    {220, 298}, {218, 298}, {216, 299}, {214, 300}, {212, 301}, {211, 302},
}};

TEST(TPicture, RecordedStrokeGivesTheRecordedCanvas) {
    RandSeed(20261215);
    const TBrushTipParams tip;
    TPaintColors paint;
    for (int k = 0; k < 64; ++k)
        paint[k] = 0xFF0000 | TColor(4 * k) << 8; // red to yellow, the settings window's first paint
    TBitmap mask, colours;
    RenderBrushTip(mask, tip);
    colours.SetPixelFormat(pf24bit);
    colours.SetSize(mask.Width(), mask.Height());
    RenderTipColors(colours, tip, paint);

    TPicture picture;
    picture.BeginStroke(mask, colours, false);
    TDabSettings settings;
    settings.Tip = tip;
    settings.Absorption = 300 * 0.001;
    settings.BlendMode = bmMultiply;
    for (const auto& [x, y] : RecordedDabs)
        picture.PaintDab({x, y, 65536}, settings);
    EXPECT_EQ(Fnv1a(Pixels(picture.Canvas())), 5361262388080108671ull);
}

TEST(TPicture, PaintDabReturnsWhatItChanged) {
    TPicture picture;
    BeginSolidStroke(picture, 30, 0x0000FF);
    const TDabSettings settings;
    EXPECT_EQ(picture.PaintDab({100, 100, 65536}, settings), (TPictureRect{85, 85, 30, 30}));
    EXPECT_EQ(PixelAt(picture.Canvas(), 85, 85), TColor(0x0000FF));
    EXPECT_EQ(PixelAt(picture.Canvas(), 114, 114), TColor(0x0000FF));
    EXPECT_EQ(PixelAt(picture.Canvas(), 115, 100), TColor(0xFFFFFF));

    // A brush that lays no paint changes nothing; an eraser lays the fill colour all the same.
    TDabSettings dry;
    dry.Paint = false;
    EXPECT_TRUE(picture.PaintDab({300, 300, 65536}, dry).Empty());
    EXPECT_EQ(PixelAt(picture.Canvas(), 300, 300), TColor(0xFFFFFF));
    picture.FFillColor = 0x3060C0;
    BeginSolidStroke(picture, 10, 0x0000FF, true);
    EXPECT_EQ(picture.PaintDab({300, 300, 65536}, dry), (TPictureRect{295, 295, 10, 10}));
    EXPECT_EQ(PixelAt(picture.Canvas(), 300, 300), TColor(0x3060C0));
}

TEST(TPicture, UndoAndRedoOfStrokesAndWholeSteps) {
    TPicture picture;
    const std::vector<std::uint8_t> blank = Pixels(picture.Canvas());
    BeginSolidStroke(picture, 20, 0x00FF00);
    for (int x = 50; x < 300; x += 7)
        picture.PaintDab({x, 60, 65536}, TDabSettings{});
    const std::vector<std::uint8_t> stroked = Pixels(picture.Canvas());
    ASSERT_NE(stroked, blank);

    picture.SaveWholeUndo();
    TBitmap other;
    other.SetSize(100, 50);
    FillBitmap(other, 0x123456);
    picture.SwapCanvas(other);
    ASSERT_EQ(picture.History().UndoCount(), 2);

    EXPECT_TRUE(picture.Undo().Whole);
    EXPECT_EQ(picture.Width(), 640);
    EXPECT_EQ(picture.Height(), 480);
    EXPECT_EQ(Pixels(picture.Canvas()), stroked);
    EXPECT_FALSE(picture.Undo().Whole);
    EXPECT_EQ(Pixels(picture.Canvas()), blank);
    EXPECT_EQ(picture.History().RedoCount(), 2);

    picture.Redo();
    EXPECT_EQ(Pixels(picture.Canvas()), stroked);
    EXPECT_TRUE(picture.Redo().Whole);
    EXPECT_EQ(picture.Width(), 100);
    EXPECT_EQ(PixelAt(picture.Canvas(), 99, 49), TColor(0x123456));

    // A new stroke empties the redo list.
    picture.Undo();
    BeginSolidStroke(picture, 5, 0);
    EXPECT_EQ(picture.History().RedoCount(), 0);
}

// The recovery copies tell by the count whether a picture changed since its last copy: every change
// advances it, and what changes nothing leaves it.
TEST(TPicture, EveryChangeAdvancesTheCount) {
    TPicture picture;
    TBitmap swapped;
    swapped.SetSize(20, 20);
    TDabSettings dry;
    dry.Paint = false;
    const struct {
        const char* What;
        std::function<void()> Change;
        bool Advances;
    } cases[] = {
        {"the start of a stroke", [&] { BeginSolidStroke(picture, 30, 0x0000FF); }, false},
        {"a dab",
         [&] {
             picture.PaintDab({100, 100, 65536}, TDabSettings{});
         },
         true},
        {"a dab of no paint",
         [&] {
             picture.PaintDab({200, 100, 65536}, dry);
         },
         false},
        {"Undo of a stroke", [&] { picture.Undo(); }, true},
        {"Redo of a stroke", [&] { picture.Redo(); }, true},
        {"a command",
         [&] {
             picture.SaveWholeUndo();
             FillBitmap(picture.Canvas(), 0x654321);
             picture.CanvasChanged();
         },
         true},
        {"Undo of a whole step", [&] { picture.Undo(); }, true},
        {"Redo of a whole step", [&] { picture.Redo(); }, true},
        {"a new canvas", [&] { picture.SwapCanvas(swapped); }, true},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = picture.Changes();
        c.Change();
        if (c.Advances)
            EXPECT_GT(picture.Changes(), before) << c.What;
        else
            EXPECT_EQ(picture.Changes(), before) << c.What;
    }
    while (picture.History().UndoCount() > 0)
        picture.Undo();
    std::uint64_t now = picture.Changes();
    picture.Undo();
    EXPECT_EQ(picture.Changes(), now) << "nothing to undo";
    while (picture.History().RedoCount() > 0)
        picture.Redo();
    now = picture.Changes();
    picture.Redo();
    EXPECT_EQ(picture.Changes(), now) << "nothing to redo";
}

// A command through ChangeWhole is one whole step; one that raises part-way through its change
// leaves the canvas, both lists of the history and the count as they were, a redo step included.
TEST(TPicture, ACommandThatRaisesChangesNothing) {
    TPicture picture;
    BeginSolidStroke(picture, 20, 0x00FF00);
    picture.PaintDab({100, 100, 65536}, TDabSettings{});
    BeginSolidStroke(picture, 20, 0xFF0000);
    picture.PaintDab({200, 100, 65536}, TDabSettings{});
    picture.Undo();
    const std::vector<std::uint8_t> before = Pixels(picture.Canvas());
    const std::uint64_t changes = picture.Changes();
    ASSERT_EQ(picture.History().UndoCount(), 1);
    ASSERT_EQ(picture.History().RedoCount(), 1);

    EXPECT_THROW(picture.ChangeWhole([](const TBitmap& canvas, TBitmap& changed) {
        changed.Assign(canvas);
        InvertImage(changed);
        throw std::runtime_error("half-way");
    }),
                 std::runtime_error);
    EXPECT_EQ(Pixels(picture.Canvas()), before);
    EXPECT_EQ(picture.Changes(), changes);
    EXPECT_EQ(picture.History().UndoCount(), 1);
    EXPECT_EQ(picture.History().RedoCount(), 1);
    picture.Redo();
    EXPECT_EQ(PixelAt(picture.Canvas(), 200, 100), TColor(0xFF0000)) << "the redo step still holds";

    // The same change carried through: a new canvas of its own size, one whole step back.
    const std::vector<std::uint8_t> redone = Pixels(picture.Canvas());
    picture.ChangeWhole([](const TBitmap&, TBitmap& changed) {
        changed.SetSize(30, 40);
        FillBitmap(changed, 0x010203);
    });
    EXPECT_GT(picture.Changes(), changes);
    EXPECT_EQ(picture.Width(), 30);
    EXPECT_EQ(picture.History().RedoCount(), 0);
    EXPECT_TRUE(picture.Undo().Whole);
    EXPECT_EQ(Pixels(picture.Canvas()), redone);
}

// ---- Painting on a layer through the picture

// A noisy colour for pixel (x, y), the same for every caller.
TColor Noise(int x, int y) {
    const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
    return (h ^ (h >> 13)) & 0xFFFFFF;
}

// The canvas filled with the noise.
void NoisyCanvas(TPicture& picture) {
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor c = Noise(x, y);
            std::uint8_t* p = picture.Canvas().ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
        }
}

// A new layer (the active one) holding an opaque copy of the noise over the canvas, its surface
// placed at the given offset; returns its id.
TLayerId OpaqueNoisyLayer(TPicture& picture, int offsetX, int offsetY) {
    TLayerId id = BackgroundId;
    picture.ChangeLayers([&](TLayerStack& layers) {
        id = layers.NewLayer();
        TLayerNode& node = *layers.Find(id);
        node.OffsetX = offsetX;
        node.OffsetY = offsetY;
        auto pixels = std::make_shared<TRgbaTiles>();
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const TColor c = Noise(x, y);
                pixels->SetPixel(x - offsetX, y - offsetY,
                                 {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
            }
        node.Pixels = pixels;
        return true;
    });
    return id;
}

TLayerId TransparentLayer(TPicture& picture) {
    TLayerId id = BackgroundId;
    picture.ChangeLayers([&](TLayerStack& layers) { return (id = layers.NewLayer()) != BackgroundId; });
    return id;
}

// The brush's tip and paint as the settings window makes them: a soft random tip, a paint of many
// colours.
void RenderedTip(TBitmap& mask, TBitmap& colours, int size) {
    TBrushTipParams tip;
    tip.Size = size;
    TPaintColors paint;
    for (int k = 0; k < 64; ++k)
        paint[std::size_t(k)] = TColor(4 * k) | TColor(255 - 3 * k) << 8 | TColor(40 + 2 * k) << 16;
    RenderBrushTip(mask, tip);
    colours.SetPixelFormat(pf24bit);
    colours.SetSize(mask.Width(), mask.Height());
    RenderTipColors(colours, tip, paint);
}

// An opaque layer paints byte for byte as the background does, in every blend mode, with pick-up
// and saturation jitter, wherever its surface lies (the dab's place maps through its offset) and
// for dabs reaching past the canvas.
TEST(TPicturePaintsALayer, AnOpaqueLayerPaintsAsTheBackground) {
    const int dabs[][2] = {{100, 100}, {110, 104}, {121, 109}, {5, 470}, {636, 2}, {300, 200}};
    for (int mode = 0; mode < BlendModeCount; ++mode)
        for (const double absorption : {0.0, 0.4})
            for (const double jitter : {0.0, 30.0}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << ", absorption " << absorption << ", jitter " << jitter);
                TBitmap mask, colours;
                RenderedTip(mask, colours, 30);
                TDabSettings settings;
                settings.BlendMode = mode;
                settings.Absorption = absorption;
                settings.SaturationJitter = jitter;

                TPicture background;
                NoisyCanvas(background);
                RandSeed(7);
                background.BeginStroke(mask, colours, false);
                std::vector<TPictureRect> backgroundRects;
                for (const auto& [x, y] : dabs)
                    backgroundRects.push_back(background.PaintDab({x, y, 50000}, settings));

                TPicture layered;
                const TLayerId id = OpaqueNoisyLayer(layered, -70, 45);
                ASSERT_EQ(layered.Layers().Active(), id);
                const std::vector<std::uint8_t> canvasBefore = Pixels(layered.Canvas());
                RandSeed(7);
                layered.BeginStroke(mask, colours, false);
                std::vector<TPictureRect> layerRects;
                for (const auto& [x, y] : dabs)
                    layerRects.push_back(layered.PaintDab({x, y, 50000}, settings));

                EXPECT_EQ(layerRects, backgroundRects);
                EXPECT_EQ(Pixels(layered.Canvas()), canvasBefore) << "the background is not painted";
                const TLayerNode& node = *layered.Layers().Find(id);
                int differing = 0;
                for (int y = 0; y < layered.Height(); ++y)
                    for (int x = 0; x < layered.Width(); ++x) {
                        const std::uint8_t* p = background.Canvas().ScanLine(y) + 3 * x;
                        const TRgba q = node.PixelAt(x, y);
                        differing += q != TRgba{p[0], p[1], p[2], 255};
                    }
                EXPECT_EQ(differing, 0);
            }
}

// A layer that cannot take paint (locked, hidden, inside a hidden group, a group) takes no dab of
// a stroke begun on it, nor the hidden background; the eraser takes nothing from a layer whose
// alpha is locked.
TEST(TPicturePaintsALayer, WhatCannotTakePaintTakesNone) {
    const struct {
        const char* What;
        std::function<void(TLayerStack&, TLayerId layer, TLayerId group)> Set;
        bool Erasing;
    } cases[] = {
        {"locked", [](TLayerStack& s, TLayerId l, TLayerId) { s.Find(l)->Locked = true; }, false},
        {"hidden", [](TLayerStack& s, TLayerId l, TLayerId) { s.Find(l)->Visible = false; }, false},
        {"in a hidden group", [](TLayerStack& s, TLayerId, TLayerId g) { s.Find(g)->Visible = false; },
         false},
        {"a group", [](TLayerStack& s, TLayerId, TLayerId g) { s.SetActive(g); }, false},
        {"the background hidden",
         [](TLayerStack& s, TLayerId, TLayerId) {
             s.BackgroundVisible = false;
             s.SetActive(BackgroundId);
         },
         false},
        {"erasing a Lock alpha layer",
         [](TLayerStack& s, TLayerId l, TLayerId) { s.Find(l)->LockAlpha = true; }, true},
    };
    for (const auto& c : cases) {
        TPicture picture;
        TLayerId layer = BackgroundId, group = BackgroundId;
        picture.ChangeLayers([&](TLayerStack& s) {
            group = s.NewGroup();
            layer = s.NewLayer(); // inside the group, which is active
            s.MoveTo(layer, group, 0);
            s.Find(layer)->Pixels->SetPixel(100, 100, {10, 20, 30, 200});
            s.SetActive(layer);
            c.Set(s, layer, group);
            return true;
        });
        const std::vector<std::uint8_t> canvas = Pixels(picture.Canvas());
        const TRgba before = picture.Layers().Find(layer)->PixelAt(100, 100);
        const std::uint64_t changes = picture.Changes();
        BeginSolidStroke(picture, 20, 0x0000FF, c.Erasing);
        EXPECT_TRUE(picture.PaintDab({100, 100, 65536}, TDabSettings{}).Empty()) << c.What;
        EXPECT_EQ(picture.Changes(), changes) << c.What;
        EXPECT_EQ(Pixels(picture.Canvas()), canvas) << c.What;
        EXPECT_EQ(picture.Layers().Find(layer)->PixelAt(100, 100), before) << c.What;
        EXPECT_EQ(picture.Layers().Find(layer)->Pixels->TileCount(), 1u) << c.What;
    }
}

// The eraser on a layer takes its alpha and keeps its colour; on the background it lays the fill
// colour as it always did.
TEST(TPicturePaintsALayer, TheEraserTakesALayersAlpha) {
    TPicture picture;
    picture.FFillColor = 0x3060C0;
    const TLayerId id = OpaqueNoisyLayer(picture, 0, 0);
    const TRgba under = picture.Layers().Find(id)->PixelAt(100, 100);
    BeginSolidStroke(picture, 10, 0x0000FF, true);
    EXPECT_EQ(picture.PaintDab({100, 100, 65536}, TDabSettings{}), (TPictureRect{95, 95, 10, 10}));
    EXPECT_EQ(picture.Layers().Find(id)->PixelAt(100, 100), (TRgba{under.B, under.G, under.R, 0}));
    EXPECT_EQ(picture.Layers().Find(id)->PixelAt(94, 100).A, 255);
    EXPECT_EQ(PixelAt(picture.Canvas(), 100, 100), TColor(0xFFFFFF)) << "the background untouched";

    picture.SetActiveLayer(BackgroundId);
    BeginSolidStroke(picture, 10, 0x0000FF, true);
    picture.PaintDab({200, 100, 65536}, TDabSettings{});
    EXPECT_EQ(PixelAt(picture.Canvas(), 200, 100), TColor(0x3060C0));
}

// A stroke goes on the layer active when it began, even when another is chosen while its dabs
// drain; the next stroke goes on the one chosen.
TEST(TPicturePaintsALayer, AStrokeStaysOnItsLayer) {
    TPicture picture;
    const TLayerId first = TransparentLayer(picture);
    const TLayerId second = TransparentLayer(picture);
    picture.SetActiveLayer(first);
    BeginSolidStroke(picture, 10, 0x0000FF);
    picture.PaintDab({50, 50, 65536}, TDabSettings{});
    ASSERT_TRUE(picture.SetActiveLayer(second));
    picture.PaintDab({80, 50, 65536}, TDabSettings{});
    EXPECT_EQ(picture.StrokeLayer(), first);
    EXPECT_EQ(picture.Layers().Find(first)->PixelAt(80, 50), (TRgba{0, 0, 255, 255}));
    EXPECT_EQ(picture.Layers().Find(second)->Pixels->TileCount(), 0u);
    EXPECT_EQ(PixelAt(picture.Canvas(), 80, 50), TColor(0xFFFFFF));

    BeginSolidStroke(picture, 10, 0x00FF00);
    picture.PaintDab({20, 20, 65536}, TDabSettings{});
    EXPECT_EQ(picture.StrokeLayer(), second);
    EXPECT_EQ(picture.Layers().Find(second)->PixelAt(20, 20), (TRgba{0, 255, 0, 255}));
}

// A stroke's step names its layer: undo and redo give that layer's pixels back whatever was added,
// moved, deleted and brought back between.
TEST(TPicturePaintsALayer, AStrokesUndoFindsItsLayerWhereverItWent) {
    TPicture picture;
    const TLayerId painted = OpaqueNoisyLayer(picture, 3, -5);
    const TRgbaTiles before = *picture.Layers().Find(painted)->Pixels;
    BeginSolidStroke(picture, 40, 0x00FF00);
    for (int x = 30; x < 400; x += 9)
        picture.PaintDab({x, 60 + x / 4, 65536}, TDabSettings{});
    const TRgbaTiles after = *picture.Layers().Find(painted)->Pixels;
    TLayerId group = BackgroundId;
    ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) { return s.NewLayer() != BackgroundId; }));
    ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) { return (group = s.NewGroup()) != BackgroundId; }));
    ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) { return s.MoveTo(painted, group, 0); }));
    ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) { return s.Delete(group); }));
    ASSERT_EQ(picture.Layers().Find(painted), nullptr);

    const auto same = [&](const TRgbaTiles& expected) {
        const TLayerNode* node = picture.Layers().Find(painted);
        if (!node)
            return false;
        for (int y = -10; y < 500; y += 3)
            for (int x = -10; x < 660; x += 3)
                if (node->Pixels->Pixel(x, y) != expected.Pixel(x, y))
                    return false;
        return true;
    };
    for (int k = 0; k < 4; ++k)
        picture.Undo(); // the deletion, the move, the group, the new layer
    EXPECT_TRUE(same(after));
    const THistory::TChange change = picture.Undo(); // the stroke
    EXPECT_TRUE(same(before));
    EXPECT_FALSE(change.Empty());
    EXPECT_LE(change.Left, 30 - 20);
    picture.Redo();
    EXPECT_TRUE(same(after));
    for (int k = 0; k < 4; ++k)
        picture.Redo();
    EXPECT_EQ(picture.Layers().Find(painted), nullptr);
    for (int k = 0; k < 5; ++k)
        picture.Undo();
    EXPECT_TRUE(same(before)) << "and back again";
}

// Pick-up reads the stroke's layer (a transparent pixel leaves the tip's paint as it is) or, with
// "Pick up from all layers", the picture as shown under the dab as it stands after the dab before;
// off the canvas there is nothing to take.
TEST(TPicturePaintsALayer, PickUpReadsTheLayerOrThePictureAsShown) {
    for (const bool all : {false, true}) {
        TPicture picture;
        FillBitmap(picture.Canvas(), 0x00FF00); // green
        TransparentLayer(picture);
        TDabSettings settings;
        settings.Absorption = 1;
        settings.PickUpAllLayers = all;
        BeginSolidStroke(picture, 10, 0x0000FF); // red
        picture.PaintDab({100, 100, 65536}, settings);
        const TRgba expected = all ? TRgba{0, 255, 0, 255} : TRgba{0, 0, 255, 255};
        EXPECT_EQ(picture.Layers().ActiveNode()->PixelAt(100, 100), expected) << "all " << all;
        // Half of the next tip lies past the canvas's left edge: there it keeps the paint it had.
        picture.PaintDab({0, 200, 65536}, settings);
        EXPECT_EQ(PixelAt(picture.FTipColors, 0, 5), TColor(all ? 0x00FF00 : 0x0000FF)) << "all " << all;
        EXPECT_EQ(PixelAt(picture.FTipColors, 9, 5), TColor(all ? 0x00FF00 : 0x0000FF)) << "all " << all;
    }
    // The paint laid by one dab is under the next: a stroke across a blue layer onto a transparent
    // one above it carries the blue on.
    TPicture picture;
    picture.ChangeLayers([&](TLayerStack& s) {
        const TLayerId blue = s.NewLayer();
        for (int y = 90; y < 110; ++y)
            for (int x = 90; x < 110; ++x)
                s.Find(blue)->Pixels->SetPixel(x, y, {255, 0, 0, 255});
        return s.NewLayer() != BackgroundId;
    });
    TDabSettings settings;
    settings.Absorption = 1;
    settings.PickUpAllLayers = true;
    BeginSolidStroke(picture, 10, 0x0000FF);
    picture.PaintDab({100, 100, 65536}, settings);
    picture.PaintDab({104, 100, 65536}, settings); // over the blue the dab before laid, and beyond
    EXPECT_EQ(picture.Layers().ActiveNode()->PixelAt(108, 100), (TRgba{255, 0, 0, 255}));
}

// ---- The history's budget in bytes

// Many big steps stay under the budget, the oldest going first; the newest is always kept, even
// when it alone is over; a stroke that grows past the budget drops older steps as it goes.
TEST(TPictureHistoryBudget, BigStepsStayUnderTheBudget) {
    TPicture picture;
    const std::size_t whole = std::size_t(picture.Canvas().BytesPerLine()) * 480;
    picture.SetHistoryBudget(5 * whole + whole / 2);
    EXPECT_EQ(picture.HistoryBudget(), 5 * whole + whole / 2);
    for (int k = 0; k < 12; ++k) {
        picture.ChangeWhole([&](const TBitmap& canvas, TBitmap& changed) {
            changed.Assign(canvas);
            FillBitmap(changed, TColor(k));
        });
        EXPECT_LE(picture.HistoryBytes(), picture.HistoryBudget());
    }
    EXPECT_EQ(picture.History().UndoCount(), 5);
    for (int k = 0; k < 5; ++k)
        picture.Undo();
    EXPECT_EQ(PixelAt(picture.Canvas(), 0, 0), TColor(6)) << "the five newest steps are the ones kept";
    for (int k = 0; k < 5; ++k)
        picture.Redo();

    // Layers: each step gives a layer a new surface of 48 tiles (about 0.75 MiB).
    const auto newSurface = [&](TLayerStack& s, TLayerId id) {
        auto pixels = std::make_shared<TRgbaTiles>();
        for (int ty = 0; ty < 6; ++ty)
            for (int tx = 0; tx < 8; ++tx)
                pixels->SetPixel(64 * tx, 64 * ty, {1, 2, 3, 255});
        s.Find(id)->Pixels = pixels;
        return true;
    };
    const TLayerId id = TransparentLayer(picture);
    for (int k = 0; k < 20; ++k) {
        picture.ChangeLayers([&](TLayerStack& s) { return newSurface(s, id); });
        EXPECT_LE(picture.HistoryBytes(), picture.HistoryBudget());
    }
    EXPECT_GT(picture.History().UndoCount(), 1);
    EXPECT_LT(picture.History().UndoCount(), 20);

    // One step bigger than the whole budget is kept all the same, alone.
    picture.SetHistoryBudget(whole / 2);
    EXPECT_EQ(picture.History().UndoCount(), 1);
    picture.ChangeWhole([](const TBitmap& canvas, TBitmap& changed) {
        changed.Assign(canvas);
        FillBitmap(changed, 0xABCDEF);
    });
    EXPECT_EQ(picture.History().UndoCount(), 1);
    EXPECT_TRUE(picture.Undo().Whole);
    EXPECT_EQ(PixelAt(picture.Canvas(), 0, 0), TColor(11));
    picture.Redo();

    // A stroke across the whole of an opaque layer keeps more of its tiles than the budget holds:
    // the steps before it go while it is painted, and its own undo still takes it all back.
    picture.SetHistoryBudget(std::size_t(4) << 20);
    picture.ChangeLayers([&](TLayerStack& s) {
        auto pixels = std::make_shared<TRgbaTiles>();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                pixels->SetPixel(x, y, {9, 9, 9, 255});
        s.Find(id)->Pixels = pixels;
        return true;
    });
    for (const bool shown : {false, true})
        picture.ChangeLayers([&](TLayerStack& s) { return (s.Find(id)->Visible = shown), true; });
    picture.SetHistoryBudget(std::size_t(1) << 20);
    ASSERT_EQ(picture.History().UndoCount(), 3) << "the old surface and two settings";
    BeginSolidStroke(picture, 30, 0x0000FF);
    EXPECT_EQ(picture.History().UndoCount(), 4);
    for (int y = 0; y < 480; y += 25)
        for (int x = 0; x < 640; x += 25)
            picture.PaintDab({x, y, 65536}, TDabSettings{});
    EXPECT_EQ(picture.History().UndoCount(), 1);
    EXPECT_EQ(picture.Layers().Find(id)->PixelAt(300, 200), (TRgba{0, 0, 255, 255}));
    picture.Undo();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{300, 200}, std::pair{639, 479}})
        EXPECT_EQ(picture.Layers().Find(id)->PixelAt(x, y), (TRgba{9, 9, 9, 255}));
}

// The background's strokes keep to the budget as they grow, as a layer's do; under it, thirty
// steps are kept as they always were.
TEST(TPictureHistoryBudget, TheBackgroundsStrokesKeepToItToo) {
    TPicture picture;
    picture.SetHistoryBudget(std::size_t(1) << 20);
    for (int k = 0; k < 35; ++k) {
        BeginSolidStroke(picture, 10, TColor(k));
        picture.PaintDab({20 + 10 * k, 20, 65536}, TDabSettings{});
    }
    EXPECT_EQ(picture.History().UndoCount(), TPicture::HistoryLimit);
    BeginSolidStroke(picture, 30, 0x0000FF);
    for (int y = 0; y < 480; y += 25)
        for (int x = 0; x < 640; x += 25)
            picture.PaintDab({x, y, 65536}, TDabSettings{});
    // The stroke alone keeps some 80 tiles of 12 KiB: most of the small steps had to go.
    EXPECT_GT(picture.History().UndoCount(), 1);
    EXPECT_LT(picture.History().UndoCount(), 10);
    EXPECT_LE(picture.HistoryBytes(), picture.HistoryBudget());
    picture.Undo();
    EXPECT_EQ(PixelAt(picture.Canvas(), 300, 300), TColor(0xFFFFFF));
    EXPECT_EQ(PixelAt(picture.Canvas(), 360, 20), TColor(34));
}

// The stack a step keeps shares the pixels the picture still has: those count once, so thirty
// steps of settings over a big layer fit in a budget far below thirty copies of it.
TEST(TPictureHistoryBudget, SharedPixelsCountOnce) {
    TPicture picture;
    const TLayerId id = OpaqueNoisyLayer(picture, 0, 0);
    const std::size_t layerBytes = picture.Layers().Find(id)->Pixels->ByteCount();
    picture.SetHistoryBudget(3 * layerBytes);
    for (int k = 0; k < 40; ++k)
        picture.ChangeLayers([&](TLayerStack& s) {
            s.Find(id)->Opacity = std::uint8_t(k);
            return true;
        });
    EXPECT_EQ(picture.History().UndoCount(), TPicture::HistoryLimit);
    EXPECT_LT(picture.HistoryBytes(), layerBytes);

    // Once the picture's layer has a surface of its own, the old one is the steps' to count.
    picture.ChangeLayers([&](TLayerStack& s) {
        s.Find(id)->Pixels = std::make_shared<TRgbaTiles>();
        return true;
    });
    EXPECT_GE(picture.HistoryBytes(), layerBytes);
    EXPECT_LE(picture.HistoryBytes(), picture.HistoryBudget());
    EXPECT_EQ(picture.History().UndoCount(), TPicture::HistoryLimit);
}

} // namespace
} // namespace ptv
