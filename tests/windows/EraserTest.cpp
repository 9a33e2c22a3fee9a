// The eraser: the brush's Eraser box and the pen's eraser end lay the document's fill colour as a
// stroke of that paint would, the outline is dashed while the next stroke would erase, and E turns
// the box on and off wherever the painter is.
#include "DocFixture.h"
#include "FrameFixture.h"

#include "ImageFileFixtures.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTabletEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ptv;
using namespace ptv::test;

// An eraser stroke, by the brush's Eraser box or by a pen's eraser end, lays the document's fill
// colour exactly as the same stroke of a paint of that colour would in Normal blend without
// pick-up, push or jitter, whatever the brush's own blend mode, absorption, push and jitter say;
// nothing beyond its dabs changes, and Undo gives back every byte.
TEST_F(TDocFixture, AnEraserStrokeLaysTheFillColourAndNothingElse) {
    TBitmap original;
    original.SetSize(240, 160);
    for (int y = 0; y < 160; ++y)
        for (int i = 0; i < 3 * 240; ++i)
            original.ScanLine(y)[i] = std::uint8_t(i * 37 + y * 11 + (i * y) % 7);
    Doc->FImage.Assign(original);
    Doc->CanvasChanged();
    Doc->FFillColor = 0x3060C0;
    const std::vector<QPoint> path = {{100, 75}, {130, 80}, {150, 70}};

    auto mouseStroke = [&] {
        Press(ViewPoint(path[0].x(), path[0].y()));
        for (const QPoint& p : path)
            Move(ViewPoint(p.x(), p.y()));
        Release(ViewPoint(path.back().x(), path.back().y()));
        Drain();
    };
    auto penEraserStroke = [&] {
        for (std::size_t i = 0; i <= path.size(); ++i) {
            const QPoint p = path[std::min(i, path.size() - 1)];
            const QPointF at(ViewPoint(p.x(), p.y()));
            const QEvent::Type type = i == 0             ? QEvent::TabletPress
                                      : i == path.size() ? QEvent::TabletRelease
                                                         : QEvent::TabletMove;
            QTabletEvent e(type, &Pen(QPointingDevice::PointerType::Eraser), at, Doc->pb->mapToGlobal(at), 1,
                           0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
            QApplication::sendEvent(Doc->pb, &e);
        }
        Drain();
    };

    // What the eraser must give: a plain stroke of a paint all of the fill colour.
    Settings.FillPaint(Doc->FFillColor);
    RandSeed(5);
    mouseStroke();
    TBitmap expected;
    expected.Assign(Doc->FImage);
    Doc->Undo();
    ASSERT_TRUE(SamePixels(Doc->FImage, original));
    ASSERT_FALSE(SamePixels(expected, original));

    // A brush that would paint quite differently.
    Settings.FillPaint(0x00FF00);
    Settings.cbBlendMode->setCurrentIndex(bmMultiply);
    Settings.neAbsorb->SetValue(500);
    Settings.neSatJitter->SetValue(50);
    Settings.cbPush->setChecked(true);
    for (const bool pen : {false, true}) {
        SCOPED_TRACE(pen ? "the pen's eraser end" : "the Eraser box");
        Settings.cbEraser->setChecked(!pen);
        const int steps = Doc->FHistory.UndoCount();
        RandSeed(5);
        pen ? penEraserStroke() : mouseStroke();
        EXPECT_TRUE(SamePixels(Doc->FImage, expected));
        EXPECT_EQ(Doc->FHistory.UndoCount(), steps + 1);
        Doc->Undo();
        EXPECT_TRUE(SamePixels(Doc->FImage, original)) << "Undo gives back every byte";
    }
    Settings.cbEraser->setChecked(false);
    RandSeed(5);
    mouseStroke();
    EXPECT_FALSE(SamePixels(Doc->FImage, expected)) << "the box off, the brush paints again";
}

// While the next stroke would erase (the Eraser box, or a pen's eraser end over the view), the
// outline is dashed: every other run of three of its pixels; the mouse or the box off bring the
// whole outline back.
TEST_F(TDocFixture, TheOutlineIsDashedWhileTheBrushErases) {
    Doc->pb->resize(700, 500);
    const QPoint at(350, 250);
    const QImage before = Doc->ViewImage().copy();
    auto changed = [&] { return ChangedPixels(Doc->ViewImage(), before); };
    Move(at);
    const auto solid = changed();
    ASSERT_GT(solid.size(), 100u);

    Settings.cbEraser->setChecked(true);
    Move(at + QPoint(1, 0));
    Move(at);
    const auto dashed = changed();
    EXPECT_TRUE(std::includes(solid.begin(), solid.end(), dashed.begin(), dashed.end()));
    EXPECT_GT(dashed.size(), solid.size() * 3 / 10);
    EXPECT_LT(dashed.size(), solid.size() * 7 / 10);
    Settings.cbEraser->setChecked(false);
    Move(at + QPoint(1, 0));
    Move(at);
    EXPECT_EQ(changed(), solid);

    // A pen's eraser end hovering over the view.
    QTabletEvent hover(QEvent::TabletMove, &Pen(QPointingDevice::PointerType::Eraser), QPointF(at),
                       Doc->pb->mapToGlobal(QPointF(at)), 0, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::NoButton,
                       Qt::NoButton);
    QApplication::sendEvent(Doc->pb, &hover);
    EXPECT_EQ(changed(), dashed);
    Move(at);
    EXPECT_EQ(changed(), solid) << "the mouse paints";
}

// E turns the brush's Eraser box on and off from the frame (the view focused) and from the settings
// window (a number field, where the letter goes to the menu as the other keys do, or a check box);
// the outline under the pointer shows the change at once.
TEST_F(TFrameFixture, TheEKeyTogglesTheEraser) {
    Settings.show();
    EXPECT_EQ(Frame.miEraser->shortcut(), QKeySequence(QStringLiteral("E")));
    TfrmDoc* doc = NewDoc(400, 300);
    doc->parentWidget()->resize(500, 400);
    const std::pair<const char*, std::function<QWidget*()>> places[] = {
        {"the view", [doc] { return doc->pb; }},
        {"the Size field", [this] { return Settings.neTipSize; }},
        {"a check box", [this] { return Settings.cbAirbrush; }},
    };
    const QPoint at(150, 120);
    for (const auto& [place, control] : places) {
        SCOPED_TRACE(place);
        const QString size = Settings.neTipSize->text();
        FocusByClick(control());
        QTest::mouseMove(doc->pb, at + QPoint(1, 1)); // the pointer may stand at `at` already
        QTest::mouseMove(doc->pb, at);
        ASSERT_TRUE(doc->FOutlineShown());
        const QImage solid = doc->ViewImage().copy();
        QTest::keyClick(control(), Qt::Key_E);
        EXPECT_TRUE(Settings.cbEraser->isChecked());
        EXPECT_NE(doc->ViewImage(), solid) << "the outline turned dashed";
        QTest::keyClick(control(), Qt::Key_E);
        EXPECT_FALSE(Settings.cbEraser->isChecked());
        EXPECT_EQ(doc->ViewImage(), solid);
        EXPECT_EQ(Settings.neTipSize->text(), size) << "the field kept no letter";
    }
}
