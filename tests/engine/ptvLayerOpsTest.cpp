// The Layer menu's pixel work: Merge down keeps the picture as shown (byte for byte where the lower
// layer is opaque or the upper one empty, within a level of rounding elsewhere), is refused where
// it cannot merge, and goes into the background; Flatten image, Clear layer and Paste as new layer;
// each as one undo step of the picture.
#include "ptvLayerOps.h"
#include "ptvLayerModes.h"
#include "ptvLayerStack.h"
#include "ptvPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ptv;

namespace {

constexpr int W = 40, H = 30;

// A background of a colour ramp, every pixel different.
TBitmap Ramp() {
    TBitmap bitmap(W, H, pf24bit);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x * 6);
            p[1] = std::uint8_t(y * 8);
            p[2] = std::uint8_t(200 - x * 3);
        }
    return bitmap;
}

// Pixels over part of the canvas: opaque in its left third, half transparent in its middle one,
// nothing in its right one; a pattern of colours.
std::shared_ptr<TRgbaTiles> Painted(int seed, int left, int top, int width, int height) {
    auto tiles = std::make_shared<TRgbaTiles>();
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const int third = (x - left) * 3 / width;
            if (third == 2)
                continue;
            const auto v = [&](int k) { return std::uint8_t((x * 37 + y * 11 + seed * k) % 256); };
            tiles->SetPixel(x, y, {v(3), v(5), v(7), std::uint8_t(third == 0 ? 255 : 40 + (x * y) % 180)});
        }
    return tiles;
}

std::vector<TRgba> Shown(const TLayerStack& stack, const TBitmap& bg) {
    std::vector<TRgba> out(std::size_t(W * H));
    stack.Composite(bg, {0, 0, W, H}, out.data(), W);
    return out;
}

TLayerNode& Node(TLayerStack& stack, TLayerId id) {
    return *stack.Find(id);
}

} // namespace

// Merging into a Normal layer below keeps what shows: byte for byte where the lower layer is opaque
// or the upper one has nothing, within one level elsewhere; for every mode and opacity of the upper
// layer and any opacity of the lower one (Erase and the mask modes are left out: they took from
// everything below, and now take from the lower layer only). The lower layer keeps its settings, takes
// opacity 255 and becomes active; the upper one goes.
TEST(LayerOps, MergeDownIntoANormalLayerKeepsThePictureAsShown) {
    const TBitmap bg = Ramp();
    struct TCase {
        int UpperMode;
        std::uint8_t UpperOpacity, LowerOpacity;
        bool Clip;
    } cases[] = {
        {lmNormal, 255, 255, false},    {lmNormal, 128, 255, false},     {lmMultiply, 255, 255, false},
        {lmScreen, 200, 255, false},    {lmOverlay, 255, 255, false},    {lmDifference, 90, 255, false},
        {lmHue, 255, 255, false},       {lmLinearBurn, 255, 255, false}, {lmNormal, 255, 128, false},
        {lmColorDodge, 160, 77, false}, {lmNormal, 255, 255, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.UpperMode << " opacity " << int(c.UpperOpacity)
                                        << " lower " << int(c.LowerOpacity) << " clip " << c.Clip);
        TLayerStack stack;
        const TLayerId lower = stack.NewLayer("Lower");
        Node(stack, lower).Pixels = Painted(1, 0, 0, 30, 20);
        Node(stack, lower).Opacity = c.LowerOpacity;
        Node(stack, lower).LockAlpha = true;
        const TLayerId upper = stack.NewLayer("Upper");
        Node(stack, upper).Pixels = Painted(2, 6, 4, 30, 24);
        Node(stack, upper).OffsetX = 3; // the surfaces lie differently on the canvas
        Node(stack, upper).Mode = c.UpperMode;
        Node(stack, upper).Opacity = c.UpperOpacity;
        Node(stack, upper).ClipToBelow = c.Clip;
        const std::shared_ptr<TRgbaTiles> before = Node(stack, lower).Pixels;
        const TLayerStack kept = stack; // shares the pixels: the merge must leave them as they are
        const std::vector<TRgba> was = Shown(stack, bg);

        ASSERT_EQ(MergeDownTarget(stack, upper), mtLayer);
        ASSERT_TRUE(MergeDownIntoLayer(stack, upper));
        ASSERT_EQ(stack.Count(), 1);
        EXPECT_EQ(stack.Active(), lower);
        const TLayerNode& merged = Node(stack, lower);
        EXPECT_EQ(merged.Name, "Lower");
        EXPECT_EQ(merged.Opacity, 255);
        EXPECT_TRUE(merged.LockAlpha);
        EXPECT_NE(merged.Pixels, before);
        EXPECT_EQ(Shown(kept, bg), was) << "the merge wrote into a surface it found";

        // Over what the lower layer leaves transparent, a mode gives its result on transparent:
        // the upper layer shows as if it were Normal.
        TLayerStack normal = kept;
        normal.Find(upper)->Mode = lmNormal;
        const std::vector<TRgba> now = Shown(stack, bg), asNormal = Shown(normal, bg);
        int off = 0, most = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = std::size_t(y * W + x);
                const int alpha = kept.Find(lower)->PixelAt(x, y).A;
                const bool exact =
                    c.LowerOpacity == 255 && (alpha == 255 || kept.Find(upper)->PixelAt(x, y).A == 0);
                const TRgba a = c.UpperMode == lmNormal || exact || alpha != 0 ? was[i] : asNormal[i],
                            b = now[i];
                if (!exact && c.UpperMode != lmNormal && alpha != 0)
                    continue; // a mode over part of a pixel: no claim
                const int d = std::max(
                    {std::abs(a.B - b.B), std::abs(a.G - b.G), std::abs(a.R - b.R), std::abs(a.A - b.A)});
                most = std::max(most, d);
                if (d > (exact ? 0 : 1))
                    ++off;
            }
        EXPECT_EQ(off, 0) << "most off " << most;
    }
}

TEST(LayerOps, MergeDownIsRefusedWhereItCannotMerge) {
    TLayerStack stack;
    const TLayerId bottom = stack.NewLayer("Bottom");
    const TLayerId group = stack.NewGroup("Group");
    const TLayerId inGroup = stack.NewLayer("In group"); // above the group, at the top level
    ASSERT_TRUE(stack.MoveDown(inGroup));                // into the group, at its top
    stack.SetActive(group);
    const TLayerId top = stack.NewLayer("Top");
    EXPECT_EQ(MergeDownTarget(stack, top), mtRefused) << "onto a group";
    EXPECT_EQ(MergeDownTarget(stack, inGroup), mtRefused) << "the bottom of a group";
    EXPECT_EQ(MergeDownTarget(stack, group), mtRefused) << "a group";
    EXPECT_EQ(MergeDownTarget(stack, BackgroundId), mtRefused);
    EXPECT_EQ(MergeDownTarget(stack, 999), mtRefused);
    EXPECT_EQ(MergeDownTarget(stack, bottom), mtBackground);
    stack.Find(group)->Group = false; // for the next cases only a layer below counts
    stack.Find(group)->Children.clear();
    stack.Find(group)->Pixels = std::make_shared<TRgbaTiles>();
    EXPECT_EQ(MergeDownTarget(stack, top), mtLayer);
    stack.Find(group)->Locked = true;
    EXPECT_EQ(MergeDownTarget(stack, top), mtRefused) << "onto a locked layer";
    stack.Find(group)->Locked = false;
    stack.Find(group)->Visible = false;
    EXPECT_EQ(MergeDownTarget(stack, top), mtRefused) << "onto a hidden layer";
    stack.Find(group)->Visible = true;
    stack.Find(top)->Visible = false;
    EXPECT_EQ(MergeDownTarget(stack, top), mtRefused) << "a hidden layer";
    stack.BackgroundVisible = false;
    EXPECT_EQ(MergeDownTarget(stack, bottom), mtRefused) << "onto the hidden background";
    const TLayerStack before = stack;
    EXPECT_FALSE(MergeDownIntoLayer(stack, top));
    EXPECT_EQ(stack.Count(), before.Count());
}

// Into the background, through the picture's one step: the background becomes what showed (the
// layer Normal over the opaque background: byte for byte), the layer goes; Undo brings both back.
TEST(LayerOps, MergeDownIntoTheBackgroundIsOneStepOfThePicture) {
    for (const int mode : {lmNormal, lmMultiply, lmDestinationIn}) {
        SCOPED_TRACE(mode);
        TPicture picture;
        TBitmap ramp = Ramp();
        picture.SwapCanvas(ramp);
        TLayerId id = BackgroundId;
        ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) {
            id = s.NewLayer();
            s.Find(id)->Pixels = Painted(3, 5, 5, 30, 20);
            s.Find(id)->Mode = mode;
            s.Find(id)->Opacity = 180;
            return true;
        }));
        ASSERT_EQ(MergeDownTarget(picture.Layers(), id), mtBackground);
        TBitmap flat;
        picture.Flattened(flat);
        TBitmap old;
        old.Assign(picture.Canvas());
        const std::uint64_t changes = picture.Changes();
        picture.ChangeWhole(
            [&](const TBitmap& canvas, TBitmap& out) { MergedBackground(canvas, picture.Layers(), id, out); },
            [&](TLayerStack& s) { MergeDownIntoBackgroundStack(s, id); });
        EXPECT_GT(picture.Changes(), changes);
        EXPECT_FALSE(picture.HasLayers());
        EXPECT_EQ(picture.Layers().Active(), BackgroundId);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(std::memcmp(picture.Canvas().ScanLine(y), flat.ScanLine(y), 3 * W), 0) << "row " << y;
        picture.Undo();
        EXPECT_EQ(picture.Layers().Count(), 1);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(std::memcmp(picture.Canvas().ScanLine(y), old.ScanLine(y), 3 * W), 0) << "row " << y;
    }
}

// The background becomes the picture as shown over white, a hidden background counting as white;
// every layer goes, ids once given stay taken, and Undo brings it all back.
TEST(LayerOps, FlattenMakesTheBackgroundThePictureAsShown) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        TPicture picture;
        TBitmap ramp = Ramp();
        picture.SwapCanvas(ramp);
        ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) {
            s.BackgroundVisible = !hidden;
            const TLayerId a = s.NewLayer();
            s.Find(a)->Pixels = Painted(4, 0, 0, 36, 30);
            s.NewGroup();
            const TLayerId b = s.NewLayer();
            s.Find(b)->Pixels = Painted(5, 10, 3, 20, 20);
            s.Find(b)->Mode = lmScreen;
            return true;
        }));
        TBitmap flat;
        picture.Flattened(flat);
        const TLayerId next = picture.Layers().NextId();
        picture.ChangeWhole(
            [&](const TBitmap& canvas, TBitmap& out) { FlattenedBackground(canvas, picture.Layers(), out); },
            [](TLayerStack& s) { FlattenStack(s); });
        EXPECT_FALSE(picture.HasLayers());
        EXPECT_TRUE(picture.Layers().BackgroundVisible);
        EXPECT_GE(picture.Layers().NextId(), next);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(std::memcmp(picture.Canvas().ScanLine(y), flat.ScanLine(y), 3 * W), 0) << "row " << y;
        if (hidden) { // the transparent parts as white: the layer's right third
            EXPECT_EQ(picture.ShownColorAt(39, 29), 0xFFFFFFu);
            EXPECT_EQ(picture.Canvas().ScanLine(29)[3 * 39], 255);
        }
        picture.Undo();
        EXPECT_EQ(picture.Layers().Count(), 3);
        EXPECT_EQ(picture.Layers().BackgroundVisible, !hidden);
    }
}

// A new empty surface for the active layer (the old one kept, whole, by whoever shares it);
// refused on the background, a group, a locked or a hidden layer.
TEST(LayerOps, ClearLayerGivesTheActiveLayerANewEmptySurface) {
    TLayerStack stack;
    const TLayerId id = stack.NewLayer();
    stack.Find(id)->Pixels = Painted(6, 0, 0, 30, 30);
    stack.Find(id)->OffsetX = 7;
    const TLayerStack kept = stack;
    ASSERT_TRUE(ClearActiveLayer(stack));
    EXPECT_EQ(stack.Find(id)->Pixels->TileCount(), 0u);
    EXPECT_EQ(stack.Find(id)->OffsetX, 7);
    EXPECT_EQ(kept.Find(id)->PixelAt(7, 0).A, 255) << "the surface found was written into";

    const auto refused = [&](const char* what, auto&& set) {
        TLayerStack s = kept;
        set(s);
        EXPECT_FALSE(ClearActiveLayer(s)) << what;
        EXPECT_EQ(s.Find(id)->Pixels, kept.Find(id)->Pixels) << what;
    };
    refused("locked", [&](TLayerStack& s) { s.Find(id)->Locked = true; });
    refused("hidden", [&](TLayerStack& s) { s.Find(id)->Visible = false; });
    refused("the background", [&](TLayerStack& s) { s.SetActive(BackgroundId); });
    TLayerStack groups = kept;
    groups.SetActive(groups.NewGroup());
    EXPECT_FALSE(ClearActiveLayer(groups)) << "a group";
}

// A pasted picture is a new layer above the active one, its pixels (alpha kept) from the point
// given, made active; nothing when the stack is full.
TEST(LayerOps, PasteAsNewLayerPlacesThePixelsAboveTheActiveLayer) {
    TLayerStack stack;
    const TLayerId first = stack.NewLayer("First");
    stack.NewLayer("Second");
    stack.SetActive(first);
    auto pixels = std::make_shared<TRgbaTiles>();
    pixels->SetPixel(0, 0, {1, 2, 3, 77});
    pixels->SetPixel(2, 1, {9, 8, 7, 255});
    const TLayerId pasted = PasteAsNewLayer(stack, pixels, 12, 5);
    ASSERT_NE(pasted, BackgroundId);
    EXPECT_EQ(stack.Active(), pasted);
    EXPECT_EQ(stack.Below(pasted), first);
    EXPECT_EQ(stack.Find(pasted)->PixelAt(12, 5), (TRgba{1, 2, 3, 77}));
    EXPECT_EQ(stack.Find(pasted)->PixelAt(14, 6), (TRgba{9, 8, 7, 255}));
    while (stack.Count() < TLayerStack::MaxLayers)
        stack.NewLayer();
    EXPECT_EQ(PasteAsNewLayer(stack, pixels, 0, 0), BackgroundId);
    EXPECT_EQ(stack.Count(), TLayerStack::MaxLayers);
}

// An upper layer clipped to below at the bottom of an isolated group clipped to the lower layer
// alone: merged, it is clipped to that layer still, and the picture stays (byte for byte where the
// lower layer is opaque, within a level elsewhere).
TEST(LayerOps, MergeDownOfAClippedLayerInAGroupKeepsItsClip) {
    const TBitmap bg = Ramp();
    TLayerStack stack;
    const TLayerId group = stack.NewGroup("G");
    const TLayerId lower = stack.NewLayer("Lower");
    ASSERT_TRUE(stack.MoveTo(lower, group, 0));
    stack.SetActive(lower);
    const TLayerId upper = stack.NewLayer("Upper"); // above the lower one, in the group
    ASSERT_TRUE(stack.Contains(group, upper));
    stack.Find(lower)->Pixels = Painted(7, 0, 0, 30, 20);
    stack.Find(upper)->Pixels = Painted(8, 6, 4, 30, 24);
    stack.Find(upper)->ClipToBelow = true;
    const TLayerStack kept = stack;
    const std::vector<TRgba> was = Shown(stack, bg);
    ASSERT_TRUE(MergeDownIntoLayer(stack, upper));
    const std::vector<TRgba> now = Shown(stack, bg);
    int off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y * W + x);
            const TRgba a = was[i], b = now[i];
            const int d = std::max(
                {std::abs(a.B - b.B), std::abs(a.G - b.G), std::abs(a.R - b.R), std::abs(a.A - b.A)});
            if (d > (kept.Find(lower)->PixelAt(x, y).A == 255 ? 0 : 1))
                ++off;
        }
    EXPECT_EQ(off, 0);
    // Where the lower layer has nothing, the clipped layer showed nothing, and still does.
    EXPECT_EQ(stack.Find(lower)->PixelAt(35, 25).A, 0);
}

// A pasted picture's rows (stride wider than the pixels) become a surface, transparent pixels
// taking no tile; the background becomes an opaque surface of its pixels.
TEST(LayerOps, SurfacesOfPixelsAndOfTheBackground) {
    const int stride = 4 * 70 + 8;
    std::vector<std::uint8_t> rows(std::size_t(stride) * 2, 0);
    rows[0] = 1, rows[1] = 2, rows[2] = 3, rows[3] = 128;                                     // (0, 0)
    rows[std::size_t(stride) + 4 * 69 + 0] = 9, rows[std::size_t(stride) + 4 * 69 + 3] = 255; // (69, 1)
    const auto surface = SurfaceOfPixels(rows.data(), 70, 2, stride);
    EXPECT_EQ(surface->Pixel(0, 0), (TRgba{1, 2, 3, 128}));
    EXPECT_EQ(surface->Pixel(69, 1), (TRgba{9, 0, 0, 255}));
    EXPECT_EQ(surface->Pixel(1, 0), TRgba{});
    EXPECT_EQ(surface->TileCount(), 2u) << "the transparent pixels between take none";
    const TBitmap bg = Ramp();
    const auto copy = SurfaceOfBackground(bg);
    const std::uint8_t* p = bg.ScanLine(7) + 3 * 5;
    EXPECT_EQ(copy->Pixel(5, 7), (TRgba{p[0], p[1], p[2], 255}));
    EXPECT_EQ(copy->Pixel(W, 0).A, 0);
}

// The thumbnail fits the canvas keeping its shape, centred on the margin; a layer's transparent
// part shows the checkerboard, its opaque part its colour; the background its own pixels.
TEST(LayerOps, ThumbnailsFitTheCanvasOverACheckerboard) {
    TBitmap wide(100, 20, pf24bit);
    for (int y = 0; y < 20; ++y)
        std::fill_n(wide.ScanLine(y), 300, std::uint8_t(0x40));
    TLayerStack stack;
    const TLayerId id = stack.NewLayer();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            stack.Find(id)->Pixels->SetPixel(x, y, {0, 0, 255, 255}); // what the first sample sees
    std::vector<std::uint32_t> thumb(32 * 24);
    NodeThumbnail(stack, wide, nullptr, 32, 24, 0xFF123456u, thumb.data());
    // 100 × 20 into 32 × 24: 32 × 6, rows 9 to 14.
    EXPECT_EQ(thumb[0], 0xFF123456u);
    EXPECT_EQ(thumb[8 * 32], 0xFF123456u);
    EXPECT_EQ(thumb[9 * 32], 0xFF404040u);
    EXPECT_EQ(thumb[14 * 32 + 31], 0xFF404040u);
    EXPECT_EQ(thumb[15 * 32], 0xFF123456u);
    NodeThumbnail(stack, wide, stack.Find(id), 32, 24, 0xFF123456u, thumb.data());
    EXPECT_EQ(thumb[9 * 32], 0xFFFF0000u) << "the red corner";
    EXPECT_EQ(thumb[9 * 32 + 1], 0xFFFFFFFFu) << "the checkerboard's light square";
    EXPECT_EQ(thumb[9 * 32 + 4], 0xFFCCCCCCu) << "and its dark one";
}
