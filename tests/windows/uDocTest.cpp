#include "DocFixture.h"

#include "ImageFileFixtures.h"

#include "uPaint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>

using namespace ptv;
using namespace ptv::test;

// ---- State and history ------------------------------------------------------------------------

TEST_F(TDocFixture, CaptionFollowsNameAndMark) {
    EXPECT_EQ(Doc->windowTitle(), "Untitled Painting");
    EXPECT_EQ(Doc->FImage.Width(), 640);
    EXPECT_EQ(Doc->FImage.Height(), 480);
    EXPECT_EQ(Doc->FImage.ScanLine(479)[3 * 639], 255);
    EXPECT_EQ(Doc->FFileKind, 2);
    Doc->SetModified(true);
    EXPECT_EQ(Doc->windowTitle(), "Untitled Painting *");
    Doc->SetFileName("/pictures/sea.bmp");
    Doc->SetModified(false);
    EXPECT_EQ(Doc->windowTitle(), "/pictures/sea.bmp");
    EXPECT_EQ(Doc->FPickupMask.PixelFormat(), pf8bit);
}

TEST_F(TDocFixture, HistoryKeepsThirtyStepsEachWay) {
    // 31 changes, each recorded first (the pixel's tile saved before it is written, as a dab's
    // are): the state before the first is gone.
    for (int i = 0; i < 31; ++i) {
        Doc->SaveUndo();
        Doc->FHistory.AboutToWrite(Doc->FImage, 0, 0, 1, 1);
        Doc->FImage.ScanLine(0)[0] = std::uint8_t(i);
    }
    EXPECT_EQ(Doc->FHistory.UndoCount(), 30);
    EXPECT_EQ(Doc->FHistory.RedoCount(), 0);
    for (int i = 0; i < 30; ++i)
        Doc->Undo();
    EXPECT_EQ(Doc->FImage.ScanLine(0)[0], 0) << "the state after the first change is the oldest left";
    EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
    EXPECT_EQ(Doc->FHistory.RedoCount(), 30);
    Doc->Undo(); // nothing left: changes nothing
    EXPECT_EQ(Doc->FHistory.RedoCount(), 30);
    for (int i = 0; i < 30; ++i)
        Doc->Redo();
    EXPECT_EQ(Doc->FImage.ScanLine(0)[0], 30);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 30);

    Doc->Undo();
    Doc->Undo();
    Doc->SaveUndo(); // a new step empties the redo list
    EXPECT_EQ(Doc->FHistory.RedoCount(), 0);
    EXPECT_FALSE(Doc->FModified) << "history leaves the mark alone";
}

// Undo and Redo of a stroke draw again only the part of the view that shows the stroke's tiles:
// the view then is what a whole rebuild gives, at zooms below, at and above 100 %, with the
// outline under the pointer.
TEST_F(TDocFixture, UndoRedrawsOnlyTheStrokeYetTheViewIsWhole) {
    for (const double zoom : {1.0, 0.37, 2.5}) {
        SCOPED_TRACE(zoom);
        Fill(Doc->FImage, 500, 350, 40, 120, 200);
        Doc->CanvasChanged();
        Doc->SetZoom(zoom);
        Move(ViewPoint(250, 175)); // the outline shows
        Doc->ViewImage();
        Doc->SaveUndo();
        SolidTip(30, 0, 250, 10, 90);
        for (int x = 150; x <= 350; x += 2)
            Doc->PaintDab({x, 170, 65536});
        Doc->tmRedrawTimer();
        for (const bool undo : {true, false}) {
            if (undo)
                Doc->Undo();
            else
                Doc->Redo();
            const QImage part = Doc->ViewImage();
            Doc->CanvasChanged(); // everything converted and drawn again
            EXPECT_TRUE(part == Doc->ViewImage()) << (undo ? "after Undo" : "after Redo");
        }
    }
}

// Every change of the canvas advances the change count, by which the recovery copies tell that a
// picture changed since its last copy: each dab, and an Undo or Redo of a stroke or of a whole
// step alike. Undo and Redo with nothing to undo or redo leave it.
TEST_F(TDocFixture, UndoAndRedoAdvanceTheChangeCount) {
    SolidTip(30, 0, 250, 10, 90);
    const auto advances = [&](const char* what, const std::function<void()>& change) {
        const std::uint64_t before = Doc->FChanges();
        change();
        EXPECT_GT(Doc->FChanges(), before) << what;
    };
    Doc->SaveUndo();
    advances("a dab", [&] { Doc->PaintDab({100, 100, 65536}); });
    advances("Undo of a stroke", [&] { Doc->Undo(); });
    advances("Redo of a stroke", [&] { Doc->Redo(); });
    Doc->SaveWholeUndo();
    FillBitmap(Doc->FImage, 0x123456);
    Doc->CanvasChanged();
    advances("Undo of a whole step", [&] { Doc->Undo(); });
    advances("Redo of a whole step", [&] { Doc->Redo(); });
    Doc->Undo();
    Doc->Undo();
    ASSERT_EQ(Doc->FHistory.UndoCount(), 0);
    const std::uint64_t now = Doc->FChanges();
    Doc->Undo();
    EXPECT_EQ(Doc->FChanges(), now) << "nothing to undo";
    Doc->Redo();
    Doc->Redo();
    ASSERT_EQ(Doc->FHistory.RedoCount(), 0);
    const std::uint64_t redone = Doc->FChanges();
    Doc->Redo();
    EXPECT_EQ(Doc->FChanges(), redone) << "nothing to redo";
}

// Every command on the whole canvas goes through one helper: a change that raises leaves the
// picture, the history and the modified mark as they were; one carried through is a whole step,
// marks the document and is shown.
TEST_F(TDocFixture, AWholeCanvasCommandThatRaisesChangesNothing) {
    const std::vector<std::uint8_t> before = Pixels(Doc->FImage);
    const std::uint64_t changes = Doc->FChanges();
    EXPECT_THROW(Doc->ChangeWholeCanvas({},
                                        [](const TBitmap& canvas, TBitmap& changed) {
                                            changed.Assign(canvas);
                                            FillBitmap(changed, 0x000000);
                                            throw Exception("half-way");
                                        }),
                 Exception);
    EXPECT_EQ(Pixels(Doc->FImage), before);
    EXPECT_EQ(Doc->FChanges(), changes);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
    EXPECT_FALSE(Doc->FModified);

    EXPECT_TRUE(Doc->ChangeWholeCanvas({}, [](const TBitmap&, TBitmap& changed) {
        changed.SetSize(50, 60);
        FillBitmap(changed, 0x000000);
    }));
    EXPECT_TRUE(Doc->FModified);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 1);
    EXPECT_EQ(Doc->FImage.Width(), 50);
    EXPECT_GT(Doc->FChanges(), changes);
    EXPECT_EQ(Doc->ViewImage().pixel(Doc->ImageToScreenX(25), Doc->ImageToScreenY(30)), qRgb(0, 0, 0))
        << "the view shows the new canvas";
    EXPECT_FALSE(Doc->ChangeWholeCanvas(
        [] { return false; },
        [](const TBitmap&, TBitmap&) { ADD_FAILURE() << "a dropped command changes nothing"; }));
}

TEST_F(TDocFixture, UndoRestoresTheCanvasSize) {
    Doc->SaveWholeUndo(); // a change of size keeps the whole canvas
    Fill(Doc->FImage, 100, 50, 1, 2, 3);
    Doc->CanvasChanged();
    Doc->Undo();
    EXPECT_EQ(Doc->FImage.Width(), 640);
    EXPECT_EQ(Doc->FImage.Height(), 480);
    EXPECT_EQ(Doc->sbHoriz->maximum(), 320);
    Doc->Redo();
    EXPECT_EQ(Doc->FImage.Width(), 100);
    EXPECT_EQ(Doc->FImage.ScanLine(49)[2], 3);
    EXPECT_EQ(Doc->ViewImage().size(), Doc->pb->size());
}

// ---- Dabs -------------------------------------------------------------------------------------

TEST_F(TDocFixture, DabFootprintFollowsTheTipSize) {
    for (int side : {75, 76}) {
        Fill(Doc->FImage, 200, 200, 255, 255, 255);
        SolidTip(side, 0, 0, 0, 0);
        Doc->PaintDab({100, 100, 65536});
        int left = 200, right = -1, top = 200, bottom = -1;
        for (int row = 0; row < 200; ++row)
            for (int x = 0; x < 200; ++x)
                if (Doc->FImage.ScanLine(row)[3 * x] == 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, row), bottom = std::max(bottom, row);
                }
        const int first = side == 75 ? 63 : 62;
        EXPECT_EQ(left, first) << side;
        EXPECT_EQ(top, first) << side;
        EXPECT_EQ(right, 137) << side;
        EXPECT_EQ(bottom, 137) << side;
    }
}

TEST_F(TDocFixture, PickUpStrengthFromAbsorption) {
    struct Case {
        double absorption;
        std::uint8_t tip, canvas, after;
    } cases[] = {
        {0, 10, 250, 10},   {0.5, 10, 250, 130}, {1, 10, 250, 250},  {0.001, 0, 255, 0}, {0.002, 0, 255, 0},
        {0.003, 0, 255, 0}, {0.004, 0, 255, 1},  {0.004, 4, 255, 5}, {0.004, 5, 255, 5}, {0.5, 250, 10, 130},
    };
    for (const Case& c : cases) {
        Fill(Doc->FImage, 50, 50, c.canvas, c.canvas, c.canvas);
        SolidTip(9, 255, c.tip, c.tip, c.tip);
        Doc->PickUpPaint(20, 20, c.absorption);
        EXPECT_EQ(Doc->FTipColors.ScanLine(4)[12], c.after) << c.absorption << " tip " << int(c.tip);
    }
}

TEST_F(TDocFixture, PickUpAndDabAtTheBorder) {
    Fill(Doc->FImage, 50, 50, 200, 200, 200);
    SolidTip(10, 0, 7, 7, 7);
    Settings.neAbsorb->SetValue(1000);
    Doc->PaintDab({0, 0, 65536}); // the tip's top-left quarter hangs off the canvas
    // Tip pixels over the canvas took its colour; the rest kept their paint.
    EXPECT_EQ(Doc->FTipColors.ScanLine(9)[3 * 9], 200);
    EXPECT_EQ(Doc->FTipColors.ScanLine(0)[0], 7);
    EXPECT_EQ(Doc->FTipColors.ScanLine(4)[3 * 9], 7);
    EXPECT_EQ(Doc->FImage.ScanLine(4)[3 * 4], 200) << "painted with the paint just picked up";
}

TEST_F(TDocFixture, SaturationJitterDrawsOneAmountPerDab) {
    Fill(Doc->FImage, 50, 50, 255, 255, 255);
    SolidTip(8, 0, 0, 0, 255);            // pure red
    Settings.neSatJitter->SetValue(37.5); // nearest(37.5) = 38: k in 0 .. 38
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        RandSeed(seed);
        const int k = RandomInt(39);
        TBitmap expected;
        expected.Assign(Doc->FTipColors);
        Desaturate(expected, k * 256 / 100);
        RandSeed(seed);
        const std::uint64_t before = RandomDrawCount();
        Doc->PaintDab({25, 25, 65536});
        EXPECT_EQ(RandomDrawCount() - before, 1u);
        EXPECT_EQ(Pixels(Doc->FDabColors), Pixels(expected)) << "k " << k;
    }
    Settings.neSatJitter->SetValue(0);
    const std::uint64_t before = RandomDrawCount();
    Doc->PaintDab({25, 25, 65536});
    EXPECT_EQ(RandomDrawCount(), before) << "no jitter, no draw";
}

TEST_F(TDocFixture, WithoutPaintTheCanvasStaysButDynamicStampRenders) {
    Settings.cbPaint->setChecked(false);
    Settings.cbDynStamp->setChecked(true);
    SolidTip(9, 0, 0, 0, 0);
    const auto before = Pixels(Doc->FImage);
    const std::uint64_t draws = RandomDrawCount();
    Doc->PaintDab({100, 100, 65536});
    EXPECT_EQ(Pixels(Doc->FImage), before);
    EXPECT_EQ(Doc->FTipMask.Width(), 75) << "rendered anew from the settings";
    EXPECT_EQ(RandomDrawCount() - draws, 3u * 274u);
}

// ---- Stroke input -----------------------------------------------------------------------------

// ---- A pen -------------------------------------------------------------------------------------

// A pen's events go through the view to the same strokes as the mouse's, its pressure scaling
// each dab's strength after the fade-out, rounded as strengths are (halves to even). Sampled dabs
// take the pressure interpolated along their segment; the press's and Sticky's dabs the press's;
// the airbrush the latest event's. Pressure off, the pen paints at full strength; the eraser end
// strokes as the pen does, its dabs erasing, and a side button does nothing. Every pen event is
// taken, so none comes again as a mouse event.
TEST_F(TDocFixture, PenPressureScalesEachDab) {
    auto tablet = [&](QEvent::Type type, QPoint canvasPoint, double pressure,
                      Qt::MouseButton button = Qt::LeftButton,
                      QPointingDevice::PointerType device = QPointingDevice::PointerType::Pen) {
        const QPointF at(ViewPoint(canvasPoint.x(), canvasPoint.y()));
        const Qt::MouseButton changed = type == QEvent::TabletMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::TabletRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QTabletEvent e(type, &Pen(device), at, Doc->pb->mapToGlobal(at), pressure, 0, 0, 0, 0, 0,
                       Qt::NoModifier, changed, held);
        e.setAccepted(false);
        QApplication::sendEvent(Doc->pb, &e);
        EXPECT_TRUE(e.isAccepted());
    };
    // Pressure from a half at the press up to full, then down to a quarter; the airbrush at the last.
    Settings.cbAirbrush->setChecked(true);
    tablet(QEvent::TabletPress, {100, 100}, 0.5);
    tablet(QEvent::TabletMove, {110, 100}, 1);
    tablet(QEvent::TabletMove, {120, 100}, 0.25);
    Doc->tmAirbrushTimer();
    tablet(QEvent::TabletRelease, {120, 100}, 0);
    EXPECT_FALSE(Doc->FPainting());
    EXPECT_EQ(Strengths(TakeQueued()), (std::vector<int>{32768, 39322, 45875, 52429, 58982, 65536, 55706,
                                                         45875, 36045, 26214, 16384, 16384}));
    Settings.cbAirbrush->setChecked(false);
    Doc->Undo();

    // After the fade-out: 64225 and 62915 at a half are 32112.5 and 31457.5.
    Settings.cbFadeOut->setChecked(true);
    Settings.neFadeOut->SetValue(100);
    tablet(QEvent::TabletPress, {100, 100}, 0.5);
    tablet(QEvent::TabletMove, {106, 100}, 0.5);
    tablet(QEvent::TabletRelease, {106, 100}, 0);
    EXPECT_EQ(Strengths(TakeQueued()), (std::vector<int>{32768, 32768, 32112, 31458}));
    Settings.cbFadeOut->setChecked(false);

    Settings.cbSticky->setChecked(true);
    tablet(QEvent::TabletPress, {100, 100}, 0.3);
    tablet(QEvent::TabletRelease, {100, 100}, 0);
    EXPECT_EQ(Strengths(TakeQueued()), std::vector<int>(5, 19661));
    Settings.cbSticky->setChecked(false);

    Settings.cbPressure->setChecked(false);
    tablet(QEvent::TabletPress, {100, 100}, 0.2);
    tablet(QEvent::TabletMove, {104, 100}, 0.7);
    tablet(QEvent::TabletRelease, {104, 100}, 0);
    EXPECT_EQ(Strengths(TakeQueued()), std::vector<int>(3, 65536));
    Settings.cbPressure->setChecked(true);

    int steps = Doc->FHistory.UndoCount();
    tablet(QEvent::TabletPress, {100, 100}, 0.5, Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    tablet(QEvent::TabletMove, {110, 100}, 0.5, Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    tablet(QEvent::TabletRelease, {110, 100}, 0, Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    EXPECT_TRUE(Doc->FErasing);
    EXPECT_EQ(Strengths(TakeQueued()), std::vector<int>(6, 32768)) << "the eraser end under its pressure";
    EXPECT_EQ(Doc->FHistory.UndoCount(), ++steps);
    tablet(QEvent::TabletPress, {100, 100}, 0.5, Qt::MiddleButton);
    tablet(QEvent::TabletMove, {140, 130}, 0.5, Qt::MiddleButton);
    tablet(QEvent::TabletRelease, {140, 130}, 0, Qt::MiddleButton);
    EXPECT_TRUE(TakeQueued().empty()) << "a side button paints nothing";
    EXPECT_EQ(Doc->FHistory.UndoCount(), steps);
    EXPECT_EQ(Doc->GetScrollX(), 0) << "nor pans";

    // A pen between pixels paints the canvas pixel of the view pixel under it, at every zoom.
    for (const double zoom : {1.0, 0.37, 4.0}) {
        Doc->SetZoom(zoom);
        const QPoint pixel = ViewPoint(100, 100);
        const QPointF at = QPointF(pixel) + QPointF(0.7, 0.6);
        QTabletEvent press(QEvent::TabletPress, &Pen(), at, Doc->pb->mapToGlobal(at), 1, 0, 0, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        QApplication::sendEvent(Doc->pb, &press);
        Doc->EndStroke();
        const std::vector<TDab> dabs = TakeQueued();
        ASSERT_EQ(dabs.size(), 1u) << zoom;
        EXPECT_EQ(QPoint(dabs[0].X, dabs[0].Y),
                  QPoint(Doc->ScreenToImageX(pixel.x()), Doc->ScreenToImageY(pixel.y())))
            << zoom;
    }
}

// ---- A colour from the canvas -----------------------------------------------------------------

// The colour under the pointer is the mean of the 3 x 3 canvas pixels around the canvas pixel shown
// there, whatever the zoom; at the border only the pixels on the canvas count.
TEST_F(TDocFixture, TheColourUnderThePointerAtEveryZoom) {
    Doc->FImage.SetSize(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = Doc->FImage.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x / 4); // blue
            p[1] = std::uint8_t(y / 2); // green
            p[2] = 77;                  // red
        }
    Doc->CanvasChanged();
    auto colour = [](int blue, int green, int red) { return TColor(blue << 16 | green << 8 | red); };
    const struct {
        double Zoom;
        int X, Y, ScrollX, ScrollY;
        TColor Expected;
    } cases[] = {
        {1, 320, 240, 0, 0, colour(80, 120, 77)},      {4, 320, 240, 0, 0, colour(80, 120, 77)},
        {1, 0, 0, -320, -240, colour(0, 0, 77)},       // a corner: four pixels
        {4, 639, 100, 320, -140, colour(159, 50, 77)}, // the right edge: six
        {4, 2, 479, -320, 240, colour(0, 239, 77)},    // near the bottom-left corner
        {4, 0, 240, -320, 0, colour(0, 120, 77)},      // the left edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Zoom * 100 << " % at " << c.X << ", " << c.Y);
        Doc->SetZoom(c.Zoom);
        Doc->SetScrollX(c.ScrollX);
        Doc->SetScrollY(c.ScrollY);
        const QPoint at = ViewPoint(c.X, c.Y);
        ASSERT_TRUE(Doc->pb->rect().contains(at));
        for (const QPoint inside : {QPoint(0, 0), QPoint(int(c.Zoom) - 1, int(c.Zoom) - 1)})
            EXPECT_EQ(Doc->ColourAt(at + inside), c.Expected) << "one view pixel of the canvas pixel";
    }
    // Off the canvas, beside its corner: only the corner pixel; farther off, nothing.
    Doc->SetZoom(4);
    EXPECT_EQ(Doc->ColourAt(ViewPoint(0, 0) - QPoint(1, 1)), colour(0, 0, 77));
    EXPECT_EQ(Doc->ColourAt(ViewPoint(0, 0) - QPoint(9, 9)), std::nullopt);
}

// Ctrl+click takes the colour under the pointer as the whole paint and renders the brush with it;
// no stroke starts, and the canvas, its history and the modified mark stay as they were. While a
// stroke's dabs are still being painted it does nothing.
TEST_F(TDocFixture, CtrlClickFillsThePaint) {
    Fill(Doc->FImage, 640, 480, 255, 255, 255);
    for (int y = 200; y < 210; ++y)
        for (int x = 300; x < 310; ++x) {
            std::uint8_t* p = Doc->FImage.ScanLine(y) + 3 * x;
            p[0] = 10;
            p[1] = 20;
            p[2] = 200;
        }
    Doc->CanvasChanged();
    const std::vector<std::uint8_t> canvas = Pixels(Doc->FImage);
    auto ctrlClick = [&](QPoint canvasPoint) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(ViewPoint(canvasPoint.x(), canvasPoint.y())),
                          QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        Doc->pbMouseDown(&press);
        Release(ViewPoint(canvasPoint.x(), canvasPoint.y()));
    };
    ctrlClick({305, 205});
    for (const TColor slot : Settings.FPaint)
        ASSERT_EQ(slot, 0x000A14C8u);
    // The brush is rendered with the new paint: every colour of the tip is that colour.
    const TBitmap& tip = Settings.FTipColors;
    std::set<std::uint32_t> tipColours;
    for (int y = 0; y < tip.Height(); ++y)
        for (int x = 0; x < tip.Width(); ++x) {
            const std::uint8_t* p = tip.ScanLine(y) + 3 * x;
            tipColours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_EQ(tipColours, std::set<std::uint32_t>{0x0A14C8u});
    EXPECT_FALSE(Doc->FPainting());
    EXPECT_EQ(Doc->FBrushThread->QueueCount(), 0);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
    EXPECT_FALSE(Doc->FModified);
    EXPECT_EQ(Pixels(Doc->FImage), canvas);

    ctrlClick({300, 205}); // three white pixels of nine: (10 * 6 + 255 * 3) / 9 = 91.67 and so on
    EXPECT_EQ(Settings.FPaint[17], TColor(92 << 16 | 98 << 8 | 218));

    Doc->FBrushThread->AddDab(-1000, -1000, 65536); // a stroke's last dab still queued
    ctrlClick({100, 100});
    EXPECT_EQ(Settings.FPaint[0], TColor(92 << 16 | 98 << 8 | 218)) << "ignored while dabs are queued";
    Drain();
}

// In the paint editor, "Pick" takes the pointer until the next click: a left click on a document's
// view takes the colour there as the pending colour, and the newest recent one; a right click, a
// click beside the picture and Escape only end picking, and a second Escape cancels the editor as
// before.
TEST_F(TDocFixture, PickInThePaintEditor) {
    Fill(Doc->FImage, 640, 480, 40, 50, 60);
    Doc->CanvasChanged();
    Doc->SetZoom(4);
    Doc->SetScrollX(-320); // the top-left corner in the middle of the view
    Doc->SetScrollY(-240);
    TfrmPaint paint;
    paint.move(Area.geometry().right() + 50, 0); // beside the pictures
    paint.show();
    auto click = [&](QPoint global, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(paint.mapFromGlobal(global)), QPointF(global),
                          button, button, Qt::NoModifier);
        QApplication::sendEvent(&paint, &press);
    };
    const QPoint onCanvas = Doc->pb->mapToGlobal(ViewPoint(1, 1));
    ASSERT_EQ(QApplication::widgetAt(onCanvas), Doc->pb);

    const struct {
        const char* Name;
        std::function<void()> Act;
        TColor Pending;
    } cases[] = {
        {"a left click on the canvas", [&] { click(onCanvas, Qt::LeftButton); }, 0x0028323Cu},
        {"a right click", [&] { click(onCanvas, Qt::RightButton); }, 0xFFFFFFu},
        {"a click on the zoom field", [&] { click(Doc->neZoom->mapToGlobal(QPoint(5, 5)), Qt::LeftButton); },
         0xFFFFFFu},
        {"Escape", [&] { QTest::keyClick(paint.Button3, Qt::Key_Escape); }, 0xFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        paint.sColor->SetBrushColor(0xFFFFFF);
        QTest::mouseClick(paint.btnPick, Qt::LeftButton);
        EXPECT_TRUE(paint.FPicking);
        c.Act();
        EXPECT_FALSE(paint.FPicking);
        EXPECT_EQ(paint.sColor->BrushColor(), c.Pending);
        EXPECT_TRUE(paint.isVisible()) << "picking ends, the editor stays";
    }
    EXPECT_EQ(Settings.RecentColors(), std::vector<TColor>{0x0028323Cu})
        << "the picked colour is a recent one";
    QTest::keyClick(paint.Button3, Qt::Key_Escape);
    EXPECT_FALSE(paint.isVisible()) << "the next Escape cancels";
}

TEST_F(TDocFixture, ADragQueuesDabsTwoPixelsApart) {
    Press(ViewPoint(100, 100));
    Move(ViewPoint(110, 100));
    const std::vector<TDab> dabs = TakeQueued();
    ASSERT_EQ(dabs.size(), 6u);
    const int xs[] = {100, 102, 104, 106, 108, 110};
    for (std::size_t i = 0; i < dabs.size(); ++i) {
        EXPECT_EQ(dabs[i].X, xs[i]);
        EXPECT_EQ(dabs[i].Y, 100);
        EXPECT_EQ(dabs[i].Strength, 65536);
    }
    EXPECT_TRUE(Doc->FModified);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 1);
    for (int x = 111; x < 130; ++x)
        Move(ViewPoint(x, 100)); // one canvas pixel at a time: nothing sampled
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_EQ(Doc->FLastX(), 129);
    Release(ViewPoint(129, 100));
    EXPECT_FALSE(Doc->FPainting());
}

TEST_F(TDocFixture, FadeOutStrengths) {
    Settings.cbFadeOut->setChecked(true);
    Settings.neFadeOut->SetValue(100);
    Press(ViewPoint(50, 200));
    Move(ViewPoint(50 + 120, 200)); // 60 sampled dabs
    const std::vector<TDab> dabs = TakeQueued();
    ASSERT_EQ(dabs.size(), 61u);
    EXPECT_EQ(dabs[0].Strength, 65536) << "the press dab is always full";
    const int first[] = {65536, 64225, 62915, 61604, 60293, 58982};
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(dabs[std::size_t(j + 1)].Strength, first[j]);
    for (int j = 0; j < 60; ++j)
        EXPECT_EQ(dabs[std::size_t(j + 1)].Strength,
                  std::max(0, int(std::nearbyint((1 - 2.0 * j / 100) * 65536))));
    EXPECT_EQ(dabs[51].Strength, 0);
    EXPECT_EQ(dabs[60].Strength, 0);
}

// With a spacing, dabs lie every s = max(2, nearest(spacing % of Size)) canvas pixels along the
// path, however the moves cut it up, and the fade-out counts s pixels a dab.
TEST_F(TDocFixture, SpacingLaysDabsEverySPixelsAcrossMoves) {
    Settings.neTipSize->SetValue(100);
    Settings.cbFadeOut->setChecked(true);
    Settings.neFadeOut->SetValue(100);
    struct Case {
        double Spacing;
        int MoveStep; // view pixels a move
        int Every;    // canvas pixels between dabs
    } cases[] = {{10, 3, 10}, {10, 25, 10}, {10, 100, 10}, {33.3, 7, 33}, {1, 3, 2}, {0.4, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.Spacing << ", moves of " << c.MoveStep);
        Settings.neSpacing->SetValue(c.Spacing);
        Press(ViewPoint(50, 200));
        for (int x = 50 + c.MoveStep; x < 150; x += c.MoveStep)
            Move(ViewPoint(x, 200));
        Move(ViewPoint(150, 200));
        Release(ViewPoint(150, 200));
        const std::vector<TDab> dabs = TakeQueued();
        ASSERT_EQ(dabs.size(), std::size_t(1 + 100 / c.Every));
        for (std::size_t j = 1; j < dabs.size(); ++j) {
            EXPECT_EQ(dabs[j].X, 50 + int(j) * c.Every) << "dab " << j;
            EXPECT_EQ(dabs[j].Y, 200);
            EXPECT_EQ(dabs[j].Strength,
                      std::max(0, int(std::nearbyint((1 - double(c.Every) * double(j - 1) / 100) * 65536))));
        }
        Doc->Undo(); // the next case starts from the same history
    }
    Settings.neSpacing->SetValue(0);
    Settings.cbFadeOut->setChecked(false);
}

TEST_F(TDocFixture, StickyClickQueuesFiveDabsAndNoStroke) {
    Settings.cbSticky->setChecked(true);
    Press(ViewPoint(300, 200));
    Move(ViewPoint(340, 200));
    const std::vector<TDab> dabs = TakeQueued();
    ASSERT_EQ(dabs.size(), 5u);
    for (const TDab& dab : dabs) {
        EXPECT_EQ(dab.X, 300);
        EXPECT_EQ(dab.Y, 200);
        EXPECT_EQ(dab.Strength, 65536);
    }
    EXPECT_FALSE(Doc->FPainting());
    EXPECT_EQ(Doc->FHistory.UndoCount(), 1);
}

TEST_F(TDocFixture, APressWhileDrainingIsIgnored) {
    Doc->FBrushThread->AddDab(10, 10, 65536);
    Press(ViewPoint(100, 100));
    EXPECT_FALSE(Doc->FModified);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
    EXPECT_FALSE(Doc->FPainting());
    Press(ViewPoint(100, 100), Qt::RightButton);
    EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
    Drain();
}

TEST_F(TDocFixture, StrokesPaintAndEscapeRestoresExactly) {
    const auto blank = Pixels(Doc->FImage);
    Press(ViewPoint(200, 200));
    Move(ViewPoint(260, 230));
    Drain();
    const auto painted = Pixels(Doc->FImage);
    EXPECT_NE(painted, blank);
    EXPECT_TRUE(Doc->FPainting());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    Doc->FormKeyDown(&escape);
    EXPECT_FALSE(Doc->FPainting());
    EXPECT_EQ(Pixels(Doc->FImage), blank);
    Doc->Redo();
    EXPECT_EQ(Pixels(Doc->FImage), painted);
    // Escape with nothing in progress changes nothing.
    Doc->FormKeyDown(&escape);
    EXPECT_EQ(Pixels(Doc->FImage), painted);
}

TEST_F(TDocFixture, PushCarriesTheCanvasColour) {
    Fill(Doc->FImage, 640, 480, 255, 255, 255);
    for (int row = 0; row < 480; ++row)
        for (int x = 0; x < 100; ++x)
            Doc->FImage.ScanLine(row)[3 * x + 1] = 0; // a magenta band on the left
    Doc->CanvasChanged();
    Settings.cbPush->setChecked(true);
    Press(ViewPoint(50, 240));
    // The tip's colours are the canvas under the first dab.
    EXPECT_EQ(Doc->FTipColors.ScanLine(37)[3 * 37 + 1], 0);
    Move(ViewPoint(400, 240));
    Release(ViewPoint(400, 240));
    Drain();
    bool carried = false;
    for (int x = 200; x < 400 && !carried; ++x)
        carried = Doc->FImage.ScanLine(240)[3 * x + 1] < 200;
    EXPECT_TRUE(carried) << "the band's colour was pushed along";
}

// On a layer, Push takes the layer under the first dab (a transparent one leaves the tip's paint as
// it is) or, with "Pick up from all layers", the picture as shown there.
TEST_F(TDocFixture, PushTakesTheLayerOrThePictureAsShown) {
    Fill(Doc->FImage, 640, 480, 255, 0, 255); // magenta
    Doc->CanvasChanged();
    ASSERT_TRUE(Doc->FPicture.ChangeLayers([](TLayerStack& layers) { return layers.NewLayer() != 0; }));
    Settings.cbPush->setChecked(true);
    for (const bool all : {false, true}) {
        Settings.cbPickUpAll->setChecked(all);
        EXPECT_EQ(Doc->DabSettings().PickUpAllLayers, all);
        Press(ViewPoint(50, 240));
        const std::uint8_t* tip = Doc->FTipColors.ScanLine(37) + 3 * 37;
        const std::uint8_t* paint = Settings.FTipColors.ScanLine(37) + 3 * 37;
        if (all)
            EXPECT_EQ((std::array<int, 3>{tip[0], tip[1], tip[2]}), (std::array<int, 3>{255, 0, 255}));
        else
            EXPECT_EQ((std::array<int, 3>{tip[0], tip[1], tip[2]}),
                      (std::array<int, 3>{paint[0], paint[1], paint[2]}));
        Release(ViewPoint(50, 240));
        Drain();
        Doc->Undo(); // the layer transparent again
    }
}

// A stroke through the document's handlers on the middle of five glazes shows as composited, and
// so does its undo (the pointer taken off the view first: its outline is inverted into the view).
TEST_F(TDocFixture, AStrokeOnALayerShowsAsComposited) {
    Fill(Doc->FImage, 640, 480, 200, 120, 40);
    Doc->CanvasChanged();
    ASSERT_TRUE(Doc->FPicture.ChangeLayers([](TLayerStack& s) {
        for (int i = 0; i < 5; ++i) {
            TLayerNode& l = *s.Find(s.NewLayer());
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    l.Pixels->SetPixel(
                        x, y,
                        {std::uint8_t(x * 3 + i * 50), std::uint8_t(y + i * 70), std::uint8_t(i * 40), 128});
        }
        return s.SetActive(s.Rows()[2].Node->Id);
    }));
    Doc->FDocView->LayersChanged();
    Doc->FDocView->PointerLeft();
    const QImage before = Doc->ViewImage().copy();
    const auto expectShown = [&](const char* what) {
        Doc->FDocView->PointerLeft();
        Doc->tmRedrawTimer();
        const QImage& view = Doc->ViewImage();
        int wrong = 0, checked = 0;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) {
                const int sx = Doc->ImageToScreenX(x + 0.5), sy = Doc->ImageToScreenY(y + 0.5);
                if (sx < 10 || sy < 10 || sx >= view.width() - 10 || sy >= view.height() - 10)
                    continue;
                TRgba p;
                Doc->FPicture.Composite({x, y, 1, 1}, &p, 1);
                const std::uint32_t want = std::uint32_t(p.R) << 16 | p.G << 8 | p.B;
                ++checked;
                if ((view.pixel(sx, sy) & 0xFFFFFF) != want && ++wrong < 5)
                    ADD_FAILURE() << what << " at " << x << ", " << y;
            }
        EXPECT_GT(checked, 10000);
    };
    Press(ViewPoint(100, 200));
    for (int x = 100; x < 400; x += 7)
        Move(ViewPoint(x, 200 + x / 10));
    Release(ViewPoint(400, 240));
    Drain();
    expectShown("painted");
    EXPECT_GT(ChangedPixels(Doc->ViewImage(), before).size(), 1000u) << "the stroke shows";
    EXPECT_GT(Doc->FDocView->CacheBytes(), 0u);
    Doc->Undo();
    expectShown("undone");
    EXPECT_EQ(Doc->ViewImage(), before);
}

// The whole road of a stroke pinned: press, moves, release replayed through the handlers with the
// generator seeded; the canvas must come out the same every time.
TEST_F(TDocFixture, RecordedStrokeGivesTheSameCanvas) {
    RandSeed(20261215);
    Settings.neAbsorb->SetValue(300);
    Settings.cbBlendMode->setCurrentIndex(bmMultiply);
    const QPoint path[] = {{120, 100}, {131, 104}, {150, 112}, {171, 125}, {190, 141}, {203, 160},
                           {210, 182}, {212, 201}, {209, 222}, {200, 240}, {185, 255}, {170, 262}};
    Press(path[0]);
    for (const QPoint& p : path)
        Move(p);
    Release(path[11]);
    Drain();
    EXPECT_EQ(Fnv1a(Pixels(Doc->FImage)), 5361262388080108671ull);
}

// ---- The worker and the document's life -------------------------------------------------------

TEST_F(TDocFixture, ClosingWithThousandsOfDabsQueuedFreesEverything) {
    SolidTip(75, 0, 0, 0, 0);
    for (int i = 0; i < 5000; ++i)
        Doc->FBrushThread->AddDab(i % 640, i % 480, 65536);
    QApplication::processEvents(); // a hand-over or two
    Doc->parentWidget()->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Doc.isNull());
}

// ---- View -------------------------------------------------------------------------------------

TEST_F(TDocFixture, SetZoomRoundsAndLimits) {
    struct Case {
        double z;
        const char* text;
    } cases[] = {{0.004, "1"}, {12.5, "1000"}, {0.125, "12"}, {0.375, "38"},
                 {1, "100"},   {2.5, "250"},   {-3, "1"}};
    for (const Case& c : cases) {
        Doc->SetZoom(c.z);
        EXPECT_EQ(Doc->neZoom->text(), c.text) << c.z;
    }
}

TEST_F(TDocFixture, CoordinateMappings) {
    Doc->pb->resize(262, 300);
    EXPECT_EQ(Doc->ScreenToImageX(131), 320);
    EXPECT_EQ(Doc->ImageToScreenX(0), -189);
    EXPECT_EQ(Doc->ImageToScreenX(640), 451);
    Doc->SetZoom(2);
    Doc->SetScrollX(10);
    EXPECT_EQ(Doc->ScreenToImageX(0), 264);
    Doc->SetScrollX(100000);
    EXPECT_EQ(Doc->GetScrollX(), 320) << "the bar keeps the centre on the canvas";
    Doc->SetScrollY(-100000);
    EXPECT_EQ(Doc->GetScrollY(), -240);
}

TEST_F(TDocFixture, OutlinePointsForSharpness) {
    Settings.neTipSize->SetValue(40);
    Settings.neTipRoundness->SetValue(50);
    Settings.neTipAngle->SetValue(0);
    struct Case {
        double sharpness;
        QPoint p0, p15, p30;
    } cases[] = {{100, {20, 10}, {20, 0}, {20, -10}}, {0, {0, 10}, {20, 0}, {0, -10}}};
    for (const Case& c : cases) {
        Settings.neTipSharpness->SetValue(c.sharpness);
        Doc->BuildTipOutline();
        EXPECT_EQ(Doc->FTipOutline()[0], c.p0);
        EXPECT_EQ(Doc->FTipOutline()[15], c.p15);
        EXPECT_EQ(Doc->FTipOutline()[30], c.p30);
        EXPECT_EQ(Doc->FTipOutline()[46], -c.p15);
    }
}

TEST_F(TDocFixture, WheelStepsAndTheirRounding) {
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        Doc->pbMouseWheel(&e);
    };
    wheel(120);
    EXPECT_EQ(Doc->neZoom->text(), "105");
    wheel(-120);
    EXPECT_EQ(Doc->neZoom->text(), "100");
    wheel(240); // two notches at once: two steps
    EXPECT_EQ(Doc->neZoom->text(), "110");
    // A touchpad's small deltas add up to whole notches, each a step in its own direction.
    Doc->SetZoom(1);
    for (int i = 0; i < 7; ++i)
        wheel(15);
    EXPECT_EQ(Doc->neZoom->text(), "100") << "seven eighths of a notch";
    wheel(15);
    EXPECT_EQ(Doc->neZoom->text(), "105");
    for (int i = 0; i < 12; ++i)
        wheel(-20);
    EXPECT_EQ(Doc->neZoom->text(), "95") << "two notches back";
    wheel(60);
    wheel(-60); // turning back starts the count afresh: no step either way
    wheel(60);
    EXPECT_EQ(Doc->neZoom->text(), "95");
    Doc->SetZoom(0.09);
    wheel(120);
    EXPECT_EQ(Doc->neZoom->text(), "9");
    wheel(-120);
    EXPECT_EQ(Doc->neZoom->text(), "9");
    wheel(0);
    EXPECT_EQ(Doc->neZoom->text(), "9");
}

// Ctrl+wheel zooms about the pointer: the canvas pixel under it stays under it, within one canvas
// pixel, unless a scroll bar stops at the end of its range. Every notch moves the zoom by 1 % at
// least, where the plain wheel's 5 % rounds back to the same zoom.
TEST_F(TDocFixture, CtrlWheelZoomsAtThePointer) {
    auto wheel = [&](QPoint at, int delta) {
        QWheelEvent e(at.toPointF(), at.toPointF(), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        Doc->pbMouseWheel(&e);
        EXPECT_TRUE(e.isAccepted()) << "the area around the windows does not scroll as well";
    };
    auto heldOrStopped = [](int before, int after, const QScrollBar* bar) {
        return std::abs(after - before) <= 1 || bar->value() == bar->minimum() ||
               bar->value() == bar->maximum();
    };
    const QPoint places[] = {{280, 200}, {10, 10}, {555, 395}, {100, 300}, {421, 37}};
    for (const QPoint at : places)
        for (const int delta : {120, -120, 240}) {
            SCOPED_TRACE(testing::Message() << "at " << at.x() << ", " << at.y() << ", delta " << delta);
            Doc->SetZoom(delta > 0 ? 0.5 : 4);
            Doc->SetScrollX(delta > 0 ? 60 : -40);
            Doc->SetScrollY(delta > 0 ? -30 : 25);
            for (int step = 0; step < 15; ++step) {
                const int x = Doc->ScreenToImageX(at.x()), y = Doc->ScreenToImageY(at.y());
                const double zoom = Doc->GetZoom();
                wheel(at, delta);
                EXPECT_TRUE(delta > 0 ? Doc->GetZoom() > zoom : Doc->GetZoom() < zoom);
                EXPECT_TRUE(heldOrStopped(x, Doc->ScreenToImageX(at.x()), Doc->sbHoriz))
                    << x << " became " << Doc->ScreenToImageX(at.x()) << " at " << Doc->GetZoom();
                EXPECT_TRUE(heldOrStopped(y, Doc->ScreenToImageY(at.y()), Doc->sbVert))
                    << y << " became " << Doc->ScreenToImageY(at.y()) << " at " << Doc->GetZoom();
            }
        }
    // The smallest steps, and the limits.
    const struct {
        double From;
        int Delta;
        const char* To;
    } limits[] = {{0.09, 120, "10"}, {0.09, -120, "8"}, {0.02, -120, "1"},
                  {0.01, -120, "1"}, {10, 120, "1000"}, {9.9, 120, "1000"}};
    for (const auto& limit : limits) {
        Doc->SetZoom(limit.From);
        wheel(QPoint(50, 50), limit.Delta);
        EXPECT_EQ(Doc->neZoom->text(), limit.To) << "from " << limit.From << " by " << limit.Delta;
    }
}

// A middle drag, and a left drag with Space held over the view, move the view with the pointer:
// the canvas pixel under the pointer at the press stays under it. Nothing is painted or recorded,
// and a hand stands in for the outline while it lasts (open, closed while dragging).
TEST_F(TDocFixture, DraggingPansTheView) {
    Doc->SetZoom(2);
    auto moveWith = [&](QPoint at, Qt::MouseButton button) {
        QMouseEvent e = MouseEvent(QEvent::MouseMove, at, Qt::NoButton, button);
        Doc->pbMouseMove(&e);
    };
    auto release = [&](QPoint at, Qt::MouseButton button) {
        QMouseEvent e = MouseEvent(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
        Doc->pbMouseUp(&e);
    };
    const struct {
        const char* Name;
        Qt::MouseButton Button;
        bool Space;
    } drags[] = {{"middle button", Qt::MiddleButton, false},
                 {"Space and the left button", Qt::LeftButton, true}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.Name);
        Doc->SetScrollX(0);
        Doc->SetScrollY(0);
        const QPoint from(300, 200);
        Move(from);
        ASSERT_TRUE(Doc->FOutlineShown());
        if (drag.Space) {
            QTest::keyPress(Doc->pb, Qt::Key_Space);
            EXPECT_EQ(Doc->pb->cursor().shape(), Qt::OpenHandCursor);
            EXPECT_FALSE(Doc->FOutlineShown()) << "the hand stands in for the outline";
        }
        const int x = Doc->ScreenToImageX(from.x()), y = Doc->ScreenToImageY(from.y());
        Press(from, drag.Button);
        EXPECT_EQ(Doc->pb->cursor().shape(), Qt::ClosedHandCursor);
        for (const QPoint to : {QPoint(250, 180), QPoint(101, 57), QPoint(401, 333), QPoint(299, 201)}) {
            moveWith(to, drag.Button);
            EXPECT_LE(std::abs(Doc->ScreenToImageX(to.x()) - x), 1) << to.x();
            EXPECT_LE(std::abs(Doc->ScreenToImageY(to.y()) - y), 1) << to.y();
        }
        EXPECT_EQ(Doc->GetScrollX(), 0) << "back where it started, to the pixel";
        moveWith(QPoint(201, 101), drag.Button);
        EXPECT_EQ(Doc->GetScrollX(), 50) << "100 view pixels at 200 %";
        EXPECT_EQ(Doc->GetScrollY(), 50);
        release(QPoint(201, 101), drag.Button);
        if (drag.Space) {
            EXPECT_EQ(Doc->pb->cursor().shape(), Qt::OpenHandCursor) << "Space is still held";
            QTest::keyRelease(Doc->pb, Qt::Key_Space);
        }
        EXPECT_EQ(Doc->pb->cursor().shape(), Qt::BlankCursor);
        EXPECT_TRUE(Doc->FOutlineShown()) << "the outline is back under the pointer";
        EXPECT_EQ(Doc->FBrushThread->QueueCount(), 0);
        EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
        EXPECT_FALSE(Doc->FModified);
        EXPECT_FALSE(Doc->FPainting());
    }
}

// Space is taken only with the pointer over the view: elsewhere it presses the focused button.
// Its repeats change nothing, letting go of it ends a left drag's pan, a middle press during a
// stroke is ignored, and a middle drag pans while a finished stroke's dabs are still queued.
TEST_F(TDocFixture, SpaceAndTheMiddleButtonAroundStrokes) {
    QPushButton button(QStringLiteral("OK"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.show();
    button.setFocus();
    Move(QPoint(300, 200));
    Doc->pbMouseLeave();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1) << "the pointer is not over the view";
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::BlankCursor);

    Move(QPoint(300, 200));
    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::OpenHandCursor);
    Press(QPoint(300, 200));
    // A held key repeats as releases and presses, each marked as a repeat.
    for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(&button, &repeat);
    }
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::ClosedHandCursor) << "a repeat is not a release";
    Move(QPoint(280, 200));
    EXPECT_EQ(Doc->GetScrollX(), 20);
    QTest::keyRelease(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1) << "the button never saw Space";
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::BlankCursor);
    Move(QPoint(200, 200));
    EXPECT_EQ(Doc->GetScrollX(), 20) << "letting go of Space ended the pan";
    EXPECT_FALSE(Doc->FPainting());
    EXPECT_EQ(Doc->FBrushThread->QueueCount(), 0);
    Release(QPoint(200, 200));

    // A stroke goes on through a middle press.
    Press(QPoint(200, 200));
    Press(QPoint(200, 200), Qt::MiddleButton);
    Move(QPoint(240, 200));
    EXPECT_TRUE(Doc->FPainting());
    EXPECT_EQ(Doc->GetScrollX(), 20);
    EXPECT_EQ(Doc->pb->cursor().shape(), Qt::BlankCursor);
    Release(QPoint(240, 200));
    // Its dabs are still queued: a middle drag pans all the same.
    ASSERT_GT(Doc->FBrushThread->QueueCount(), 0);
    Press(QPoint(240, 200), Qt::MiddleButton);
    QMouseEvent drag = MouseEvent(QEvent::MouseMove, QPoint(300, 200), Qt::NoButton, Qt::MiddleButton);
    Doc->pbMouseMove(&drag);
    EXPECT_EQ(Doc->GetScrollX(), -40);
    QMouseEvent up = MouseEvent(QEvent::MouseButtonRelease, QPoint(300, 200), Qt::MiddleButton, Qt::NoButton);
    Doc->pbMouseUp(&up);
    Drain();
}

TEST_F(TDocFixture, HomeAndArrowsWithAndWithoutTheZoomField) {
    Area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Area));
    Doc->pb->setFocus();
    Doc->SetZoom(3);
    QTest::keyClick(Doc->pb, Qt::Key_Right);
    EXPECT_EQ(Doc->GetScrollX(), 20);
    QTest::keyClick(Doc->pb, Qt::Key_Down);
    EXPECT_EQ(Doc->GetScrollY(), 20);
    QTest::keyClick(Doc->pb, Qt::Key_Home);
    EXPECT_EQ(Doc->neZoom->text(), "100");
    EXPECT_EQ(Doc->GetScrollX(), 0);
    EXPECT_EQ(Doc->GetScrollY(), 0);

    // With the zoom field focused the key also reaches the field, and acts once.
    Doc->neZoom->setFocus();
    QTest::keyClick(Doc->neZoom, Qt::Key_Down);
    EXPECT_EQ(Doc->GetScrollY(), 20);
    QTest::keyClick(Doc->neZoom, Qt::Key_Up);
    QTest::keyClick(Doc->neZoom, Qt::Key_Up);
    EXPECT_EQ(Doc->GetScrollY(), -20);
    Doc->SetZoom(2);
    Doc->neZoom->setCursorPosition(2);
    QTest::keyClick(Doc->neZoom, Qt::Key_Home);
    EXPECT_EQ(Doc->neZoom->text(), "100");
    EXPECT_EQ(Doc->neZoom->cursorPosition(), 0);
}

TEST_F(TDocFixture, ViewShowsTheCanvasFramedAndTheOutlineInverts) {
    Doc->pb->resize(700, 500);
    const QImage& view = Doc->ViewImage();
    const int l = Doc->ImageToScreenX(0), t = Doc->ImageToScreenY(0);
    EXPECT_EQ(view.pixel(l, t), qRgb(255, 255, 255));
    EXPECT_EQ(view.pixel(l - 1, t + 5), qRgb(0, 0, 0));
    EXPECT_EQ(view.pixel(l + 5, t - 1), qRgb(0, 0, 0));
    const QImage before = view.copy();
    Doc->BuildTipOutline();
    Doc->DrawTipOutline(300, 250);
    EXPECT_NE(Doc->ViewImage(), before);
    Doc->DrawTipOutline(300, 250);
    EXPECT_EQ(Doc->ViewImage(), before) << "the same figure twice leaves the view as it was";

    // Queued dabs without a stroke: an X instead of the outline.
    Doc->FBrushThread->AddDab(-1000, -1000, 65536);
    Doc->DrawTipOutline(100, 100);
    EXPECT_NE(Doc->ViewImage().pixel(90, 90), before.pixel(90, 90));
    EXPECT_NE(Doc->ViewImage().pixel(110, 90), before.pixel(110, 90));
    Doc->DrawTipOutline(100, 100);
    EXPECT_EQ(Doc->ViewImage(), before);
    Drain();
}

// Where neighbouring outline points fall on one pixel (small tips, the X's crossing), every pixel
// of the figure is inverted once: none is inverted twice and so left out. The figure is one
// unbroken line through all its points, and drawing it again takes it away exactly.
TEST_F(TDocFixture, EveryOutlinePixelIsInvertedOnce) {
    Doc->pb->resize(700, 500);
    const QPoint at(350, 250); // on the white canvas
    const QImage before = Doc->ViewImage().copy();
    auto changed = [&] { return ChangedPixels(Doc->ViewImage(), before); };
    // One 8-connected piece.
    auto connected = [](const std::set<std::pair<int, int>>& pixels) {
        if (pixels.empty())
            return false;
        std::set<std::pair<int, int>> seen{*pixels.begin()};
        std::vector<std::pair<int, int>> todo{*pixels.begin()};
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (pixels.count({x + dx, y + dy}) && seen.insert({x + dx, y + dy}).second)
                        todo.push_back({x + dx, y + dy});
        }
        return seen.size() == pixels.size();
    };

    struct Case {
        double size, roundness, sharpness, angle;
    } cases[] = {{1, 100, 0, 0},  {2, 100, 67, 0}, {3, 40, 67, -10}, {5, 100, 0, 30},
                 {6, 1, 100, 45}, {9, 50, 20, 10}, {70, 40, 67, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " roundness " << c.roundness);
        Settings.neTipSize->SetValue(c.size);
        Settings.neTipRoundness->SetValue(c.roundness);
        Settings.neTipSharpness->SetValue(c.sharpness);
        Settings.neTipAngle->SetValue(c.angle);
        Doc->BuildTipOutline();
        Doc->DrawTipOutline(at.x(), at.y());
        const auto pixels = changed();
        for (const QPoint& p : Doc->FTipOutline())
            EXPECT_TRUE(pixels.count({at.x() + p.x(), at.y() + p.y()})) << "point " << p.x() << "," << p.y();
        EXPECT_TRUE(connected(pixels));
        Doc->DrawTipOutline(at.x(), at.y());
        EXPECT_EQ(Doc->ViewImage(), before);
    }

    // The X: two diagonals of 41 pixels that share their middle one.
    Doc->FBrushThread->AddDab(-1000, -1000, 65536);
    Doc->DrawTipOutline(at.x(), at.y());
    const auto cross = changed();
    EXPECT_EQ(cross.size(), 81u);
    EXPECT_TRUE(cross.count({at.x(), at.y()}));
    Doc->DrawTipOutline(at.x(), at.y());
    EXPECT_EQ(Doc->ViewImage(), before);
    Drain();
}

// ---- Zoom extremes ----------------------------------------------------------------------------

// Whatever the zoom field holds, a stroke through or beside the view's centre, and far outside the
// view (the pointer is captured), samples its path at once: the queue never takes more than it
// holds and the path length counts every step, queued or dropped.
TEST_F(TDocFixture, ZoomExtremesNeverHang) {
    const char* zooms[] = {"", "0", "0.0001", "-5", "1E300", "abc", "1", "1000"};
    const QPoint w(Doc->pb->width(), Doc->pb->height());
    const std::vector<std::vector<QPoint>> paths = {
        {{0, 0}, w},                                                      // through the centre
        {{w.x() / 2 + 3, w.y() / 2 - 7}, {w.x() / 2 + 3, w.y() / 2 + 9}}, // beside it
        {{-30000, 200}, {30000, 200}, {-30000, -30000}},                  // far outside the view
    };
    for (const char* zoom : zooms)
        for (std::size_t p = 0; p < paths.size(); ++p) {
            SCOPED_TRACE(std::string("zoom \"") + zoom + "\", path " + std::to_string(p));
            Doc->neZoom->setText(QString::fromLatin1(zoom));
            EXPECT_GE(Doc->GetZoom(), 0.01);
            EXPECT_LE(Doc->GetZoom(), 10.0);
            const std::vector<QPoint>& path = paths[p];
            Press(path[0]);
            double length = 0;
            QPoint last(Doc->FLastX(), Doc->FLastY());
            for (std::size_t i = 1; i < path.size(); ++i) {
                Move(path[i]);
                const QPoint now(Doc->ScreenToImageX(path[i].x()), Doc->ScreenToImageY(path[i].y()));
                const double dx = double(now.x()) - last.x(), dy = double(now.y()) - last.y();
                length += 2 * std::floor(std::nearbyint(std::max(std::hypot(dx, dy), 1.0)) / 2);
                last = now;
            }
            EXPECT_LE(Doc->FBrushThread->QueueCount(), TBrushThread::QueueSize);
            EXPECT_EQ(Doc->FStrokeLength(), length);
            Release(path.back());
            Doc->FBrushThread->ClearQueue();
        }
}

// A dab anywhere in the int range: its rectangle is worked out without overflow and nothing is
// painted off the canvas.
TEST_F(TDocFixture, DabsAtTheEndsOfTheIntRangePaintNothing) {
    SolidTip(75, 0, 0, 0, 0);
    const auto before = Pixels(Doc->FImage);
    const int ends[] = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
    for (int x : ends)
        for (int y : ends)
            Doc->PaintDab({x, y, 65536});
    EXPECT_EQ(Pixels(Doc->FImage), before);
}

// ---- The view is exact ------------------------------------------------------------------------

// Every canvas pixel a colour of its own, so that a view pixel tells which canvas pixel it shows.
void CoordinateColours(TBitmap& canvas, int width, int height) {
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = canvas.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x & 255);
            p[1] = std::uint8_t(y & 255);
            p[2] = std::uint8_t(x >> 8 | (y >> 8) << 4);
        }
}

QPoint ShownCanvasPixel(const QImage& view, int x, int y) {
    const QRgb c = view.pixel(x, y);
    return QPoint(qBlue(c) | (qRed(c) & 15) << 8, qGreen(c) | (qRed(c) >> 4) << 8);
}

// Plain and mirrored alike: each view pixel shows the canvas pixel a press there paints, at 100 %
// one view pixel a canvas pixel (mirrored, the canvas's right column first), whatever the sizes'
// parities.
TEST_F(TDocFixture, TheViewShowsWhereAPressPaints) {
    struct Case {
        QSize canvas, view;
        int zoom;
        QPoint scroll;
    } cases[] = {
        {{97, 61}, {560, 400}, 100, {0, 0}},    {{97, 61}, {561, 401}, 100, {0, 0}},
        {{445, 300}, {560, 400}, 100, {3, -5}}, {{96, 60}, {561, 400}, 100, {0, 0}},
        {{97, 61}, {560, 401}, 37, {0, 0}},     {{445, 301}, {561, 400}, 37, {7, 2}},
        {{97, 61}, {560, 400}, 400, {0, 0}},    {{445, 301}, {561, 401}, 400, {-11, 13}},
        {{640, 480}, {262, 300}, 100, {0, 0}},  {{1000, 700}, {560, 400}, 1, {0, 0}},
    };
    for (const bool mirrored : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("canvas %1x%2, view %3x%4, %5 %%6")
                             .arg(c.canvas.width())
                             .arg(c.canvas.height())
                             .arg(c.view.width())
                             .arg(c.view.height())
                             .arg(c.zoom)
                             .arg(mirrored ? QStringLiteral(", mirrored") : QString())
                             .toStdString());
            CoordinateColours(Doc->FImage, c.canvas.width(), c.canvas.height());
            Doc->CanvasChanged();
            Doc->SetMirrored(mirrored);
            Doc->pb->resize(c.view);
            Doc->SetZoom(c.zoom / 100.0);
            Doc->SetScrollX(c.scroll.x());
            Doc->SetScrollY(c.scroll.y());
            const QImage& view = Doc->ViewImage();
            // The view pixels [l, r) show the canvas; mirrored, its last column comes first.
            const int W = c.canvas.width();
            const int l = Doc->ImageToScreenX(mirrored ? W - 1 : 0), t = Doc->ImageToScreenY(0);
            const int r = Doc->ImageToScreenX(mirrored ? -1 : W), b = Doc->ImageToScreenY(c.canvas.height());
            if (c.zoom == 100) {
                EXPECT_EQ(r - l, W) << "one view pixel per canvas pixel";
                EXPECT_EQ(b - t, c.canvas.height());
            }
            // The canvas is drawn inside the margin only; the margin shows the background.
            const QRect inner =
                QRect(QPoint(0, 0), c.view).adjusted(ViewMargin, ViewMargin, -ViewMargin, -ViewMargin);
            const QRgb background = Doc->palette().color(QPalette::Window).rgb();
            int checked = 0;
            for (int y = std::max(t, 0); y < std::min(b, c.view.height()); ++y)
                for (int x = std::max(l, 0); x < std::min(r, c.view.width()); ++x) {
                    if (!inner.contains(x, y)) {
                        ASSERT_EQ(view.pixel(x, y), background) << x << "," << y;
                        continue;
                    }
                    const QPoint shown = ShownCanvasPixel(view, x, y);
                    ASSERT_EQ(shown, QPoint(Doc->ScreenToImageX(x), Doc->ScreenToImageY(y))) << x << "," << y;
                    if (c.zoom == 100) {
                        ASSERT_EQ(shown, QPoint(mirrored ? W - 1 - (x - l) : x - l, y - t));
                    }
                    ++checked;
                }
            EXPECT_GT(checked, 0);
            // The frame lies just outside the drawn canvas, and a canvas edge's first view pixel is
            // where the mapping puts it.
            if (l >= ViewMargin && t >= ViewMargin) {
                EXPECT_EQ(view.pixel(l - 1, t), qRgb(0, 0, 0));
                if (c.zoom >= 100) { // below 100 % not every canvas pixel is shown
                    EXPECT_EQ(ShownCanvasPixel(view, l, t), QPoint(mirrored ? W - 1 : 0, 0));
                }
            }
            for (int i = 0; i < W && c.zoom >= 100; ++i)
                ASSERT_EQ(Doc->ScreenToImageX(Doc->ImageToScreenX(i)), i);
            // A press paints the canvas pixel under it.
            Settings.cbSticky->setChecked(true);
            for (const QPoint at :
                 {QPoint(l + 1, t + 1), QPoint((l + r) / 2, (t + b) / 2), QPoint(r - 1, b - 1)}) {
                if (!QRect(QPoint(0, 0), c.view).contains(at))
                    continue;
                Press(at);
                const std::vector<TDab> dabs = TakeQueued();
                ASSERT_FALSE(dabs.empty());
                EXPECT_EQ(QPoint(dabs[0].X, dabs[0].Y),
                          QPoint(Doc->ScreenToImageX(at.x()), Doc->ScreenToImageY(at.y())));
                if (inner.contains(at)) {
                    EXPECT_EQ(QPoint(dabs[0].X, dabs[0].Y), ShownCanvasPixel(view, at.x(), at.y()));
                }
            }
            Settings.cbSticky->setChecked(false);
        }
}

// ---- The outline under the pointer ------------------------------------------------------------

namespace {

// The view as shown equals the view drawn afresh: no figure is left behind where it should not be.
testing::AssertionResult ViewIsFresh(TfrmDoc& doc) {
    const QImage shown = doc.ViewImage().copy();
    doc.sbVertChange(); // stale as after a scroll
    if (doc.ViewImage() == shown)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the view shows something a fresh drawing does not";
}

} // namespace

// An idle document costs nothing: the airbrush timer runs during a stroke only, and the repaint
// timer stops once nothing is left to repaint, nothing is queued and no X waits to turn back into
// the outline; the next dab starts it again.
TEST_F(TDocFixture, TimersRunOnlyWhileThereIsWork) {
    Settings.cbPaint->setChecked(false);
    const QPoint at = ViewPoint(320, 240);
    Move(at);
    EXPECT_FALSE(Doc->tmAirbrush->isActive());
    Press(at);
    EXPECT_TRUE(Doc->tmAirbrush->isActive());
    EXPECT_TRUE(Doc->tmRedraw->isActive() || Doc->FBrushThread->QueueCount() > 0);
    Move(at + QPoint(120, 0));
    Release(at + QPoint(120, 0));
    EXPECT_FALSE(Doc->tmAirbrush->isActive());
    Move(at + QPoint(60, 30)); // the X while the dabs are painted
    Drain();
    ASSERT_TRUE(Doc->tmRedraw->isActive());
    for (int tick = 0; tick < 5 && Doc->tmRedraw->isActive(); ++tick)
        Doc->tmRedrawTimer(); // the canvas, then the outline in place of the X, then nothing
    EXPECT_FALSE(Doc->tmRedraw->isActive());
    EXPECT_TRUE(ViewIsFresh(*Doc));
    Doc->FBrushThread->AddDab(100, 100, 65536);
    Drain();
    EXPECT_TRUE(Doc->tmRedraw->isActive()) << "a dab starts it again";
}

TEST_F(TDocFixture, NoGhostOutline) {
    Settings.cbPaint->setChecked(false); // the dabs leave the canvas as it was
    const QPoint at = ViewPoint(320, 240);
    Move(at);
    ASSERT_TRUE(Doc->FOutlineShown());
    Press(at);
    Move(at + QPoint(200, 0));
    Release(at + QPoint(200, 0));
    Move(at + QPoint(100, 50)); // the X while the dabs are painted
    Drain();
    Doc->tmRedrawTimer(); // the tick sees the queue empty: the outline comes back in place of the X
    EXPECT_TRUE(ViewIsFresh(*Doc));
    Move(at + QPoint(-80, -30));
    EXPECT_TRUE(ViewIsFresh(*Doc)) << "the move took away what was drawn";

    // A zoom command shows the outline at the new zoom at once.
    const auto atHundred = Doc->FTipOutline();
    Doc->SetZoom(2);
    EXPECT_NE(Doc->FTipOutline(), atHundred);
    const auto atTwoHundred = Doc->FTipOutline();
    Doc->BuildTipOutline();
    EXPECT_EQ(Doc->FTipOutline(), atTwoHundred);
    EXPECT_TRUE(ViewIsFresh(*Doc));
    Move(at);
    EXPECT_TRUE(ViewIsFresh(*Doc));

    // The pointer leaves: no outline stays behind.
    const QImage withOutline = Doc->ViewImage().copy();
    Doc->pbMouseLeave();
    EXPECT_FALSE(Doc->FOutlineShown());
    EXPECT_NE(Doc->ViewImage(), withOutline);
    EXPECT_TRUE(ViewIsFresh(*Doc));
    Doc->tmRedrawTimer();
    EXPECT_FALSE(Doc->FOutlineShown());
}
