// The frame's commands on a picture with layers: the whole-picture commands change every layer in
// one step, the filters and Erase act on the active layer (and are refused on one that takes
// nothing), Copy and Ctrl+click take the picture as shown, a flat save asks once, and a layer's
// pixels move with Ctrl+Shift+drag and Ctrl+Shift+arrows, one step each, whatever ends the drag.
#include "FrameFixture.h"

#include "DocFixture.h"
#include "ImageFileFixtures.h"
#include "ptvFilters.h"
#include "ptvImageFiles.h"
#include "ptvLayerTransforms.h"
#include "ptvResample.h"
#include "ptvTransforms.h"
#include "uPaint.h"
#include "uScale.h"

#include <QClipboard>
#include <QColorDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <random>

using namespace ptv;
using namespace ptv::test;

namespace {

// A patterned background, and two layers of random pixels of random alpha over part of the canvas
// and past its edges (the lower one at an offset, the upper one inside a group); the upper one is
// active.
struct TLayered {
    TfrmDoc* Doc;
    TLayerId Lower, Upper, Group;
};

TLayered LayeredDoc(TFrameFixture& fixture, int width = 41, int height = 30) {
    TfrmDoc* doc = fixture.NewDoc(width, height);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 5 + y * 17);
    doc->CanvasChanged();
    TLayered made{doc, 0, 0, 0};
    std::mt19937 random(5);
    auto scatter = [&](TLayerNode& layer, int count) {
        for (int i = 0; i < count; ++i)
            layer.Pixels->SetPixel(int(random() % unsigned(width + 20)) - 10,
                                   int(random() % unsigned(height + 20)) - 10,
                                   {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                                    std::uint8_t(1 + random() % 255)});
    };
    EXPECT_TRUE(doc->FPicture.ChangeLayers([&](TLayerStack& layers) {
        made.Lower = layers.NewLayer("Lower");
        TLayerNode& lower = *layers.Find(made.Lower);
        lower.OffsetX = 3;
        lower.OffsetY = -2;
        scatter(lower, 400);
        made.Group = layers.NewGroup("Group");
        made.Upper = layers.NewLayer("Upper");
        layers.MoveTo(made.Upper, made.Group, 0);
        scatter(*layers.Find(made.Upper), 300);
        layers.SetActive(made.Upper);
        return true;
    }));
    doc->LayersChanged();
    doc->FHistory.Clear();
    doc->FModified = false;
    return made;
}

// The layers' pixels as canvas pixels, with their offsets, for comparing stacks.
std::vector<std::tuple<TLayerId, int, int, TRgba>> LayerPixels(const TLayerStack& layers) {
    std::vector<std::tuple<TLayerId, int, int, TRgba>> all;
    for (const TLayerRow& row : layers.Rows()) {
        const TLayerNode& n = *row.Node;
        if (!n.Pixels)
            continue;
        const TPictureRect b = n.Pixels->PaintedTileBounds();
        for (int y = b.Top; y < b.Top + b.Height; ++y)
            for (int x = b.Left; x < b.Left + b.Width; ++x)
                if (const TRgba p = n.Pixels->Pixel(x, y); p.A != 0)
                    all.emplace_back(n.Id, x + n.OffsetX, y + n.OffsetY, p);
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    return all;
}

TBitmap Shown(const TfrmDoc* doc) {
    TBitmap flat;
    doc->FPicture.Flattened(flat);
    return flat;
}

} // namespace

// Each turn and flip changes the background and every layer (the one in a group too, off-canvas
// pixels included) as the engine does, in one step; Undo brings all of it back, Redo all again.
TEST_F(TFrameFixture, TurnsChangeEveryLayerInOneStep) {
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    TBitmap background;
    background.Assign(doc->FImage);
    const TLayerStack before = doc->FPicture.Layers();
    const auto pixelsBefore = LayerPixels(before);
    const struct {
        TfrmMain::TTurn Turn;
        TLayerTurn LayerTurn;
        void (*Background)(const TBitmap&, TBitmap&);
    } cases[] = {
        {TfrmMain::tnClockwise, ltClockwise, RotateClockwise},
        {TfrmMain::tnCounterClockwise, ltCounterClockwise, RotateCounterClockwise},
        {TfrmMain::tnHalf, ltHalf, [](const TBitmap& s, TBitmap& t) { t.Assign(s), Rotate180(t); }},
        {TfrmMain::tnFlipHorizontally, ltFlipHorizontally,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipHorizontally(t); }},
        {TfrmMain::tnFlipVertically, ltFlipVertically,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipVertically(t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Turn));
        TLayerStack expected = before;
        TurnLayers(expected, 41, 30, c.LayerTurn);
        TBitmap expectedBackground;
        c.Background(background, expectedBackground);
        Frame.TurnClick(c.Turn);
        EXPECT_TRUE(SamePixels(doc->FImage, expectedBackground));
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(expected));
        EXPECT_NE(LayerPixels(doc->FPicture.Layers()), pixelsBefore);
        EXPECT_EQ(doc->FHistory.UndoCount(), 1);
        EXPECT_TRUE(doc->FModified);
        Frame.miUndoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, background));
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), pixelsBefore);
        EXPECT_EQ(doc->FPicture.Layers().Active(), l.Upper);
        Frame.miRedoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, expectedBackground));
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(expected));
        Frame.miUndoClick();
        doc->FHistory.Clear();
    }
}

// Scale image scales every layer with the background; Resize canvas keeps every layer where it is,
// transparent over the new area, which shows the fill colour of the background there.
TEST_F(TFrameFixture, ScaleAndResizeChangeEveryLayerInOneStep) {
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    TBitmap background;
    background.Assign(doc->FImage);
    const TLayerStack before = doc->FPicture.Layers();
    WhenShown<QDialog>([](QDialog* shown) {
        auto* dialog = dynamic_cast<TfrmScaleImage*>(shown);
        ASSERT_TRUE(dialog);
        dialog->neWidth->setText(QStringLiteral("82"));
        dialog->accept();
    });
    Frame.miScaleClick();
    TLayerStack expected = before;
    ScaleLayers(expected, 41, 30, 82, 60, rfLanczos3);
    TBitmap expectedBackground;
    ScaleBitmap(background, expectedBackground, 82, 60, rfLanczos3);
    EXPECT_TRUE(SamePixels(doc->FImage, expectedBackground));
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(expected));
    EXPECT_EQ(doc->FHistory.UndoCount(), 1);
    Frame.miUndoClick();
    EXPECT_TRUE(SamePixels(doc->FImage, background));
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(before));

    doc->FFillColor = 0x0000FF; // red
    WhenShown<QDialog>([&](QDialog* dialog) {
        ResizeCanvas.neWidth->SetValue(120);
        ResizeCanvas.neHeight->SetValue(90);
        dialog->accept();
    });
    Frame.miResizeClick();
    EXPECT_EQ(doc->FImage.Width(), 120);
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(before));
    EXPECT_EQ(doc->FPicture.ShownColorAt(100, 80), 0x0000FFu) << "no layer pixel there: the fill colour";
    EXPECT_EQ(doc->FHistory.UndoCount(), 1);
    Frame.miUndoClick();
    EXPECT_EQ(doc->FImage.Width(), 41);
}

// The filters change the active layer as the engine's layer filters do, one step each, the
// background untouched; with the background active, the background's filter runs.
TEST_F(TFrameFixture, FiltersActOnTheActiveLayer) {
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    TBitmap background;
    background.Assign(doc->FImage);
    const TLayerStack before = doc->FPicture.Layers();
    const TLayerFilter filters[] = {lfInvert, lfGrayscale, lfSharpen, lfSoften};
    for (int tag = 0; tag < 4; ++tag) {
        SCOPED_TRACE(tag);
        Frame.miFilterClick(tag);
        TLayerStack expected = before;
        expected.Find(l.Upper)->Pixels = FilterLayer(*before.Find(l.Upper)->Pixels, filters[tag]);
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(expected));
        EXPECT_TRUE(SamePixels(doc->FImage, background));
        EXPECT_EQ(doc->FHistory.UndoCount(), 1);
        EXPECT_TRUE(doc->FModified);
        Frame.miUndoClick();
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(before));
        doc->FHistory.Clear();
    }
    doc->FPicture.SetActiveLayer(BackgroundId);
    Frame.miFilterClick(0);
    TBitmap inverted;
    inverted.Assign(background);
    InvertImage(inverted);
    EXPECT_TRUE(SamePixels(doc->FImage, inverted));
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(before));
    Frame.miUndoClick();
    EXPECT_TRUE(SamePixels(doc->FImage, background));
    EXPECT_TRUE(Messages.empty());
}

// Erase fills the active layer's canvas with the colour, opaque; the fill colour stays the
// background's. Undo brings the layer back.
TEST_F(TFrameFixture, EraseFillsTheActiveLayer) {
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    const TLayerStack before = doc->FPicture.Layers();
    WhenShown<QDialog>([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(10, 20, 30));
        dialog->accept();
    });
    Frame.miEraseClick();
    const TLayerNode& upper = *doc->FPicture.Layers().Find(l.Upper);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 41; ++x)
            ASSERT_EQ(upper.PixelAt(x, y), (TRgba{30, 20, 10, 255})) << x << "," << y;
    EXPECT_EQ(upper.PixelAt(-1, 0).A, 0);
    EXPECT_EQ(doc->FPicture.ShownColorAt(7, 9), 0x1E140Au);
    EXPECT_EQ(doc->FFillColor, 0xFFFFFFu);
    EXPECT_EQ(doc->FHistory.UndoCount(), 1);
    Frame.miUndoClick();
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(before));
}

// A locked, hidden or group active node (or a hidden background) takes no filter and no Erase: a
// message says why, and nothing changes (no step, no mark, no count).
TEST_F(TFrameFixture, FiltersAndEraseAreRefusedWhereNothingTakesThem) {
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    const struct {
        const char* Name;
        std::function<void(TLayerStack&)> Set;
        const char* Says;
    } cases[] = {
        {"locked", [&](TLayerStack& s) { s.Find(l.Upper)->Locked = true; }, "\"Upper\" is locked"},
        {"hidden", [&](TLayerStack& s) { s.Find(l.Upper)->Visible = false; }, "\"Upper\" is hidden"},
        {"in a hidden group", [&](TLayerStack& s) { s.Find(l.Group)->Visible = false; },
         "\"Upper\" is hidden"},
        {"a group", [&](TLayerStack& s) { s.SetActive(l.Group); }, "\"Group\" is a group"},
        {"hidden background",
         [&](TLayerStack& s) {
             s.SetActive(BackgroundId);
             s.BackgroundVisible = false;
         },
         "background is hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLayerStack saved = doc->FPicture.Layers();
        c.Set(doc->FPicture.Layers());
        const auto pixels = LayerPixels(doc->FPicture.Layers());
        const std::uint64_t changes = doc->FChanges();
        for (int tag = 0; tag < 4; ++tag)
            Frame.miFilterClick(tag);
        Frame.miEraseClick(); // refused before its dialog
        ASSERT_EQ(Messages.size(), 5u);
        for (const QString& message : Messages)
            EXPECT_TRUE(message.contains(c.Says)) << message.toStdString();
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), pixels);
        EXPECT_EQ(doc->FHistory.UndoCount(), 0);
        EXPECT_EQ(doc->FChanges(), changes);
        EXPECT_FALSE(doc->FModified);
        Messages.clear();
        doc->FPicture.Layers() = saved;
    }
}

// Copy, Ctrl+click and the paint editor's Pick take the picture as shown, over white.
TEST_F(TFrameFixture, CopyAndCtrlClickTakeThePictureAsShown) {
    TfrmPaint paintEditor;
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    // A half-transparent red over the middle of the canvas, so the colour taken is known.
    doc->FPicture.ChangeLayers([&](TLayerStack& s) {
        TLayerNode& upper = *s.Find(l.Upper);
        upper.Pixels = std::make_shared<TRgbaTiles>();
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 30; ++x)
                upper.Pixels->SetPixel(x, y, {0, 0, 255, 128});
        return true;
    });
    const TBitmap shown = Shown(doc);
    Frame.miCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->image(), BitmapToImage(shown));
    EXPECT_NE(QGuiApplication::clipboard()->image(), BitmapToImage(doc->FImage));

    const QPoint at(doc->ImageToScreenX(20), doc->ImageToScreenY(15));
    CtrlClick(doc, at);
    const std::optional<TColor> mean = MeanColorAround(shown, 20, 15);
    ASSERT_TRUE(mean);
    EXPECT_EQ(Settings.FPaint[0], *mean);
    EXPECT_NE(MeanColorAround(doc->FImage, 20, 15), mean);
    paintEditor.btnPickClick();
    paintEditor.PickAt(doc->pb->mapToGlobal(at), Qt::LeftButton);
    EXPECT_EQ(paintEditor.sColor->BrushColor(), *mean);
    // At the corner only the pixels on the canvas count.
    EXPECT_EQ(doc->ColourAt(QPointF(doc->ImageToScreenX(0), doc->ImageToScreenY(0))),
              MeanColorAround(shown, 0, 0));
}

// A layered picture saved in a flat format asks first, once per window: Cancel writes nothing,
// Save writes the picture as shown and leaves the document modified; Save all stops at a Cancel.
// A picture without layers asks nothing and is saved as ever.
TEST_F(TFrameFixture, AFlatSaveOfLayersAsksOncePerWindow) {
    std::vector<QString> choices;
    std::vector<int> answers;
    ChoiceSink = [&](const QString& text, const QStringList& buttons) {
        EXPECT_EQ(buttons, QStringList({"Save", "Cancel"}));
        choices.push_back(text);
        const int answer = answers.empty() ? 1 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    };
    struct TChoiceSinkEnds {
        ~TChoiceSinkEnds() { ChoiceSink = nullptr; }
    } ends;
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    doc->SetModified(true);
    const QString png = Path("layered.png");
    answers = {1};
    EXPECT_FALSE(SaveAs(doc, png, ikPng));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0],
              "This picture has layers. BMP, JPEG and PNG keep only the picture as shown; save it that way?");
    EXPECT_FALSE(QFileInfo::exists(png));
    EXPECT_TRUE(doc->FModified);

    answers = {0};
    EXPECT_TRUE(SaveAs(doc, png, ikPng));
    EXPECT_EQ(choices.size(), 2u);
    TBitmap saved;
    LoadImageFile(png, ikPng, saved);
    EXPECT_TRUE(SamePixels(saved, Shown(doc)));
    EXPECT_FALSE(SamePixels(saved, doc->FImage));
    EXPECT_TRUE(doc->FModified) << "the file does not hold the layers";
    EXPECT_TRUE(SaveAs(doc, Path("again.bmp"), ikBmp));
    EXPECT_EQ(choices.size(), 2u) << "once per window";

    // Save all: the first layered window that cancels stops it, and nothing after it is written.
    doc->FModified = false;
    doc->parentWidget()->close();
    const TLayered first = LayeredDoc(*this);
    const TLayered second = LayeredDoc(*this);
    for (const TLayered& each : {first, second}) {
        each.Doc->FFileName = Path(each.Doc == first.Doc ? "first.png" : "second.png");
        each.Doc->FFileKind = ikPng;
        each.Doc->SetModified(true);
    }
    choices.clear();
    answers = {1};
    Frame.miSaveAllClick();
    EXPECT_EQ(choices.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(Path("first.png")));
    EXPECT_FALSE(QFileInfo::exists(Path("second.png")));

    // No layers: no question, saved and unmarked as ever.
    TfrmDoc* plain = NewDoc(20, 10);
    plain->SetModified(true);
    EXPECT_TRUE(SaveAs(plain, Path("plain.png"), ikPng));
    EXPECT_EQ(choices.size(), 1u);
    EXPECT_FALSE(plain->FModified);
}

namespace {

QPointF ViewPointOf(TfrmDoc* doc, int x, int y) {
    return QPointF(doc->ImageToScreenX(x), doc->ImageToScreenY(y));
}

void MovePointer(TfrmDoc* doc, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, buttons,
                     Qt::ControlModifier | Qt::ShiftModifier);
    doc->pbMouseMove(&move);
}

void PressCtrlShift(TfrmDoc* doc, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier | Qt::ShiftModifier);
    doc->pbMouseDown(&press);
}

void Key(TfrmDoc* doc, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    doc->FormKeyDown(&event);
}

} // namespace

// Ctrl+Shift+drag moves the active layer as far as the pointer went, shown as it goes with no step;
// whatever ends the drag (release, the pointer lost, Escape, the window's close) makes one step.
TEST_F(TFrameFixture, CtrlShiftDragMovesTheActiveLayerInOneStep) {
    const TLayered l = LayeredDoc(*this, 200, 150);
    TfrmDoc* doc = l.Doc;
    doc->SetZoom(2);
    const auto offset = [&] {
        const TLayerNode& n = *doc->FPicture.Layers().Find(l.Upper);
        return std::pair{n.OffsetX, n.OffsetY};
    };
    const struct {
        const char* Name;
        std::function<void()> End;
    } exits[] = {
        {"release",
         [&] {
             QMouseEvent release(QEvent::MouseButtonRelease, ViewPointOf(doc, 0, 0), ViewPointOf(doc, 0, 0),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
             doc->pbMouseUp(&release);
         }},
        {"a move without the button", [&] { MovePointer(doc, ViewPointOf(doc, 120, 120), Qt::NoButton); }},
        {"the pointer lost", [&] { doc->FPointer->Lose(); }},
        {"Escape", [&] { Key(doc, Qt::Key_Escape, Qt::NoModifier); }},
        {"a command", [&] { Frame.miCopyClick(); }},
        {"the window's close, cancelled",
         [&] {
             Answers = {anCancel};
             doc->parentWidget()->close();
             EXPECT_EQ(Questions.size(), 1u);
             Questions.clear();
         }},
    };
    int steps = 0;
    for (const auto& e : exits) {
        SCOPED_TRACE(e.Name);
        const auto [x0, y0] = offset();
        PressCtrlShift(doc, ViewPointOf(doc, 50, 40));
        ASSERT_EQ(doc->PointerState(), TPointerState::MovingLayer);
        MovePointer(doc, ViewPointOf(doc, 57, 36), Qt::LeftButton);
        EXPECT_EQ(offset(), std::pair(x0 + 7, y0 - 4)) << "the layer follows the pointer";
        MovePointer(doc, ViewPointOf(doc, 62, 45), Qt::LeftButton);
        EXPECT_EQ(offset(), std::pair(x0 + 12, y0 + 5));
        EXPECT_EQ(doc->FHistory.UndoCount(), steps) << "no step while dragging";
        e.End();
        EXPECT_NE(doc->PointerState(), TPointerState::MovingLayer);
        EXPECT_EQ(offset(), std::pair(x0 + 12, y0 + 5));
        EXPECT_EQ(doc->FHistory.UndoCount(), ++steps);
        EXPECT_TRUE(doc->FModified);
    }
    ASSERT_EQ(Frame.Documents().size(), 1);
    Frame.miUndoClick();
    EXPECT_EQ(offset(), std::pair(12 * (steps - 1), 5 * (steps - 1)));
    for (int i = 1; i < steps; ++i)
        Frame.miUndoClick();
    EXPECT_EQ(offset(), std::pair(0, 0));

    // A press and release without a move is no step.
    doc->FHistory.Clear();
    PressCtrlShift(doc, ViewPointOf(doc, 50, 40));
    doc->FPointer->Lose();
    EXPECT_EQ(doc->FHistory.UndoCount(), 0);
}

// A mirrored view moves the layer the way the pointer goes on screen: the canvas pixel under the
// pointer stays there.
TEST_F(TFrameFixture, CtrlShiftDragFollowsThePointerInAMirroredView) {
    const TLayered l = LayeredDoc(*this, 200, 150);
    TfrmDoc* doc = l.Doc;
    doc->SetMirrored(true);
    PressCtrlShift(doc, ViewPointOf(doc, 50, 40));
    MovePointer(doc, ViewPointOf(doc, 60, 40), Qt::LeftButton);
    doc->FPointer->Lose();
    EXPECT_EQ(doc->FPicture.Layers().Find(l.Upper)->OffsetX, 10);
}

// Ctrl+Shift+arrows move the active layer one pixel a key, one step each (mirrored left and right
// in a mirrored view); plain arrows still scroll.
TEST_F(TFrameFixture, CtrlShiftArrowsNudgeTheActiveLayer) {
    const TLayered l = LayeredDoc(*this, 200, 150);
    TfrmDoc* doc = l.Doc;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const auto offset = [&] {
        const TLayerNode& n = *doc->FPicture.Layers().Find(l.Upper);
        return std::pair{n.OffsetX, n.OffsetY};
    };
    Key(doc, Qt::Key_Right, ctrlShift);
    Key(doc, Qt::Key_Right, ctrlShift);
    Key(doc, Qt::Key_Down, ctrlShift);
    Key(doc, Qt::Key_Up, ctrlShift);
    Key(doc, Qt::Key_Up, ctrlShift);
    Key(doc, Qt::Key_Left, ctrlShift);
    EXPECT_EQ(offset(), std::pair(1, -1));
    EXPECT_EQ(doc->FHistory.UndoCount(), 6);
    Frame.miUndoClick();
    EXPECT_EQ(offset(), std::pair(2, -1));
    doc->SetMirrored(true);
    Key(doc, Qt::Key_Right, ctrlShift);
    EXPECT_EQ(offset(), std::pair(1, -1));
    const int scroll = doc->GetScrollX();
    Key(doc, Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(offset(), std::pair(1, -1));
    EXPECT_NE(doc->GetScrollX(), scroll);
}

// The background, a locked, hidden or group layer does not move (a beep); Ctrl+Shift+click on the
// background takes the colour as Ctrl+click does.
TEST_F(TFrameFixture, LayersThatTakeNothingDoNotMove) {
    const TLayered l = LayeredDoc(*this, 200, 150);
    TfrmDoc* doc = l.Doc;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* Name;
        std::function<void(TLayerStack&)> Set;
    } cases[] = {
        {"locked", [&](TLayerStack& s) { s.Find(l.Upper)->Locked = true; }},
        {"hidden", [&](TLayerStack& s) { s.Find(l.Upper)->Visible = false; }},
        {"a group", [&](TLayerStack& s) { s.SetActive(l.Group); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLayerStack saved = doc->FPicture.Layers();
        c.Set(doc->FPicture.Layers());
        PressCtrlShift(doc, ViewPointOf(doc, 50, 40));
        EXPECT_EQ(doc->PointerState(), TPointerState::Idle);
        MovePointer(doc, ViewPointOf(doc, 60, 40), Qt::LeftButton);
        Key(doc, Qt::Key_Right, ctrlShift);
        EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), LayerPixels(saved));
        EXPECT_EQ(doc->FHistory.UndoCount(), 0);
        doc->FPicture.Layers() = saved;
        doc->FPointer->Lose();
    }
    doc->FPicture.SetActiveLayer(BackgroundId);
    PressCtrlShift(doc, ViewPointOf(doc, 50, 40));
    EXPECT_EQ(doc->PointerState(), TPointerState::Picking);
    doc->FPointer->Lose();
    EXPECT_EQ(Settings.FPaint[0], *MeanColorAround(Shown(doc), 50, 40));
}

// A command on the background of a picture without layers, then a new layer: Undo takes back the
// layer, then the command; Redo brings back each in turn (the history's steps stay paired with
// what they keep of the layers).
TEST_F(TFrameFixture, ABackgroundCommandAndALayerChangeUndoInTurn) {
    TfrmDoc* doc = NewDoc(20, 10);
    TBitmap white;
    white.Assign(doc->FImage);
    Frame.miFilterClick(0);
    TBitmap inverted;
    inverted.Assign(doc->FImage);
    ASSERT_FALSE(SamePixels(inverted, white));
    ASSERT_TRUE(
        doc->FPicture.ChangeLayers([](TLayerStack& layers) { return layers.NewLayer() != BackgroundId; }));
    ASSERT_TRUE(doc->FPicture.HasLayers());
    Frame.miUndoClick();
    EXPECT_FALSE(doc->FPicture.HasLayers());
    EXPECT_TRUE(SamePixels(doc->FImage, inverted));
    Frame.miUndoClick();
    EXPECT_TRUE(SamePixels(doc->FImage, white));
    Frame.miRedoClick();
    EXPECT_TRUE(SamePixels(doc->FImage, inverted));
    EXPECT_FALSE(doc->FPicture.HasLayers());
    Frame.miRedoClick();
    EXPECT_TRUE(doc->FPicture.HasLayers());
}

// Revert gives back the file's picture, which holds the layered picture as it was shown: the
// layers go in the same step, and Undo brings them back.
TEST_F(TFrameFixture, RevertOfALayeredPictureLeavesTheFilesPicture) {
    ChoiceSink = [](const QString&, const QStringList&) { return 0; };
    struct TChoiceSinkEnds {
        ~TChoiceSinkEnds() { ChoiceSink = nullptr; }
    } ends;
    const TLayered l = LayeredDoc(*this);
    TfrmDoc* doc = l.Doc;
    const QString bmp = Path("layered.bmp");
    ASSERT_TRUE(SaveAs(doc, bmp, ikBmp));
    const TBitmap shown = Shown(doc);
    const auto pixels = LayerPixels(doc->FPicture.Layers());
    Frame.miRevertClick();
    EXPECT_FALSE(doc->FPicture.HasLayers());
    EXPECT_EQ(doc->FPicture.Layers().Active(), BackgroundId);
    EXPECT_TRUE(SamePixels(doc->FImage, shown));
    EXPECT_TRUE(SamePixels(Shown(doc), shown)) << "shown as before, now from the background alone";
    EXPECT_FALSE(doc->FModified);
    Frame.miUndoClick();
    EXPECT_EQ(LayerPixels(doc->FPicture.Layers()), pixels);
}
