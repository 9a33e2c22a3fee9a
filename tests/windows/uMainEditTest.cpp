// The frame's turn, flip and scale commands: the stroke in progress ended and painted whole first,
// the canvas changed as the engine changes it, one undo step that gives back the old size and every
// byte, Redo, the mark, the scroll ranges following the new size at the same zoom. And the mirror
// view, which changes none of that.
#include "FrameFixture.h"

#include "ImageFileFixtures.h"
#include "ptvReplay.h"
#include "ptvResample.h"
#include "ptvTransforms.h"
#include "uScale.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace ptv;
using namespace ptv::test;

namespace {

// A picture of its own in a fresh document: every byte differs from its neighbours, so that any
// turn shows.
TfrmDoc* NewPatternedDoc(TFrameFixture& fixture, int width, int height) {
    TfrmDoc* doc = fixture.NewDoc(width, height);
    doc->SetZoom(0.37); // the same path of dabs in each
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 5 + y * 17);
    doc->CanvasChanged();
    return doc;
}

// A stroke back and forth across the canvas, the generator seeded, its button still down: its
// hundreds of dabs are still queued when this returns.
void QueueStroke(TfrmDoc* doc) {
    RandSeed(77);
    auto at = [&](int x, int y) { return QPointF(doc->ImageToScreenX(x), doc->ImageToScreenY(y)); };
    QMouseEvent press(QEvent::MouseButtonPress, at(20, 30), at(20, 30), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    doc->pbMouseDown(&press);
    for (int i = 0; i < 6; ++i) {
        const QPointF to = at(i % 2 ? 20 : 290, 30 + 28 * i);
        QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        doc->pbMouseMove(&move);
    }
}

} // namespace

// Each turn comes in the middle of a stroke whose dabs are still queued: the stroke ends and all
// of it is painted first, so that the whole stroke turns with the picture and no dab lands on the
// turned canvas. Then one undo step for the turn, which gives back the old size and every byte;
// Redo; the mark; the scroll ranges follow the new size at the same zoom.
TEST_F(TFrameFixture, TurnsAndFlipsAreOneUndoStepEach) {
    Settings.neTipSize->SetValue(30);
    TBitmap withStroke; // the picture with the whole stroke, painted to its end
    {
        TfrmDoc* reference = NewPatternedDoc(*this, 310, 200);
        QueueStroke(reference);
        ASSERT_TRUE(DrainDabs(*reference));
        withStroke.Assign(reference->FImage);
        reference->FModified = false;
        reference->parentWidget()->close();
    }
    struct Case {
        const char* Name;
        TfrmMain::TTurn Turn;
        bool Swaps;
        void (*Expected)(const TBitmap&, TBitmap&);
    } cases[] = {
        {"clockwise", TfrmMain::tnClockwise, true, RotateClockwise},
        {"counter-clockwise", TfrmMain::tnCounterClockwise, true, RotateCounterClockwise},
        {"half", TfrmMain::tnHalf, false, [](const TBitmap& s, TBitmap& t) { t.Assign(s), Rotate180(t); }},
        {"flip horizontally", TfrmMain::tnFlipHorizontally, false,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipHorizontally(t); }},
        {"flip vertically", TfrmMain::tnFlipVertically, false,
         [](const TBitmap& s, TBitmap& t) { t.Assign(s), FlipVertically(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmDoc* doc = NewPatternedDoc(*this, 310, 200);
        QueueStroke(doc);
        ASSERT_GT(doc->FBrushThread->QueueCount(), 200);
        ASSERT_TRUE(doc->FPainting());
        TBitmap expected;
        c.Expected(withStroke, expected);

        Frame.TurnClick(c.Turn);
        EXPECT_FALSE(doc->FPainting()) << "the turn ended the stroke";
        EXPECT_EQ(doc->FBrushThread->QueueCount(), 0) << "the turn waited for the whole stroke";
        ASSERT_TRUE(DrainDabs(*doc));
        EXPECT_TRUE(SamePixels(doc->FImage, expected)) << "the whole stroke turned with the picture";
        EXPECT_TRUE(doc->FModified);
        EXPECT_EQ(doc->FHistory.UndoCount(), 2) << "the stroke's step and the turn's";
        EXPECT_DOUBLE_EQ(doc->GetZoom(), 0.37);
        const int width = c.Swaps ? 200 : 310, height = c.Swaps ? 310 : 200;
        EXPECT_EQ(doc->sbHoriz->maximum(), width / 2);
        EXPECT_EQ(doc->sbVert->minimum(), -height / 2);

        Frame.miUndoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, withStroke)) << "Undo gives back the old size and every byte";
        EXPECT_EQ(doc->sbHoriz->maximum(), 310 / 2);
        Frame.miRedoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, expected));
        doc->FModified = false;
        doc->parentWidget()->close();
    }
}

// Scale image: the dialog's size and filter, the picture scaled as the engine scales it, one undo
// step that gives back the old size and every byte, Redo, the mark, the scroll ranges at the same
// zoom; Cancel changes nothing.
namespace {

// Acts on the scale dialog once it shows.
void WhenScaleDialogShown(std::function<void(TfrmScaleImage*)> act) {
    TFrameFixture::WhenShown<QDialog>([act](QDialog* shown) {
        auto* dialog = dynamic_cast<TfrmScaleImage*>(shown);
        ASSERT_TRUE(dialog) << "not the scale dialog";
        act(dialog);
    });
}

} // namespace

TEST_F(TFrameFixture, ScaleImageIsOneUndoStep) {
    TfrmDoc* doc = NewDoc(41, 30);
    for (int y = 0; y < 30; ++y)
        for (int i = 0; i < 3 * 41; ++i)
            doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 5 + y * 17);
    doc->SetZoom(0.37);
    TBitmap before;
    before.Assign(doc->FImage);

    WhenScaleDialogShown([](TfrmScaleImage* dialog) { dialog->reject(); });
    Frame.miScaleClick();
    EXPECT_TRUE(SamePixels(doc->FImage, before));
    EXPECT_FALSE(doc->FModified);

    const struct {
        int Width; // typed; the height follows in proportion
        int Height;
        TResampleFilter Filter;
    } cases[] = {{20, 15, rfBox}, {100, 73, rfLanczos3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        WhenScaleDialogShown([&](TfrmScaleImage* dialog) {
            EXPECT_EQ(dialog->neWidth->GetValue(), 41) << "each showing starts from the picture's size";
            dialog->neWidth->setText(QString::number(c.Width));
            EXPECT_EQ(dialog->ScaledHeight(), c.Height);
            EXPECT_EQ(dialog->Filter(), c.Filter) << "smaller by Box, larger by Lanczos-3";
            dialog->accept();
        });
        Frame.miScaleClick();
        TBitmap expected;
        ScaleBitmap(before, expected, c.Width, c.Height, c.Filter);
        EXPECT_TRUE(SamePixels(doc->FImage, expected));
        EXPECT_TRUE(doc->FModified);
        EXPECT_EQ(doc->FHistory.UndoCount(), 1);
        EXPECT_DOUBLE_EQ(doc->GetZoom(), 0.37);
        EXPECT_EQ(doc->sbHoriz->maximum(), c.Width / 2);
        EXPECT_EQ(doc->sbVert->minimum(), -c.Height / 2);

        Frame.miUndoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, before)) << "Undo gives back the old size and every byte";
        Frame.miRedoClick();
        EXPECT_TRUE(SamePixels(doc->FImage, expected));
        Frame.miUndoClick();
        doc->FModified = false;
    }
}

// The dialog: pixels and percent turn into each other, kept proportions follow either field, the
// filter follows the size until the painter picks one, and no size gets past 1-5000 pixels.
TEST_F(TFrameFixture, TheScaleDialogsSizesAndFilter) {
    TfrmScaleImage dialog;
    dialog.Start(400, 300);
    dialog.neHeight->setText(QStringLiteral("150"));
    EXPECT_EQ(dialog.neWidth->GetValue(), 200);
    EXPECT_EQ(dialog.Filter(), rfBox);

    dialog.cbUnit->setCurrentIndex(1); // percent
    EXPECT_EQ(dialog.neWidth->GetValue(), 50);
    EXPECT_EQ(dialog.neHeight->GetValue(), 50);
    dialog.neWidth->setText(QStringLiteral("250"));
    EXPECT_EQ(dialog.neHeight->GetValue(), 250);
    EXPECT_EQ(dialog.ScaledWidth(), 1000);
    EXPECT_EQ(dialog.ScaledHeight(), 750);
    EXPECT_EQ(dialog.Filter(), rfLanczos3);
    dialog.neWidth->setText(QStringLiteral("100000"));
    EXPECT_EQ(dialog.ScaledWidth(), 5000);
    dialog.cbUnit->setCurrentIndex(0);
    EXPECT_EQ(dialog.neWidth->GetValue(), 5000);

    // Proportions off: each side on its own; the painter's filter stays whatever the size.
    dialog.cbKeepProportions->setChecked(false);
    dialog.neWidth->setText(QStringLiteral("9000"));
    dialog.neHeight->setText(QStringLiteral("0"));
    EXPECT_EQ(dialog.ScaledWidth(), 5000);
    EXPECT_EQ(dialog.ScaledHeight(), 1);
    dialog.cbFilter->setCurrentIndex(rfBicubic);
    emit dialog.cbFilter->activated(rfBicubic);
    dialog.neWidth->setText(QStringLiteral("10"));
    EXPECT_EQ(dialog.Filter(), rfBicubic);
    dialog.Start(400, 300); // a new showing forgets the choice
    EXPECT_EQ(dialog.Filter(), rfBox);
    EXPECT_EQ(dialog.ScaledWidth(), 400);
    dialog.cbKeepProportions->setChecked(true);
}

// Mirror view is each document's own, by menu and by the M key; the canvas, Copy and the mark
// stay as they were.
TEST_F(TFrameFixture, MirrorViewIsEachDocumentsOwn) {
    TfrmDoc* first = NewDoc(31, 20);
    first->FImage.ScanLine(0)[0] = 7; // pixel (0, 0)'s blue
    TfrmDoc* second = NewDoc(31, 20);
    ASSERT_EQ(Frame.ActiveDoc(), second);
    QTest::keyClick(&Frame, Qt::Key_M);
    EXPECT_TRUE(second->Mirrored());
    EXPECT_TRUE(Frame.miMirror->isChecked());
    EXPECT_FALSE(first->Mirrored());
    EXPECT_FALSE(second->FModified);
    EXPECT_TRUE(second->windowTitle().endsWith(" (mirrored)"));

    first->BringToFront();
    ASSERT_EQ(Frame.ActiveDoc(), first);
    Frame.miMirrorClick();
    EXPECT_TRUE(first->Mirrored());
    Frame.miCopyClick();
    EXPECT_EQ(qBlue(QApplication::clipboard()->image().pixel(0, 0)), 7) << "Copy takes the canvas as it is";
    QTest::keyClick(&Frame, Qt::Key_M);
    EXPECT_FALSE(first->Mirrored());
    EXPECT_TRUE(second->Mirrored());
}
