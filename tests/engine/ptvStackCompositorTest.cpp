// The kept composite against the stack's own: random trees of layers and groups (every mode,
// opacities, clipping, hidden nodes, isolated and pass-through groups, offsets), each node active in
// turn, then random dabs on the active layer, changes of other layers and of the background, each
// followed by the call the compositor is told it by.
#include "ptvStackCompositor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ptv;

namespace {

class TRandom {
public:
    explicit TRandom(unsigned seed) : FGen(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FGen); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(FGen); }
    std::uint8_t Byte() { return std::uint8_t(Int(0, 255)); }

private:
    std::mt19937 FGen;
};

constexpr int W = 150, H = 130;

TRgba RandomPixel(TRandom& rnd) {
    const int kind = rnd.Int(0, 3);
    const std::uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : rnd.Byte();
    return {rnd.Byte(), rnd.Byte(), rnd.Byte(), a};
}

// Paints a canvas rectangle of the layer: random pixels, or one colour (half transparent, as
// a glaze laid all over, or opaque).
void Paint(TLayerNode& layer, TRandom& rnd, const TPictureRect& rect) {
    const int style = rnd.Int(0, 2);
    TRgba one = RandomPixel(rnd);
    if (style == 1)
        one.A = std::uint8_t(rnd.Int(100, 160));
    for (int y = rect.Top; y < rect.Top + rect.Height; ++y)
        for (int x = rect.Left; x < rect.Left + rect.Width; ++x)
            layer.Pixels->SetPixel(x - layer.OffsetX, y - layer.OffsetY, style == 0 ? RandomPixel(rnd) : one);
}

TPictureRect RandomRect(TRandom& rnd, bool inside = false) {
    const int l = inside ? rnd.Int(0, W - 1) : rnd.Int(-20, W + 10),
              t = inside ? rnd.Int(0, H - 1) : rnd.Int(-20, H + 10);
    int w = rnd.Int(1, 90), h = rnd.Int(1, 90);
    if (inside) {
        w = std::min(w, W - l);
        h = std::min(h, H - t);
    }
    return {l, t, w, h};
}

TPictureRect Clipped(const TPictureRect& r) {
    const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int right = std::min(r.Left + r.Width, W), bottom = std::min(r.Top + r.Height, H);
    return {l, t, std::max(0, right - l), std::max(0, bottom - t)};
}

std::vector<TLayerNode> RandomList(TLayerStack& stack, TRandom& rnd, int depth) {
    std::vector<TLayerNode> list(std::size_t(rnd.Int(1, depth == 0 ? 7 : 3)));
    for (TLayerNode& node : list) {
        node.Id = stack.TakeId();
        node.Name = std::to_string(node.Id);
        node.Visible = rnd.Chance(0.85);
        node.Opacity = rnd.Chance(0.6) ? 255 : rnd.Chance(0.2) ? 0 : rnd.Byte();
        node.Mode = rnd.Chance(0.55) ? lmNormal : rnd.Int(0, LayerModeCount - 1);
        node.ClipToBelow = rnd.Chance(0.15);
        if (depth < 2 && rnd.Chance(0.25)) {
            node.Group = true;
            node.Isolated = rnd.Chance(0.5);
            node.Children = RandomList(stack, rnd, depth + 1);
            continue;
        }
        node.Pixels = std::make_shared<TRgbaTiles>();
        if (rnd.Chance(0.4)) {
            node.OffsetX = rnd.Int(-70, 70);
            node.OffsetY = rnd.Int(-70, 70);
        }
        for (int n = rnd.Int(0, 3); n > 0; --n)
            Paint(node, rnd, rnd.Chance(0.3) ? TPictureRect{0, 0, W, H} : RandomRect(rnd));
    }
    return list;
}

TBitmap RandomBackground(TRandom& rnd) {
    TBitmap bg(W, H, pf24bit);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 3 * W; ++x)
            bg.ScanLine(y)[x] = rnd.Byte();
    return bg;
}

std::vector<TLayerNode*> Layers(std::vector<TLayerNode>& list) {
    std::vector<TLayerNode*> layers;
    for (TLayerNode& node : list) {
        if (node.Pixels)
            layers.push_back(&node);
        for (TLayerNode* inner : Layers(node.Children))
            layers.push_back(inner);
    }
    return layers;
}

// The first pixel where the compositor and the stack disagree over the rectangle, or "".
std::string Differs(TStackCompositor& compositor, const TLayerStack& stack, const TBitmap& bg,
                    const TPictureRect& rect) {
    std::vector<TRgba> kept(std::size_t(rect.Width) * std::size_t(rect.Height), TRgba{1, 2, 3, 4});
    std::vector<TRgba> reference(kept.size());
    compositor.Compose(rect, kept.data(), rect.Width);
    stack.Composite(bg, rect, reference.data(), rect.Width);
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!(kept[i] == reference[i])) {
            const TRgba a = kept[i], b = reference[i];
            return "at " + std::to_string(rect.Left + int(i) % rect.Width) + "," +
                   std::to_string(rect.Top + int(i) / rect.Width) + ": " + std::to_string(a.B) + " " +
                   std::to_string(a.G) + " " + std::to_string(a.R) + " " + std::to_string(a.A) + " for " +
                   std::to_string(b.B) + " " + std::to_string(b.G) + " " + std::to_string(b.R) + " " +
                   std::to_string(b.A);
        }
    return "";
}

} // namespace

TEST(StackCompositor, RandomStacksComposeAsTheStackWhateverIsActiveAndChanged) {
    int kept = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TRandom rnd(seed);
        TBitmap bg = RandomBackground(rnd);
        TLayerStack stack;
        stack.Nodes() = RandomList(stack, rnd, 0);
        stack.BackgroundVisible = rnd.Chance(0.85);
        TStackCompositor compositor(bg, stack);
        std::vector<TLayerId> actives{BackgroundId};
        for (const TLayerRow& row : stack.Rows())
            actives.push_back(row.Node->Id);
        for (const TLayerId active : actives) {
            stack.SetActive(active);
            compositor.Invalidate();
            const std::string where = "seed " + std::to_string(seed) + ", active " + std::to_string(active);
            ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "") << where;
            kept += compositor.KeptTiles();
            for (int step = 0; step < 8; ++step) {
                const TPictureRect rect = RandomRect(rnd);
                const int what = rnd.Int(0, 3);
                TLayerNode* node = stack.ActiveNode();
                std::vector<TLayerNode*> layers = Layers(stack.Nodes());
                if (what == 0 && node && node->Pixels) {
                    Paint(*node, rnd, rect); // a dab, with no new surface
                    compositor.LayerChanged(Clipped(rect));
                } else if (what == 1 && !layers.empty()) {
                    TLayerNode& other = *layers[std::size_t(rnd.Int(0, int(layers.size()) - 1))];
                    Paint(other, rnd, rect);
                    if (&other == node)
                        compositor.LayerChanged(Clipped(rect));
                    else
                        compositor.PixelsChanged(Clipped(rect));
                } else if (what == 2) {
                    const TPictureRect in = Clipped(rect);
                    for (int y = in.Top; y < in.Top + in.Height; ++y)
                        for (int x = 3 * in.Left; x < 3 * (in.Left + in.Width); ++x)
                            bg.ScanLine(y)[x] = rnd.Byte();
                    // With the background active, a dab on it may say so either way.
                    if (active == BackgroundId && rnd.Chance(0.5))
                        compositor.LayerChanged(in);
                    else
                        compositor.BackgroundChanged(in);
                }
                ASSERT_EQ(Differs(compositor, stack, bg, rnd.Chance(0.5) ? rect : RandomRect(rnd, true)), "")
                    << where << ", step " << step;
            }
            ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "") << where << ", at the end";
        }
    }
    // The cases went through kept tiles, not only through the paths that keep nothing.
    EXPECT_GT(kept, 100);
}

// The figure's picture in small: Normal glazes laid all over at about half alpha, painted on one in
// the middle. Nearly every pixel above it is kept; dabs on it change nothing kept. With the
// background hidden, what is below is not opaque and the kept pixels do not hold.
class StackCompositorGlazes : public testing::TestWithParam<bool> {};

TEST_P(StackCompositorGlazes, AreKeptAboveTheActiveLayerAndDabsShowThroughThem) {
    TRandom rnd(7);
    TBitmap bg = RandomBackground(rnd);
    TLayerStack stack;
    stack.BackgroundVisible = GetParam();
    for (int i = 0; i < 16; ++i) {
        stack.NewLayer();
        TLayerNode& layer = *stack.ActiveNode();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                layer.Pixels->SetPixel(x, y,
                                       {rnd.Byte(), rnd.Byte(), rnd.Byte(), std::uint8_t(rnd.Int(110, 150))});
    }
    const std::vector<TLayerRow> rows = stack.Rows();
    stack.SetActive(rows[12].Node->Id); // three below, twelve above
    TStackCompositor compositor(bg, stack);
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
    const int keptTiles = compositor.KeptTiles();
    // Below and above, every tile of the canvas.
    EXPECT_EQ(keptTiles, 2 * 3 * 3);
    for (int dab = 0; dab < 20; ++dab) {
        TPictureRect rect = RandomRect(rnd, true);
        TLayerNode& active = *stack.ActiveNode();
        for (int y = rect.Top; y < rect.Top + rect.Height; ++y)
            for (int x = rect.Left; x < rect.Left + rect.Width; ++x)
                active.Pixels->SetPixel(x, y, RandomPixel(rnd));
        compositor.LayerChanged(rect);
        ASSERT_EQ(Differs(compositor, stack, bg, rect), "") << "dab " << dab;
    }
    EXPECT_EQ(compositor.KeptTiles(), keptTiles);
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
}
INSTANTIATE_TEST_SUITE_P(Background, StackCompositorGlazes, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shown" : "Hidden";
                         });

// Over an opaque backdrop, where the run's result takes two values by the backdrop, steps found
// once where the active layer is painted decide it: the bytes stay the stack's, and the dabs'
// pixels are laid layer by layer no more, but where the result takes three values or more (a few
// thin glazes) or the backdrop is not opaque (the dab leaves holes and the background is hidden).
struct TStepCase {
    const char* Name;
    int Above, AlphaLo, AlphaHi;
    bool BackgroundVisible;
    // The share of the dabs' pixels still laid layer by layer, within.
    double LaidLo, LaidHi;
};

TEST(StackCompositor, StepsDecideTheRunWhereTheActiveLayerIsPainted) {
    const TStepCase cases[] = {
        {"twelve half glazes", 12, 110, 150, true, 0.0, 0.0},
        {"nine glazes, some thin", 9, 60, 200, true, 0.02, 0.5},
        {"twelve half glazes, background hidden", 12, 110, 150, false, 0.5, 1.0},
    };
    for (const TStepCase& c : cases) {
        TRandom rnd(11);
        TBitmap bg = RandomBackground(rnd);
        TLayerStack stack;
        stack.BackgroundVisible = c.BackgroundVisible;
        for (int i = 0; i < c.Above + 3; ++i) {
            stack.NewLayer();
            TLayerNode& layer = *stack.ActiveNode();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    layer.Pixels->SetPixel(
                        x, y,
                        {rnd.Byte(), rnd.Byte(), rnd.Byte(), std::uint8_t(rnd.Int(c.AlphaLo, c.AlphaHi))});
        }
        stack.SetActive(stack.Rows()[std::size_t(c.Above)].Node->Id);
        TStackCompositor compositor(bg, stack);
        ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "") << c.Name;
        // Before any dab, the pixels whose result depends on the backdrop are laid.
        const long long first = compositor.RunPixelsLaid();
        EXPECT_GT(first, W * H / 20) << c.Name;
        long long dabbed = 0;
        for (int dab = 0; dab < 30; ++dab) {
            const TPictureRect rect = RandomRect(rnd, true);
            TLayerNode& active = *stack.ActiveNode();
            for (int y = rect.Top; y < rect.Top + rect.Height; ++y)
                for (int x = rect.Left; x < rect.Left + rect.Width; ++x)
                    active.Pixels->SetPixel(x, y, RandomPixel(rnd));
            compositor.LayerChanged(rect);
            ASSERT_EQ(Differs(compositor, stack, bg, rect), "") << c.Name << ", dab " << dab;
            dabbed += rect.Width * rect.Height;
        }
        const double laid = double(compositor.RunPixelsLaid() - first) / double(dabbed);
        EXPECT_GE(laid, c.LaidLo) << c.Name;
        EXPECT_LE(laid, c.LaidHi) << c.Name;
        ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "") << c.Name << ", at the end";
    }
}

// The settings are read at Invalidate: a setting or a new surface shows after it; and a picture of
// no layer keeps nothing.
TEST(StackCompositor, InvalidateTakesNewSettingsAndSurfacesAndNoLayersKeepNothing) {
    TRandom rnd(3);
    TBitmap bg = RandomBackground(rnd);
    TLayerStack stack;
    TStackCompositor compositor(bg, stack);
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
    EXPECT_EQ(compositor.KeptTiles(), 0);
    stack.BackgroundVisible = false;
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
    stack.BackgroundVisible = true;
    for (int i = 0; i < 3; ++i) {
        stack.NewLayer();
        Paint(*stack.ActiveNode(), rnd, {0, 0, W, H});
    }
    stack.SetActive(stack.Rows().back().Node->Id);
    compositor.Invalidate();
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
    TLayerNode& top = const_cast<TLayerNode&>(*stack.Rows().front().Node);
    top.Mode = lmMultiply;
    compositor.Invalidate();
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
    top.Pixels = std::make_shared<TRgbaTiles>();
    Paint(top, rnd, {10, 10, 80, 80});
    compositor.Invalidate();
    ASSERT_EQ(Differs(compositor, stack, bg, {0, 0, W, H}), "");
}
