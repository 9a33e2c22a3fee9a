#include "ptvPicture.h"
#include "ptvFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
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

} // namespace
} // namespace ptv
