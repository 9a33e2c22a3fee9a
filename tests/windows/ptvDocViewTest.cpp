#include "DocFixture.h"

#include "ImageFileFixtures.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ptv;
using namespace ptv::test;

namespace {

using TViewFixture = TDocFixture;

void CtrlWheel(TfrmDoc* doc, QPoint at, int delta) {
    QWheelEvent e(at.toPointF(), at.toPointF(), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                  Qt::NoScrollPhase, false);
    doc->pbMouseWheel(&e);
}

} // namespace

// A run of Ctrl+wheel notches keeps the canvas point that was under the pointer at the first notch
// under it, within one canvas pixel, however many notches follow (unless a bar stops at its end):
// each notch is measured against the first, so rounding cannot add up.
TEST_F(TViewFixture, CtrlWheelKeepsThePointOfTheFirstNotch) {
    const struct {
        QPoint At;
        double Zoom;
        int Delta;
    } runs[] = {{{259, 200}, 2, 120},  {{329, 200}, 10, -120}, {{100, 50}, 0.5, 120},
                {{500, 333}, 3, -120}, {{17, 390}, 1, 120},    {{280, 200}, 0.3, -120}};
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::Message() << "at " << run.At.x() << ", " << run.At.y() << " from "
                                        << run.Zoom * 100 << " %, delta " << run.Delta);
        Doc->SetZoom(run.Zoom);
        Doc->SetScrollX(0);
        Doc->SetScrollY(0);
        const TCanvasPoint first = Doc->FDocView->CanvasPointAt(run.At);
        for (int notch = 1; notch <= 15; ++notch) {
            CtrlWheel(Doc, run.At, run.Delta);
            const TCanvasPoint now = Doc->FDocView->CanvasPointAt(run.At);
            const bool stoppedX = Doc->sbHoriz->value() == Doc->sbHoriz->minimum() ||
                                  Doc->sbHoriz->value() == Doc->sbHoriz->maximum();
            const bool stoppedY = Doc->sbVert->value() == Doc->sbVert->minimum() ||
                                  Doc->sbVert->value() == Doc->sbVert->maximum();
            EXPECT_TRUE(stoppedX || std::abs(double(now.X - first.X)) <= 1)
                << "notch " << notch << " at " << Doc->GetZoom() << ": x " << double(first.X) << " became "
                << double(now.X);
            EXPECT_TRUE(stoppedY || std::abs(double(now.Y - first.Y)) <= 1)
                << "notch " << notch << " at " << Doc->GetZoom() << ": y " << double(first.Y) << " became "
                << double(now.Y);
        }
    }
    // Moving the pointer, or a zoom or scroll of another kind, starts a new run from what is
    // under the pointer then.
    Doc->SetZoom(2);
    CtrlWheel(Doc, {259, 200}, 120);
    Doc->SetScrollX(Doc->GetScrollX() + 30);
    const TCanvasPoint moved = Doc->FDocView->CanvasPointAt({259, 200});
    for (int notch = 0; notch < 5; ++notch)
        CtrlWheel(Doc, {259, 200}, 120);
    EXPECT_LE(std::abs(double(Doc->FDocView->CanvasPointAt({259, 200}).X - moved.X)), 1);
}

// The zoom stays while the field holds no number (empty, a sign alone); a number takes effect as
// soon as it is one, held to 1-1000 %; leaving the field shows the zoom in force.
TEST_F(TViewFixture, TheZoomFieldChangesTheZoomOnlyWithANumber) {
    Doc->SetZoom(2);
    Doc->neZoom->setFocus();
    const struct {
        const char* Text;
        double Zoom;
    } typed[] = {{"", 2},    {"-", 2},    {"+", 2},     {"5", 0.05},
                 {"", 0.05}, {"50", 0.5}, {"5000", 10}, {"0", 0.01}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.Text);
        Doc->neZoom->setText(QString::fromLatin1(t.Text));
        EXPECT_DOUBLE_EQ(Doc->GetZoom(), t.Zoom);
    }
    // A letter is refused where it is typed: the text and the zoom stay.
    Doc->neZoom->setText(QStringLiteral("30"));
    QTest::keyClick(Doc->neZoom, Qt::Key_X);
    EXPECT_EQ(Doc->neZoom->text(), QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(Doc->GetZoom(), 0.3);
    Doc->neZoom->clear();
    EXPECT_DOUBLE_EQ(Doc->GetZoom(), 0.3) << "an empty field is no 1 %";
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Doc->neZoom, &out);
    EXPECT_EQ(Doc->neZoom->text(), QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(Doc->GetZoom(), 0.3);
}

// The repaint tick is one frame of the screen the view is on, between 8 and 40 ms, and set as the
// first dab starts it.
TEST_F(TViewFixture, TheRepaintTickIsOneFrameOfTheScreen) {
    const struct {
        double Rate;
        int Interval;
    } cases[] = {
        {60, 17}, {59.94, 17}, {75, 13}, {120, 8}, {144, 8}, {240, 8},
        {30, 33}, {24, 40},    {10, 40}, {0, 17},  {-1, 17}, {std::nan(""), 17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDocView::RedrawInterval(c.Rate), c.Interval) << c.Rate;

    Doc->tmRedraw->stop();
    Doc->tmRedraw->setInterval(1000);
    Doc->ScheduleRedraw();
    ASSERT_TRUE(Doc->tmRedraw->isActive());
    EXPECT_EQ(Doc->tmRedraw->interval(), TDocView::RedrawInterval(Doc->screen()->refreshRate()));
}

// Changes the view does not show are converted when a view shows them, not before: the repaint
// tick stops with them pending (an idle document stays idle), and a scroll brings them up whole,
// a change straddling the view's corner included.
TEST_F(TViewFixture, ChangesOutOfViewAppearWhenScrolledTo) {
    Doc->FImage.SetSize(2000, 1500);
    FillBitmap(Doc->FImage, 0xFFFFFF);
    Doc->CanvasChanged();
    Doc->SetZoom(1);
    // A scroll bar gives the canvas point at the view's middle, counted from the canvas's middle:
    // here the view shows the canvas's top left corner.
    Doc->SetScrollX(Doc->pb->width() / 2 - 1000);
    Doc->SetScrollY(Doc->pb->height() / 2 - 750);
    Doc->ViewImage();
    const auto paint = [&](QRect rect, TColor colour) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                std::uint8_t* pixel = Doc->FImage.ScanLine(y) + 3 * x;
                pixel[0] = std::uint8_t(colour >> 16); // blue, green, red bytes from 0x00BBGGRR
                pixel[1] = std::uint8_t(colour >> 8);
                pixel[2] = std::uint8_t(colour);
            }
        Doc->FDocView->MarkChanged(rect.x(), rect.y(), rect.width(), rect.height());
    };
    const QRect far(1500, 1200, 100, 100), corner(500, 350, 200, 150);
    paint(far, 0x0000FF);    // red
    paint(corner, 0xFF0000); // blue
    Doc->ScheduleRedraw();
    for (int tick = 0; tick < 5 && Doc->tmRedraw->isActive(); ++tick)
        Doc->tmRedrawTimer();
    EXPECT_FALSE(Doc->tmRedraw->isActive()) << "no repaint for what the view does not show";
    const auto shownAt = [&](int x, int y) {
        return Doc->ViewImage().pixel(Doc->ImageToScreenX(x + 0.5), Doc->ImageToScreenY(y + 0.5)) & 0xFFFFFF;
    };
    EXPECT_EQ(shownAt(520, 370), 0x0000FFu) << "the visible part of the corner change";
    // The middles of the far change, then of the corner change.
    for (const QPoint middle : {QPoint(1550, 1250), QPoint(600, 425)}) {
        Doc->SetScrollX(middle.x() - 1000);
        Doc->SetScrollY(middle.y() - 750);
        Doc->ViewImage();
        if (middle.x() == 1550) {
            EXPECT_EQ(shownAt(1550, 1250), 0xFF0000u);
            EXPECT_EQ(shownAt(1499, 1250), 0xFFFFFFu);
        } else {
            EXPECT_EQ(shownAt(690, 490), 0x0000FFu) << "the part of the corner change that was hidden";
            EXPECT_EQ(shownAt(520, 370), 0x0000FFu);
        }
    }
}

// ---- Mirror view ------------------------------------------------------------------------------

namespace {

// A canvas whose every pixel differs from its neighbours.
void Pattern(TBitmap& canvas, int width, int height) {
    canvas.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i)
            canvas.ScanLine(y)[i] = std::uint8_t(i * 7 + y * 13 + (i % 3) * 50);
}

} // namespace

// Mirrored, the view is the plain view turned over about its middle, exactly, at any size, zoom and
// scroll: the canvas point at the view's centre stays there. The canvas, the history, the mark and
// the change count stay as they were; the caption says "(mirrored)" until the view turns back.
TEST_F(TViewFixture, TheMirrorViewTurnsTheViewOverAndNothingElse) {
    const struct {
        QSize Canvas, View;
        int Zoom;
        QPoint Scroll;
    } cases[] = {
        {{96, 60}, {560, 400}, 100, {0, 0}},      {{97, 61}, {561, 401}, 100, {0, 0}},
        {{1445, 301}, {560, 400}, 100, {-43, 5}}, {{445, 301}, {561, 400}, 37, {7, 2}},
        {{97, 61}, {560, 401}, 400, {-11, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Canvas.width() << "x" << c.Canvas.height() << " in "
                                        << c.View.width() << "x" << c.View.height() << " at " << c.Zoom);
        Pattern(Doc->FImage, c.Canvas.width(), c.Canvas.height());
        Doc->CanvasChanged();
        Doc->pb->resize(c.View);
        Doc->SetZoom(c.Zoom / 100.0);
        Doc->SetScrollX(c.Scroll.x());
        Doc->SetScrollY(c.Scroll.y());
        const QImage plain = Doc->ViewImage().copy();
        const QPoint centre(c.View.width() / 2, c.View.height() / 2);
        const QPoint centreShows(Doc->ScreenToImageX(centre.x()), Doc->ScreenToImageY(centre.y()));
        TBitmap canvas;
        canvas.Assign(Doc->FImage);
        const std::uint64_t changes = Doc->FChanges();

        Doc->SetMirrored(true);
        EXPECT_EQ(Doc->ViewImage(), plain.mirrored(true, false));
        EXPECT_EQ(Doc->ScreenToImageX(c.View.width() - 1 - centre.x()), centreShows.x());
        EXPECT_TRUE(SamePixels(Doc->FImage, canvas));
        EXPECT_FALSE(Doc->FModified);
        EXPECT_EQ(Doc->FHistory.UndoCount(), 0);
        EXPECT_EQ(Doc->FChanges(), changes);
        EXPECT_TRUE(Doc->windowTitle().endsWith(" (mirrored)")) << Doc->windowTitle().toStdString();

        Doc->SetMirrored(false);
        EXPECT_EQ(Doc->ViewImage(), plain);
        EXPECT_EQ(Doc->GetScrollX(), c.Scroll.x());
        EXPECT_FALSE(Doc->windowTitle().contains("mirrored"));
    }
}

// Mirrored, the pointer works on what the painter sees: the outline is the tip turned over, a
// stroke runs under the pointer, a pick takes the colour under it, and the keys, the bar, a pan
// and Ctrl+wheel move the picture the way they move it on the screen. Turning over ends a stroke.
TEST_F(TViewFixture, TheMirroredViewWorksAsThePainterSeesIt) {
    Settings.neTipSize->SetValue(40);
    Settings.neTipRoundness->SetValue(40);
    Settings.neTipSharpness->SetValue(30);
    Settings.neTipAngle->SetValue(25);
    Doc->BuildTipOutline();
    const auto plain = Doc->FTipOutline();
    Doc->SetMirrored(true);
    Doc->BuildTipOutline();
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(Doc->FTipOutline()[i], QPoint(-plain[i].x(), plain[i].y())) << i;

    // The canvas's left half red, its right half blue: on the screen, blue is on the left.
    Fill(Doc->FImage, 2000, 1000, 0, 0, 255);
    for (int y = 0; y < 1000; ++y)
        for (int x = 1000; x < 2000; ++x)
            Doc->FImage.ScanLine(y)[3 * x] = 255, Doc->FImage.ScanLine(y)[3 * x + 2] = 0;
    Doc->CanvasChanged();
    Doc->SetZoom(1);
    const QPoint left(100, 200), right(460, 200);
    ASSERT_EQ(Doc->ColourAt(left), std::optional<TColor>(0xFF0000)) << "blue";
    ASSERT_EQ(Doc->ColourAt(right), std::optional<TColor>(0x0000FF)) << "red";

    // A stroke from left to right on the screen paints leftwards on the canvas, under the pointer.
    Press(left);
    Move(left + QPoint(120, 0));
    Release(left + QPoint(120, 0));
    const std::vector<TDab> dabs = TakeQueued();
    ASSERT_GE(dabs.size(), 2u);
    EXPECT_EQ(dabs.front().X, Doc->ScreenToImageX(left.x()));
    EXPECT_NEAR(dabs.back().X, Doc->ScreenToImageX(left.x() + 120), 4);
    for (std::size_t i = 1; i < dabs.size(); ++i)
        EXPECT_LE(dabs[i].X, dabs[i - 1].X);

    // Right shows more of the screen's right: what was at x moves left, by key and by bar alike.
    const int shown = Doc->ScreenToImageX(300);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    Doc->FormKeyDown(&key);
    EXPECT_EQ(Doc->ImageToScreenX(shown), 280);
    Doc->sbHoriz->setValue(Doc->sbHoriz->value() + 30);
    EXPECT_EQ(Doc->ImageToScreenX(shown), 250);

    // A pan drags the picture with the hand.
    const int under = Doc->ScreenToImageX(250);
    {
        QMouseEvent press =
            MouseEvent(QEvent::MouseButtonPress, {250, 200}, Qt::MiddleButton, Qt::MiddleButton);
        Doc->pbMouseDown(&press);
        QMouseEvent move = MouseEvent(QEvent::MouseMove, {330, 200}, Qt::NoButton, Qt::MiddleButton);
        Doc->pbMouseMove(&move);
        QMouseEvent release =
            MouseEvent(QEvent::MouseButtonRelease, {330, 200}, Qt::MiddleButton, Qt::NoButton);
        Doc->pbMouseUp(&release);
    }
    EXPECT_EQ(Doc->ScreenToImageX(330), under);

    // Ctrl+wheel keeps the canvas point under the pointer, across a run of notches.
    const QPoint at(170, 140);
    const TCanvasPoint before = Doc->FDocView->CanvasPointAt(at);
    for (int notch = 0; notch < 12; ++notch)
        CtrlWheel(Doc, at, 120);
    const TCanvasPoint after = Doc->FDocView->CanvasPointAt(at);
    EXPECT_NEAR(double(after.X), double(before.X), 1);
    EXPECT_NEAR(double(after.Y), double(before.Y), 1);

    // Turning the view over during a stroke ends the stroke: no line joins the canvas's two sides.
    Press(left);
    Move(left + QPoint(20, 0));
    ASSERT_TRUE(Doc->FPainting());
    Doc->SetMirrored(false);
    EXPECT_FALSE(Doc->FPainting());
    TakeQueued();
    Move(left + QPoint(40, 0));
    Release(left + QPoint(40, 0));
    EXPECT_TRUE(TakeQueued().empty());
}

// ---- The margin -------------------------------------------------------------------------------

// At any zoom and scroll the canvas stays 8 view pixels clear of the view's edges: the margin shows
// the background only (no canvas, no frame), the scroll lets each canvas edge come at least that
// far inside, the frame lies beside each canvas edge the view shows, and a press in the margin
// starts a stroke at the canvas point the mapping gives it, on the canvas or off it.
TEST_F(TViewFixture, TheCanvasKeepsItsMarginFromTheViewsEdges) {
    const struct {
        QSize Canvas;
        int Zoom;
    } cases[] = {{{1200, 800}, 70}, {{1200, 800}, 45}, {{97, 61}, 400}, {{640, 480}, 100}, {{33, 20}, 1000}};
    const QRgb background = Doc->palette().color(QPalette::Window).rgb();
    for (const auto& c : cases)
        for (const int side : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << c.Canvas.width() << "x" << c.Canvas.height() << " at "
                                            << c.Zoom << " %, scrolled to " << side);
            Pattern(Doc->FImage, c.Canvas.width(), c.Canvas.height());
            Doc->CanvasChanged();
            Doc->SetZoom(c.Zoom / 100.0);
            // Both bars at one end, or centred.
            Doc->SetScrollX(side * c.Canvas.width());
            Doc->SetScrollY(side * c.Canvas.height());
            const QImage& view = Doc->ViewImage();
            const int w = view.width(), h = view.height();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x < ViewMargin || y < ViewMargin || x >= w - ViewMargin || y >= h - ViewMargin) {
                        ASSERT_EQ(view.pixel(x, y), background) << "margin pixel " << x << "," << y;
                    }
            const int l = Doc->ImageToScreenX(0), t = Doc->ImageToScreenY(0);
            const int r = Doc->ImageToScreenX(c.Canvas.width()), b = Doc->ImageToScreenY(c.Canvas.height());
            if (side < 0) { // the canvas's top left corner as far in as it goes
                EXPECT_GE(l, ViewMargin);
                EXPECT_GE(t, ViewMargin);
            } else if (side > 0) {
                EXPECT_LE(r, w - ViewMargin);
                EXPECT_LE(b, h - ViewMargin);
            }
            // The visible edges of the canvas, inside the margin; the frame beside each one shown.
            const int left = std::max(l, ViewMargin), right = std::min(r, w - ViewMargin);
            const int top = std::max(t, ViewMargin), bottom = std::min(b, h - ViewMargin);
            ASSERT_LT(left, right);
            ASSERT_LT(top, bottom);
            const int midY = (top + bottom) / 2, midX = (left + right) / 2;
            EXPECT_NE(view.pixel(left, midY), background);
            EXPECT_NE(view.pixel(right - 1, midY), background);
            if (l >= ViewMargin) {
                EXPECT_EQ(view.pixel(l - 1, midY), qRgb(0, 0, 0));
            }
            if (r <= w - ViewMargin) {
                EXPECT_EQ(view.pixel(r, midY), qRgb(0, 0, 0));
            }
            if (t >= ViewMargin) {
                EXPECT_EQ(view.pixel(midX, t - 1), qRgb(0, 0, 0));
            }
            // A press up to 8 pixels off each visible edge strokes at the mapped canvas point.
            for (int k = 1; k <= ViewMargin; k += 7)
                for (const QPoint at : {QPoint(left - k, midY), QPoint(right - 1 + k, midY),
                                        QPoint(midX, top - k), QPoint(midX, bottom - 1 + k)}) {
                    Press(at);
                    EXPECT_TRUE(Doc->FPainting()) << at.x() << "," << at.y();
                    Release(at);
                    const std::vector<TDab> dabs = TakeQueued();
                    ASSERT_EQ(dabs.size(), 1u);
                    EXPECT_EQ(QPoint(dabs[0].X, dabs[0].Y),
                              QPoint(Doc->ScreenToImageX(at.x()), Doc->ScreenToImageY(at.y())));
                    Doc->Undo();
                }
        }
    Doc->FModified = false;
}

// ---- Layers -----------------------------------------------------------------------------------

namespace {

// What the view shows at a canvas pixel, 0xRRGGBB.
std::uint32_t ShownAt(TfrmDoc& doc, int x, int y) {
    return doc.ViewImage().pixel(doc.ImageToScreenX(x + 0.5), doc.ImageToScreenY(y + 0.5)) & 0xFFFFFF;
}

// The picture as shown at a canvas pixel over the checkerboard: 8-pixel squares from the canvas's
// corner, white in the first, 0xCCCCCC in the next.
std::uint32_t OverChecker(const TPicture& picture, int x, int y) {
    TRgba p;
    picture.Composite({x, y, 1, 1}, &p, 1);
    const int grey = (x / 8 + y / 8) % 2 ? 0xCC : 0xFF;
    const auto over = [&](int c) {
        return std::uint32_t(std::lround((c * p.A + grey * (255.0 - p.A)) / 255));
    };
    return over(p.R) << 16 | over(p.G) << 8 | over(p.B);
}

void PaintLayer(TLayerNode& layer, const QRect& rect, TRgba colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            layer.Pixels->SetPixel(x - layer.OffsetX, y - layer.OffsetY, colour);
}

} // namespace

// With layers the view shows the picture as shown: transparent parts over a checkerboard fixed to
// the canvas, painted ones as composited; a dab on the active layer and a change of the background
// each show in their rectangle; without layers again, the canvas as it is.
TEST_F(TViewFixture, ALayeredPictureShowsTheCompositeOverTheCheckerboard) {
    Pattern(Doc->FImage, 200, 150);
    Doc->CanvasChanged();
    Doc->SetZoom(1);
    Doc->SetScrollX(0);
    Doc->SetScrollY(0);
    const QImage plain = Doc->ViewImage().copy();
    TPicture& picture = Doc->FPicture;
    ASSERT_TRUE(
        picture.ChangeLayers([](TLayerStack& s) { return s.NewLayer() && s.NewLayer() && s.NewLayer(); }));
    TLayerNode& top = *picture.Layers().ActiveNode();
    TLayerNode& middle = const_cast<TLayerNode&>(*picture.Layers().Rows()[1].Node);
    TLayerNode& lower = const_cast<TLayerNode&>(*picture.Layers().Rows().back().Node);
    PaintLayer(lower, QRect(10, 10, 60, 40), {0, 0, 255, 255}); // opaque red
    PaintLayer(middle, QRect(0, 30, 120, 40), {0, 90, 0, 60});  // a faint green glaze over it
    PaintLayer(top, QRect(40, 20, 80, 60), {255, 0, 0, 128});   // half blue
    lower.OffsetX = 5;                                          // pixels off their surface's origin
    Doc->FDocView->LayersChanged();
    const auto expectShown = [&](const char* what) {
        int wrong = 0;
        for (int y = 0; y < 150; y += 3)
            for (int x = 0; x < 200; x += 3)
                if (ShownAt(*Doc, x, y) != OverChecker(picture, x, y) && ++wrong < 4)
                    ADD_FAILURE() << what << " at " << x << ", " << y << ": " << std::hex
                                  << ShownAt(*Doc, x, y) << " for " << OverChecker(picture, x, y);
    };
    expectShown("over the background");
    EXPECT_EQ(ShownAt(*Doc, 20, 15), 0xFF0000u);
    ASSERT_TRUE(picture.ChangeLayers([&](TLayerStack& s) {
        s.Find(middle.Id)->Opacity = 200;
        return true;
    }));
    Doc->FDocView->LayersChanged();
    expectShown("a setting changed");
    Doc->Undo();
    EXPECT_EQ(picture.Layers().Find(middle.Id)->Opacity, 255);
    expectShown("the setting undone");
    Doc->Redo();
    expectShown("the setting redone");
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) {
        s.BackgroundVisible = false;
        return true;
    }));
    Doc->FDocView->LayersChanged();
    expectShown("background hidden");
    EXPECT_EQ(ShownAt(*Doc, 150, 100), 0xFFFFFFu) << "a light square";
    EXPECT_EQ(ShownAt(*Doc, 158, 100), 0xCCCCCCu) << "a dark square";
    // A dab on the active layer, through the kept composite; then the background under them.
    Doc->ViewImage();
    PaintLayer(top, QRect(140, 90, 20, 20), {0, 255, 0, 200});
    Doc->FDocView->MarkLayerChanged(top.Id, 140, 90, 20, 20);
    Doc->tmRedrawTimer();
    EXPECT_EQ(ShownAt(*Doc, 150, 100), OverChecker(picture, 150, 100));
    EXPECT_NE(ShownAt(*Doc, 150, 100), 0xFFFFFFu);
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) {
        s.BackgroundVisible = true;
        return true;
    }));
    Doc->FDocView->LayersChanged();
    Doc->ViewImage();
    for (int y = 10; y < 60; ++y)
        std::fill_n(Doc->FImage.ScanLine(y) + 3 * 10, 3 * 100, std::uint8_t(40));
    Doc->FDocView->MarkChanged(10, 10, 100, 50);
    Doc->tmRedrawTimer();
    expectShown("the background changed under the layers");
    // The layers gone, the view is the plain one of the canvas again, byte for byte.
    Pattern(Doc->FImage, 200, 150);
    Doc->CanvasChanged();
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) {
        while (!s.Nodes().empty())
            s.Delete(s.Nodes().back().Id);
        return true;
    }));
    Doc->FDocView->LayersChanged();
    EXPECT_TRUE(Doc->ViewImage() == plain);
}

// Where a stroke would change nothing (the active item a group, a locked or hidden layer, a layer
// in a hidden group, the hidden background; the eraser on a layer whose alpha is locked) the
// outline is barred across from top-left to bottom-right, dashed or not; elsewhere it is as it
// was. It follows the choice of another layer, a change of the layers and its undoing at once.
TEST_F(TViewFixture, TheOutlineIsBarredWhereAStrokeWouldChangeNothing) {
    Doc->pb->resize(700, 500);
    const QPoint at(350, 250);
    TLayerId layer = BackgroundId, group = BackgroundId, inner = BackgroundId;
    ASSERT_TRUE(Doc->ChangeLayers([&](TLayerStack& s) {
        layer = s.NewLayer();
        group = s.NewGroup();
        inner = s.NewLayer();
        return s.MoveTo(inner, group, 0) && s.SetActive(layer);
    }));
    Move(at);
    // The figure as the view shows it now: what inverts back when the pointer leaves.
    const auto figure = [&] {
        const QImage with = Doc->ViewImage().copy();
        Doc->FDocView->PointerLeft();
        const auto pixels = ChangedPixels(Doc->ViewImage(), with);
        Move(at);
        return pixels;
    };
    const auto solid = figure();
    ASSERT_GT(solid.size(), 100u);
    Settings.cbEraser->setChecked(true);
    Move(at);
    const auto dashed = figure();
    ASSERT_LT(dashed.size(), solid.size());
    Settings.cbEraser->setChecked(false);
    Move(at);
    const auto expectFigure = [&](const std::set<std::pair<int, int>>& got, bool eraser, bool barred) {
        const auto& outline = eraser ? dashed : solid;
        if (!barred) {
            EXPECT_EQ(got, outline);
            return;
        }
        EXPECT_TRUE(std::includes(got.begin(), got.end(), outline.begin(), outline.end()));
        EXPECT_TRUE(got.count({at.x(), at.y()})) << "the bar crosses the middle";
        int bar = 0;
        for (const auto& [x, y] : got)
            if (!outline.count({x, y})) {
                ++bar;
                EXPECT_EQ(x - at.x(), y - at.y()) << "off the diagonal at " << x << ", " << y;
            }
        EXPECT_GE(bar, 11);
    };

    // The item chosen (no step), then a change of the layers (one step, undone).
    const auto background = [](TLayerStack& s) { s.BackgroundVisible = false; };
    const auto lockAlpha = [&](TLayerStack& s) { s.Find(layer)->LockAlpha = true; };
    const auto lock = [&](TLayerStack& s) { s.Find(layer)->Locked = true; };
    const struct {
        const char* What;
        TLayerId Chosen;
        std::function<void(TLayerStack&)> Change;
        bool Eraser, Barred;
    } cases[] = {
        {"a layer", layer, {}, false, false},
        {"the eraser on a layer", layer, {}, true, false},
        {"a group", group, {}, false, true},
        {"a layer in a group", inner, {}, false, false},
        {"the background", BackgroundId, {}, true, false},
        {"a locked layer", layer, lock, false, true},
        {"the eraser on a locked layer", layer, lock, true, true},
        {"a hidden layer", layer, [&](TLayerStack& s) { s.Find(layer)->Visible = false; }, false, true},
        {"a layer in a hidden group", inner, [&](TLayerStack& s) { s.Find(group)->Visible = false; }, false,
         true},
        {"the hidden background", BackgroundId, background, false, true},
        {"the eraser on the hidden background", BackgroundId, background, true, true},
        {"Lock alpha", layer, lockAlpha, false, false},
        {"the eraser on Lock alpha", layer, lockAlpha, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Settings.cbEraser->setChecked(c.Eraser);
        Move(at);
        Doc->SetActiveLayer(c.Chosen);
        expectFigure(figure(), c.Eraser, c.Barred && !c.Change);
        if (!c.Change)
            continue;
        ASSERT_TRUE(Doc->ChangeLayers([&](TLayerStack& s) {
            c.Change(s);
            return true;
        }));
        expectFigure(figure(), c.Eraser, c.Barred);
        Doc->Undo();
        expectFigure(figure(), c.Eraser, false);
    }
    Settings.cbEraser->setChecked(false);
    Move(at);

    // Choosing another layer (the Layers window, Alt+[ and Alt+]) redraws nothing else: the
    // outline changes by itself, either way.
    Doc->SetActiveLayer(group);
    ASSERT_TRUE(Doc->ChangeLayers([&](TLayerStack& s) {
        lock(s);
        return true;
    }));
    expectFigure(figure(), false, true);
    Doc->SetActiveLayer(BackgroundId);
    expectFigure(figure(), false, false);
    Doc->SetActiveLayer(layer);
    expectFigure(figure(), false, true);
}

// Where the picture as shown is not opaque the view lays it over the checkerboard exactly as the
// engine's row does (RgbaRowOverCheckerToRgb32, the same bytes the layers' composite would give over
// the squares' greys): every alpha on both squares, on the whole view and on parts of it converted
// after a change that starts inside a square.
TEST_F(TViewFixture, TheCheckerboardIsTheEnginesRow) {
    constexpr int width = 200, height = 150;
    Pattern(Doc->FImage, width, height);
    Doc->CanvasChanged();
    Doc->SetZoom(1);
    Doc->SetScrollX(0);
    Doc->SetScrollY(0);
    TPicture& picture = Doc->FPicture;
    ASSERT_TRUE(picture.ChangeLayers([](TLayerStack& s) {
        s.BackgroundVisible = false;
        return s.NewLayer() != BackgroundId;
    }));
    TLayerNode& layer = *picture.Layers().ActiveNode();
    const auto paint = [&](const QRect& rect, int seed) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                layer.Pixels->SetPixel(x, y,
                                       {std::uint8_t(x + seed), std::uint8_t(2 * y),
                                        std::uint8_t(x * y + seed), std::uint8_t(5 * x + 3 * y + seed)});
    };
    paint(QRect(0, 0, width, height), 0);
    Doc->FDocView->LayersChanged();
    const auto expectEnginesRow = [&](const char* what) {
        std::vector<TRgba> shown(width);
        std::vector<std::uint32_t> want(width);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            picture.Composite({0, y, width, 1}, shown.data(), width);
            RgbaRowOverCheckerToRgb32(want.data(), shown.data(), width, 0, y);
            for (int x = 0; x < width; ++x)
                if (ShownAt(*Doc, x, y) != (want[std::size_t(x)] & 0xFFFFFF) && ++wrong < 4)
                    ADD_FAILURE() << what << " at " << x << ", " << y << ": " << std::hex
                                  << ShownAt(*Doc, x, y) << " for " << want[std::size_t(x)];
        }
    };
    expectEnginesRow("the whole view");
    paint(QRect(13, 7, 77, 51), 100);
    Doc->FDocView->MarkLayerChanged(layer.Id, 13, 7, 77, 51);
    Doc->tmRedrawTimer();
    expectEnginesRow("a part");
}
