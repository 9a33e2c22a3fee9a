// The layer tree (places, moves in and out of groups, the active layer after a delete), the picture
// as shown (groups isolated and passed through, hidden and empty layers), and the picture's layer
// steps in its undo history.
#include "ptvLayerStack.h"
#include "ptvPicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ptv;

namespace {

// The stack top first, as names, a group's children in brackets after it.
std::string Outline(const std::vector<TLayerNode>& list) {
    std::string text;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!text.empty())
            text += ' ';
        text += it->Name;
        if (it->Group)
            text += "[" + Outline(it->Children) + "]";
    }
    return text;
}

std::string Outline(const TLayerStack& stack) {
    return Outline(stack.Nodes());
}

TBitmap Filled(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    TBitmap bitmap(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return bitmap;
}

TRgba At(const TLayerStack& stack, const TBitmap& bg, int x, int y) {
    TRgba p;
    stack.Composite(bg, {x, y, 1, 1}, &p, 1);
    return p;
}

} // namespace

TEST(LayerStack, NewLayersGoAboveTheActiveOneAndMovesCrossGroups) {
    TLayerStack s;
    const TLayerId a = s.NewLayer("A");
    const TLayerId g = s.NewGroup("G");
    const TLayerId b = s.NewLayer("B"); // above the group, beside it
    EXPECT_EQ(Outline(s), "B G[] A");
    EXPECT_EQ(s.Active(), b);
    // Down into the group at its top, down again to its bottom... and out below it.
    ASSERT_TRUE(s.MoveDown(b));
    EXPECT_EQ(Outline(s), "G[B] A");
    ASSERT_TRUE(s.MoveDown(b));
    EXPECT_EQ(Outline(s), "G[] B A");
    ASSERT_TRUE(s.MoveDown(b));
    EXPECT_EQ(Outline(s), "G[] A B");
    EXPECT_FALSE(s.MoveDown(b));
    ASSERT_TRUE(s.MoveUp(b));
    ASSERT_TRUE(s.MoveUp(b)); // into the group at its bottom
    EXPECT_EQ(Outline(s), "G[B] A");
    ASSERT_TRUE(s.MoveUp(b)); // out above it
    EXPECT_EQ(Outline(s), "B G[] A");
    EXPECT_FALSE(s.MoveUp(b));
    // A group cannot go into itself; a drop elsewhere takes the index of the list without it.
    EXPECT_FALSE(s.MoveTo(g, g, 0));
    ASSERT_TRUE(s.MoveTo(a, g, 5));
    EXPECT_EQ(Outline(s), "B G[A]");
    const TLayerId inner = s.NewGroup("H");
    ASSERT_TRUE(s.MoveTo(inner, g, 0));
    EXPECT_FALSE(s.MoveTo(g, inner, 0));
    EXPECT_EQ(Outline(s), "B G[A H[]]");
    EXPECT_EQ(s.Count(), 4);
}

TEST(LayerStack, DeletingTheActiveLayerMakesTheOneBelowActive) {
    TLayerStack s;
    const TLayerId a = s.NewLayer("A");
    const TLayerId g = s.NewGroup("G");
    ASSERT_TRUE(s.MoveTo(s.NewLayer("C"), g, 0));
    EXPECT_EQ(Outline(s), "G[C] A");
    // The new layer goes above the active one, in its group.
    s.NewLayer("D");
    EXPECT_EQ(Outline(s), "G[D C] A");
    ASSERT_TRUE(s.Delete(s.Active()));
    ASSERT_TRUE(s.SetActive(g));
    const TLayerId top = s.NewLayer("T");
    EXPECT_EQ(Outline(s), "T G[C] A");
    EXPECT_EQ(s.Below(top), g);
    EXPECT_EQ(s.Below(g), a);                       // below all the group holds
    ASSERT_TRUE(s.SetActive(s.Rows()[2].Node->Id)); // C, in the group
    ASSERT_TRUE(s.Delete(g));
    EXPECT_EQ(s.Active(), a);
    ASSERT_TRUE(s.Delete(a));
    EXPECT_EQ(s.Active(), BackgroundId);
    EXPECT_EQ(Outline(s), "T");
    EXPECT_FALSE(s.SetActive(a));
}

TEST(LayerStack, TheLimitHoldsAndIdsAreNeverReused) {
    TLayerStack s;
    TLayerId last = 0;
    for (int i = 0; i < TLayerStack::MaxLayers; ++i) {
        const TLayerId id = s.NewLayer();
        ASSERT_GT(id, last);
        last = id;
    }
    EXPECT_EQ(s.NewLayer(), BackgroundId);
    EXPECT_EQ(s.NewGroup(), BackgroundId);
    EXPECT_EQ(s.Duplicate(last), BackgroundId);
    ASSERT_TRUE(s.Delete(last));
    EXPECT_GT(s.NewLayer(), last);
}

TEST(LayerStack, DuplicateCopiesPixelsItDoesNotShare) {
    TLayerStack s;
    const TLayerId a = s.NewLayer("A");
    s.Find(a)->Pixels->SetPixel(3, 4, {1, 2, 3, 200});
    const TLayerId copy = s.Duplicate(a);
    ASSERT_NE(copy, BackgroundId);
    EXPECT_EQ(s.Find(copy)->Name, "A copy");
    EXPECT_NE(s.Find(copy)->Pixels, s.Find(a)->Pixels);
    s.Find(copy)->Pixels->SetPixel(3, 4, {9, 9, 9, 9});
    EXPECT_EQ(s.Find(a)->Pixels->Pixel(3, 4), (TRgba{1, 2, 3, 200}));
}

TEST(LayerStack, HiddenAndEmptyLayersLeaveTheBackground) {
    const TBitmap bg = Filled(70, 70, 10, 20, 30);
    TLayerStack s;
    const TLayerId a = s.NewLayer();
    s.Find(s.NewLayer())->Mode = lmMultiply;
    s.Find(a)->Pixels->SetPixel(65, 65, {200, 200, 200, 255});
    s.Find(a)->Visible = false;
    for (int y = 0; y < 70; y += 13)
        for (int x = 0; x < 70; x += 13)
            EXPECT_EQ(At(s, bg, x, y), (TRgba{10, 20, 30, 255}));
    // Past the canvas the background is transparent; a hidden background too.
    EXPECT_EQ(At(s, bg, -1, 5), TRgba{});
    s.BackgroundVisible = false;
    EXPECT_EQ(At(s, bg, 5, 5), TRgba{});
}

// A layer at 40 % in an isolated group at 50 %, and the same in a pass-through group: the first
// composites the layer on transparent (at its own opacity) and the group at 50 %; the second
// lays the layer at 20 % straight onto the background. For Normal both give one colour within a
// level; for Multiply they differ, as the two kinds do in every program that has them.
TEST(LayerStack, IsolatedAndPassThroughGroupsComposite) {
    const TBitmap bg = Filled(4, 1, 200, 100, 50);
    for (bool isolated : {true, false}) {
        SCOPED_TRACE(isolated ? "isolated" : "pass-through");
        TLayerStack s;
        const TLayerId g = s.NewGroup();
        const TLayerId a = s.NewLayer();
        ASSERT_TRUE(s.MoveTo(a, g, 0));
        TLayerNode& group = *s.Find(g);
        group.Isolated = isolated;
        group.Opacity = 128;
        group.Mode = lmScreen; // ignored when passed through
        TLayerNode& layer = *s.Find(a);
        layer.Opacity = 102;
        layer.Mode = lmMultiply;
        layer.Pixels->SetPixel(0, 0, {0, 0, 0, 255});
        const TRgba p = At(s, bg, 0, 0);
        EXPECT_EQ(p.A, 255);
        if (isolated) {
            // On transparent, Multiply is the source itself at 102/255; screened at 128/255.
            // Screen of black over the background keeps it: the isolated group shows nothing.
            EXPECT_EQ(p, (TRgba{200, 100, 50, 255}));
        } else {
            // Multiply by black at 102 × 128 / 255 = 51: the background darkened by a fifth.
            EXPECT_EQ(p, (TRgba{160, 80, 40, 255}));
        }
    }
}

TEST(LayerStack, ClipToBelowShowsOnlyOverTheBackdropInsideItsGroup) {
    const TBitmap bg = Filled(4, 1, 0, 0, 0);
    TLayerStack s;
    const TLayerId g = s.NewGroup();
    const TLayerId base = s.NewLayer();
    const TLayerId clipped = s.NewLayer();
    ASSERT_TRUE(s.MoveTo(base, g, 0));
    ASSERT_TRUE(s.MoveTo(clipped, g, 1));
    s.Find(base)->Pixels->SetPixel(0, 0, {255, 255, 255, 255});
    s.Find(clipped)->ClipToBelow = true;
    for (int x = 0; x < 2; ++x)
        s.Find(clipped)->Pixels->SetPixel(x, 0, {0, 0, 255, 255});
    EXPECT_EQ(At(s, bg, 0, 0), (TRgba{0, 0, 255, 255}));
    // The background is outside the group: nothing to clip to at x = 1.
    EXPECT_EQ(At(s, bg, 1, 0), (TRgba{0, 0, 0, 255}));
}

TEST(PictureLayers, LayerStepsUndoAndRedoWithTheCanvasSteps) {
    TPicture picture;
    const TBitmap start = picture.Canvas();
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) { return s.NewLayer("A") != BackgroundId; }));
    const TLayerId a = picture.Layers().Active();
    // A refused change leaves no step.
    EXPECT_FALSE(picture.ChangeLayers([](TLayerStack& s) {
        s.NewLayer("junk");
        return false;
    }));
    EXPECT_EQ(picture.History().UndoCount(), 1);
    EXPECT_EQ(picture.Layers().Count(), 1);
    ASSERT_TRUE(picture.ChangeLayers([a](TLayerStack& s) {
        s.Find(a)->Opacity = 77;
        return true;
    }));
    // A canvas step between them.
    picture.SaveWholeUndo();
    picture.Canvas().ScanLine(0)[0] = 1;
    EXPECT_EQ(picture.History().UndoCount(), 3);
    picture.Undo();
    EXPECT_EQ(picture.Canvas().ScanLine(0)[0], 255);
    EXPECT_EQ(picture.Layers().Find(a)->Opacity, 77);
    picture.Undo();
    EXPECT_EQ(picture.Layers().Find(a)->Opacity, 255);
    picture.Undo();
    EXPECT_FALSE(picture.HasLayers());
    picture.Redo();
    picture.Redo();
    ASSERT_TRUE(picture.HasLayers());
    EXPECT_EQ(picture.Layers().Find(a)->Opacity, 77);
    // Ids stay unused after the stack comes back.
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) { return s.NewLayer() != BackgroundId; }));
    EXPECT_GT(picture.Layers().Active(), a);
    EXPECT_EQ(picture.History().RedoCount(), 0);
}

TEST(PictureLayers, WithoutLayersTheFlatPictureIsTheCanvasAndOverWhiteWithThem) {
    TPicture picture;
    picture.Canvas().ScanLine(2)[3] = 7;
    TBitmap flat;
    picture.Flattened(flat);
    ASSERT_EQ(flat.Width(), picture.Width());
    EXPECT_EQ(flat.ScanLine(2)[3], 7);
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) {
        const TLayerId id = s.NewLayer();
        s.Find(id)->Pixels->SetPixel(0, 0, {0, 0, 0, 128});
        s.BackgroundVisible = false;
        return true;
    }));
    picture.Flattened(flat);
    // Black at 128 over white: 255 × 127 / 255 = 127.
    EXPECT_EQ(flat.ScanLine(0)[0], 127);
    EXPECT_EQ(flat.ScanLine(0)[3], 255);
    EXPECT_EQ(picture.ShownColorAt(0, 0), 0x7F7F7Fu);
}
