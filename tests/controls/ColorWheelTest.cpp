/*
 * Tests a colour picker made of a hue ring around a saturation and value square, and a row of
 * twelve colour swatches. The wheel tests take the layout from the widget, work out points from
 * it, and compare what a query, a drag or a painted pixel gives there with colours computed
 * separately. Mouse events go straight to the widgets, so each press, move and release acts on the
 * drag state the events before it left behind. Changes made by mouse are expected to reach the
 * callback, changes made from code are not.
 */
#include "ColorWheel.h"
#include "ColorSwatches.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "QtTestSupport.h"

using namespace ptv;

namespace {

// sendEvent delivers at once and does no hit testing, so a check can follow directly, and a point
// far outside the widget arrives just as it would while a real drag holds the mouse.
void Send(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}
// Qt reports the held buttons as they are after the event, so a press lists its own button among
// them and a release, below, no longer does.
void Press(QWidget& w, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
    Send(w, QEvent::MouseButtonPress, at, b, b);
}
// A move has no button of its own. The held set is a parameter because the wheel must tell a drag
// from a move made without the left button.
void Move(QWidget& w, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
    Send(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
void Release(QWidget& w, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
    Send(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}

std::string Text(const QColor& c) {
    return QString("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// Compares the 8-bit red, green and blue and leaves alpha out. The levels allow for rounding
// between HSV and RGB; on failure both colours go into the message.
testing::AssertionResult SameColor(const QColor& got, const QColor& want, int levels) {
    if (std::abs(got.red() - want.red()) <= levels && std::abs(got.green() - want.green()) <= levels &&
        std::abs(got.blue() - want.blue()) <= levels)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << Text(got) << " is not within " << levels << " of " << Text(want);
}

// Hues are angles: 359.99 is next to 0.
double HueDistance(double a, double b) {
    // The difference is folded to the shorter way round: 350 and 10 differ by 340, and 360 - 340
    // gives 20.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

// Takes degrees, while QColor wants the hue as a share from 0 to 1. The result stays in HSV form,
// so even a grey or black made here has a hue. QColor stores these parts as 16-bit integers, hence
// tolerances such as 0.02 degrees and 1e-4 in the tests.
QColor Hsv(double hue, double sat, double val) {
    return QColor::fromHsvF(float(hue / 360), float(sat), float(val));
}

// The point at a hue and a distance from the centre, worked out here rather than by the wheel:
// hue 0 to the right, 90 straight up.
QPointF AtAngle(const TWheelLayout& layout, double hue, double radius) {
    // The sine is subtracted because y grows downwards on the screen: hue 90 at radius 70 is the
    // centre plus (0, -70).
    const double a = hue * std::numbers::pi / 180;
    return layout.Centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

// Halfway between the two edges of the ring, as far from a miss on either side as a point can be.
double MidRadius(const TWheelLayout& layout) {
    return (layout.InnerRadius + layout.OuterRadius) / 2;
}

// A square widget, one limited by its height, and one limited by an odd width, whose middle falls
// on half a pixel (181 / 2 = 90.5).
const QSize WheelSizes[] = {{160, 160}, {300, 180}, {181, 240}};

} // namespace

TEST(TColorWheel, TheWheelIsTheLargestCentredCircleWithTheSquareInsideTheRing) {
    TColorWheel wheel;
    for (const QSize size : WheelSizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        wheel.resize(size);
        const TWheelLayout layout = wheel.WheelLayout();
        const int side = std::min(size.width(), size.height());
        // Half a pixel of slack lets the layout round the centre of an odd side to either
        // neighbour.
        EXPECT_NEAR(layout.Centre.x(), size.width() / 2.0, 0.5);
        EXPECT_NEAR(layout.Centre.y(), size.height() / 2.0, 0.5);
        EXPECT_NEAR(layout.OuterRadius, side / 2.0, 0.5);
        EXPECT_GE(layout.OuterRadius - layout.InnerRadius, 6) << "a ring wide enough to hit";
        EXPECT_LE(layout.OuterRadius - layout.InnerRadius, side / 5.0);
        EXPECT_EQ(layout.Square.center(), layout.Centre);
        EXPECT_EQ(layout.Square.width(), layout.Square.height());
        // Half the diagonal, width * sqrt(2) / 2, is how far a corner lies from the centre. The
        // corners are the part of the square nearest the ring, so if they clear it, the sides do
        // too.
        const double cornerDistance = layout.Square.width() / std::numbers::sqrt2;
        EXPECT_LE(cornerDistance, layout.InnerRadius - 2) << "a gap between the square and the ring";
        EXPECT_GE(cornerDistance, layout.InnerRadius - 6) << "the square fills the ring's inside";
    }
}

TEST(TColorWheel, ARingPointGivesItsHueWithThePresentSaturationAndValue) {
    TColorWheel wheel;
    // Set once, before the loop. Every size and every queried hue must still find 0.6 and 0.7, so
    // neither a resize nor a query may disturb the chosen colour.
    wheel.SetColor(Hsv(200, 0.6, 0.7));
    for (const QSize size : WheelSizes) {
        wheel.resize(size);
        const TWheelLayout layout = wheel.WheelLayout();
        for (const double hue : {0.0, 45.0, 90.0, 180.0, 270.0, 315.0}) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", hue " << hue);
            const QPointF at = AtAngle(layout, hue, MidRadius(layout));
            // The wheel's own point for a hue is checked against the independent one here, which
            // lets later tests aim with HuePoint.
            const QPointF huePoint = wheel.HuePoint(hue);
            EXPECT_NEAR(huePoint.x(), at.x(), 1e-9);
            EXPECT_NEAR(huePoint.y(), at.y(), 1e-9);
            const std::optional<QColor> picked = wheel.ColorAt(at);
            ASSERT_TRUE(picked);
            EXPECT_LT(HueDistance(picked->hsvHueF() * 360, hue), 0.02);
            EXPECT_NEAR(picked->hsvSaturationF(), 0.6, 1e-4);
            EXPECT_NEAR(picked->valueF(), 0.7, 1e-4);
        }
        // The ring's edges and what lies beyond them.
        struct Case {
            // Half a pixel to either side of each edge pins down where the ring starts and ends.
            // The point at 1.3 times the outer radius is still inside a square widget: with radius
            // 80 it is 104 away, about 73.5 across and up.
            double hue, radius;
            bool onRing;
        } cases[] = {
            {30, layout.OuterRadius - 0.5, true},  {120, layout.InnerRadius + 0.5, true},
            {30, layout.OuterRadius + 0.5, false}, {0, layout.InnerRadius - 0.5, false},  // the gap
            {90, layout.InnerRadius - 0.5, false}, {45, layout.OuterRadius * 1.3, false}, // a corner
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", hue " << c.hue
                                            << " at " << c.radius);
            const std::optional<QColor> picked = wheel.ColorAt(AtAngle(layout, c.hue, c.radius));
            ASSERT_EQ(picked.has_value(), c.onRing);
            // Off the ring the optional is empty, so it may be read only for the points expected
            // to hit.
            if (c.onRing) {
                EXPECT_LT(HueDistance(picked->hsvHueF() * 360, c.hue), 0.02);
            }
        }
    }
}

TEST(TColorWheel, ASquarePointGivesSaturationAcrossAndValueUpWithThePresentHue) {
    TColorWheel wheel;
    wheel.SetColor(Hsv(120, 0.3, 0.4));
    struct Case {
        // Saturation equals the share across, and value is 1 minus the share down. For 0.25 and
        // 0.75 both are 0.25: the largest channel is 0.25 * 255, about 64, and the others are that
        // times 0.75, about 48, which gives (48, 64, 48). The shares 0 and 1 also show that all
        // four edges belong to the square.
        double across, down; // the share of the square from its top left corner
        double sat, val;
        QColor rgb;
    } cases[] = {
        {0, 0, 0, 1, QColor(255, 255, 255)},
        {1, 0, 1, 1, QColor(0, 255, 0)},
        {0, 1, 0, 0, QColor(0, 0, 0)},
        {1, 1, 1, 0, QColor(0, 0, 0)},
        {0.5, 0.5, 0.5, 0.5, QColor(64, 128, 64)},
        {0.25, 0.75, 0.25, 0.25, QColor(48, 64, 48)},
    };
    for (const QSize size : WheelSizes) {
        wheel.resize(size);
        const QRectF square = wheel.WheelLayout().Square;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << ", " << c.across
                                            << " across, " << c.down << " down");
            const std::optional<QColor> picked = wheel.ColorAt(
                square.topLeft() + QPointF(c.across * square.width(), c.down * square.height()));
            ASSERT_TRUE(picked);
            // This holds for the white and black points too, because the picked colour carries the
            // wheel's hue in HSV form. A grey made from RGB would report a hue of -1.
            EXPECT_LT(HueDistance(picked->hsvHueF() * 360, 120), 0.02);
            EXPECT_NEAR(picked->hsvSaturationF(), c.sat, 1e-4);
            EXPECT_NEAR(picked->valueF(), c.val, 1e-4);
            EXPECT_TRUE(SameColor(*picked, c.rgb, 1));
        }
    }
}

TEST(TColorWheel, AColourComesBackThroughItsPointInTheSquare) {
    TColorWheel wheel;
    wheel.resize(170, 160);
    // Besides plain colours the list has near-greys and near-blacks, where one level of a channel
    // moves the saturation or the hue a long way, and the extremes that lie on the square's edges.
    const QColor colors[] = {
        QColor(255, 0, 0),     QColor(0, 255, 0),     QColor(0, 0, 255),     QColor(255, 255, 0),
        QColor(200, 120, 40),  QColor(37, 150, 190),  QColor(128, 128, 129), QColor(201, 200, 200),
        QColor(128, 128, 128), QColor(255, 255, 255), QColor(1, 0, 0),       QColor(0, 0, 2),
        QColor(20, 5, 40),     QColor(0, 0, 0),
    };
    for (const QColor& color : colors) {
        SCOPED_TRACE(Text(color));
        // The square gives back the wheel's present hue, so the colour has to be set before its
        // point is looked up. The point alone holds just saturation and value.
        wheel.SetColor(color);
        EXPECT_TRUE(SameColor(wheel.Color(), color, 1));
        const QPointF at = wheel.PointOf(color);
        // QRectF counts its edges as inside, which matters here: white belongs at the top left
        // corner, pure red at the top right, black on the bottom edge.
        EXPECT_TRUE(wheel.WheelLayout().Square.contains(at));
        const std::optional<QColor> picked = wheel.ColorAt(at);
        ASSERT_TRUE(picked);
        EXPECT_TRUE(SameColor(*picked, color, 1));
    }
}

TEST(TColorWheel, SettingAGreyKeepsTheHueAndBlackAlsoTheSaturationWithoutCallingOnChange) {
    TColorWheel wheel;
    wheel.resize(160, 160);
    int calls = 0;
    wheel.OnChange = [&](const QColor&) { ++calls; };
    // At this corner saturation and value are both 1, so the colour found there shows the hue the
    // wheel remembers, whatever its present colour is.
    const QPointF topRight = wheel.WheelLayout().Square.topRight();

    wheel.SetColor(Hsv(200, 0.6, 0.8));
    wheel.SetColor(QColor(128, 128, 128));
    EXPECT_TRUE(SameColor(wheel.Color(), QColor(128, 128, 128), 0));
    ASSERT_TRUE(wheel.ColorAt(topRight));
    EXPECT_TRUE(SameColor(*wheel.ColorAt(topRight), Hsv(200, 1, 1), 1)) << "the square keeps its hue";

    // Starts again from a known saturation, since the grey just set has none.
    wheel.SetColor(Hsv(200, 0.6, 0.8));
    wheel.SetColor(Qt::black);
    EXPECT_TRUE(SameColor(wheel.Color(), Qt::black, 0));
    // Black looks the same at every hue and saturation, so the RGB check above cannot tell whether
    // they were kept. The HSV parts can.
    EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 200), 0.02);
    EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.6, 1e-4);

    // White follows black without a coloured step in between, so the hue has to last through two
    // colours that have none of their own.
    wheel.SetColor(Qt::white);
    EXPECT_TRUE(SameColor(*wheel.ColorAt(topRight), Hsv(200, 1, 1), 1));

    wheel.SetColor(QColor()); // no colour at all changes nothing
    EXPECT_TRUE(SameColor(wheel.Color(), Qt::white, 0));
    // Covers every SetColor above. Code that copies a colour into the wheel gets no call back from
    // it.
    EXPECT_EQ(calls, 0);
}

TEST(TColorWheel, ADragInTheSquareFollowsThePointerAndStopsAtItsEdges) {
    TColorWheel wheel;
    wheel.resize(200, 200);
    wheel.SetColor(Hsv(30, 0.5, 0.5));
    std::vector<QColor> changes;
    wheel.OnChange = [&](const QColor& c) { changes.push_back(c); };
    const QRectF sq = wheel.WheelLayout().Square;

    const QPointF start = sq.topLeft() + QPointF(0.25 * sq.width(), 0.25 * sq.height());
    Press(wheel, start);
    // The press alone already picks: a quarter across and a quarter down gives saturation 0.25 and
    // value 0.75.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.25, 1e-4);
    EXPECT_NEAR(wheel.Color().valueF(), 0.75, 1e-4);
    EXPECT_EQ(changes.back(), wheel.Color());

    // Each coordinate is limited by itself, so a point straight to the left still sets the value
    // from its height. Each target also differs from the one before it, as the loop expects
    // exactly one call for every move.
    struct Case {
        QPointF at;
        double sat, val;
    } moves[] = {
        {QPointF(sq.left() - 40, sq.center().y()), 0, 0.5},
        {QPointF(sq.right() + 100, sq.top() - 100), 1, 1},
        {QPointF(sq.center().x(), 200 + 30), 0.5, 0}, // below the widget
        {QPointF(-500, 1000), 0, 0},
        {wheel.HuePoint(90), 0.5, 1}, // over the ring, still the square's drag
        {QPointF(sq.left() + 0.75 * sq.width(), sq.top() + 0.5 * sq.height()), 0.75, 0.5},
    };
    for (const Case& m : moves) {
        SCOPED_TRACE(testing::Message() << m.at.x() << ", " << m.at.y());
        const size_t before = changes.size();
        Move(wheel, m.at);
        ASSERT_EQ(changes.size(), before + 1);
        EXPECT_EQ(changes.back(), wheel.Color());
        EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 30), 0.02);
        EXPECT_NEAR(wheel.Color().hsvSaturationF(), m.sat, 1e-4);
        EXPECT_NEAR(wheel.Color().valueF(), m.val, 1e-4);
    }
    Move(wheel, QPointF(sq.right() + 10, sq.center().y()));
    // Saturation 1 and value 0.5. The next move is limited to the same pair, so it must not be
    // reported again.
    const QColor atEdge = wheel.Color();
    const size_t count = changes.size();
    Move(wheel, QPointF(sq.right() + 60, sq.center().y())); // further out along the same edge
    EXPECT_EQ(changes.size(), count) << "a move that changes nothing calls nothing";

    Release(wheel, QPointF(sq.right() + 60, sq.center().y()));
    // Were the drag still alive, the centre would bring the saturation down to 0.5.
    Move(wheel, sq.center(), Qt::NoButton);
    EXPECT_EQ(wheel.Color(), atEdge);
    EXPECT_EQ(changes.size(), count);
}

TEST(TColorWheel, ADragOnTheRingTakesTheAngleAroundTheCentreWhereverThePointerGoes) {
    TColorWheel wheel;
    wheel.resize(200, 200);
    wheel.SetColor(Hsv(300, 0.4, 0.9));
    std::vector<QColor> changes;
    wheel.OnChange = [&](const QColor& c) { changes.push_back(c); };
    const TWheelLayout layout = wheel.WheelLayout();
    const QPointF c = layout.Centre;

    Press(wheel, AtAngle(layout, 30, MidRadius(layout)));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 30), 0.02);

    // Just the direction from the centre counts, not the distance. With y turned upwards, (5, -5)
    // points right and up, 45 degrees, and (300, 300) right and down, 315. Saturation and value
    // must stay as set before the press.
    struct Case {
        QPointF at;
        double hue;
    } moves[] = {
        {c + QPointF(-1000, 0), 180}, {c + QPointF(0, 1000), 270}, // below: counter-clockwise on the screen
        {c + QPointF(5, -5), 45},                                  // inside the square, still the ring's drag
        {c + QPointF(300, 300), 315}, {c + QPointF(0, -3), 90},
    };
    for (const Case& m : moves) {
        SCOPED_TRACE(m.hue);
        const size_t before = changes.size();
        Move(wheel, m.at);
        ASSERT_EQ(changes.size(), before + 1);
        EXPECT_EQ(changes.back(), wheel.Color());
        EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, m.hue), 0.02);
        EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.4, 1e-4);
        EXPECT_NEAR(wheel.Color().valueF(), 0.9, 1e-4);
    }
    // The release falls exactly on the centre, where there is no angle to take. The hue has to
    // stay at the 90 of the last move, and the move to the left after it must not make it 180.
    Release(wheel, c);
    Move(wheel, c + QPointF(-1000, 0), Qt::NoButton);
    EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 90), 0.02);
}

TEST(TColorWheel, APressOffTheWheelOrWithAnotherButtonChangesAndCallsNothing) {
    TColorWheel wheel;
    wheel.resize(200, 200);
    const QColor start = Hsv(100, 0.5, 0.5);
    wheel.SetColor(start);
    int calls = 0;
    wheel.OnChange = [&](const QColor&) { ++calls; };
    const TWheelLayout layout = wheel.WheelLayout();
    // Midway between the square's right side, half a width from the centre, and the ring's inner
    // edge. Measured along the horizontal, where the gap is wide.
    const double gapRadius = (layout.Square.width() / 2 + layout.InnerRadius) / 2;
    struct Case {
        const char* what;
        QPointF at;
        Qt::MouseButton button;
    } cases[] = {
        {"a corner", QPointF(2, 2), Qt::LeftButton},
        {"the gap", layout.Centre + QPointF(gapRadius, 0), Qt::LeftButton},
        {"right on the ring", wheel.HuePoint(200), Qt::RightButton},
        {"middle in the square", layout.Square.center(), Qt::MiddleButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Press(wheel, c.at, c.button);
        // The pointer now crosses the square and the ring with the button still down. What a drag
        // does is settled by its press, so one that began off the wheel must not catch on here.
        Move(wheel, layout.Square.topRight(), c.button);
        Move(wheel, wheel.HuePoint(0), c.button);
        Release(wheel, wheel.HuePoint(0), c.button);
        EXPECT_EQ(wheel.Color(), start);
        EXPECT_EQ(calls, 0);
    }
}

// A drag whose release went elsewhere (a dialog or another window took it) has one way out: the
// next move without the left button ends it, and so does the wheel hiding; a new left press starts a
// drag of its own at once.
TEST(TColorWheel, ADragWhoseReleaseWasLostEndsAtTheNextMoveOrPress) {
    TColorWheel wheel;
    wheel.resize(200, 200);
    wheel.SetColor(Hsv(30, 0.5, 0.5));
    const QRectF sq = wheel.WheelLayout().Square;

    // (Without mouse tracking, Qt brings the wheel moves only while some button is held.)
    Press(wheel, sq.center()); // no release follows
    // Sent while the wheel still believes it is being dragged. The top right corner would give
    // saturation 1, so 0.5 shows that the move was not followed.
    Move(wheel, sq.topRight(), Qt::RightButton);
    EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.5, 1e-4) << "a move without the left button drags nothing";
    // The left button is down again but no press came with it, so there must be no drag to resume.
    Move(wheel, sq.topRight());
    EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.5, 1e-4) << "nor does the move after it";

    Press(wheel, sq.center()); // again no release
    // The older drag belonged to the square. If it were kept, this point would be limited to the
    // square's edge and the hue would not change.
    Press(wheel, wheel.HuePoint(200));
    EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 200), 0.02) << "the new press takes the ring";
    Move(wheel, wheel.HuePoint(250));
    EXPECT_LT(HueDistance(wheel.Color().hsvHueF() * 360, 250), 0.02);

    // Shown first because hiding a widget that is not visible brings no hide event, and the hiding
    // is what must end the drag.
    wheel.show();
    Press(wheel, sq.center());
    wheel.hide();
    // A drag still alive would take the saturation to 0 at this corner.
    Move(wheel, sq.topLeft());
    EXPECT_NEAR(wheel.Color().hsvSaturationF(), 0.5, 1e-4) << "hidden, the wheel is dragged no further";
}

TEST(TColorWheel, RendersTheRingAndTheSquareAtTheDevicePixelRatio) {
    TColorWheel wheel;
    wheel.resize(160, 160);
    wheel.SetColor(Hsv(120, 0.3, 0.8));
    const TWheelLayout layout = wheel.WheelLayout();
    const double outer = layout.OuterRadius;

    const QImage ring = wheel.RenderRing(2);
    EXPECT_EQ(ring.devicePixelRatio(), 2);
    // The image spans the outer circle, 2 * outer wide, at two device pixels per unit: 4 * outer.
    // A radius of 80 gives 320.
    EXPECT_EQ(ring.size(), QSize(int(4 * outer), int(4 * outer)));
    EXPECT_EQ(ring.deviceIndependentSize(), QSizeF(2 * outer, 2 * outer));
    // The image starts at the top left of the circle's bounding box and not of the widget, so
    // widget points are shifted before they are scaled. With radius 80 the wheel's centre lands on
    // device pixel (160, 160).
    const QPointF ringOrigin = layout.Centre - QPointF(outer, outer);
    const auto ringPixel = [&](QPointF at) {
        const QPointF device = (at - ringOrigin) * 2;
        return ring.pixelColor(int(std::floor(device.x())), int(std::floor(device.y())));
    };
    for (const double hue : {0.0, 60.0, 120.0, 180.0, 240.0, 300.0}) {
        SCOPED_TRACE(hue);
        // The wheel is set to saturation 0.3 and value 0.8, yet the ring must be drawn at 1 and 1,
        // independent of both.
        const QColor pixel = ringPixel(wheel.HuePoint(hue));
        EXPECT_EQ(pixel.alpha(), 255);
        EXPECT_TRUE(SameColor(pixel, Hsv(hue, 1, 1), 3)) << "the ring has every hue at full strength";
    }
    EXPECT_EQ(ringPixel(layout.Centre).alpha(), 0);
    // At 45 degrees a point beyond the ring is still within the image; at 0 or 90 degrees it would
    // fall outside. Two units of distance keep clear of blended edge pixels.
    EXPECT_EQ(ringPixel(AtAngle(layout, 45, outer + 2)).alpha(), 0);
    EXPECT_EQ(ringPixel(AtAngle(layout, 45, layout.InnerRadius - 2)).alpha(), 0);

    const QImage square = wheel.RenderSquare(2);
    const int side = int(layout.Square.width());
    EXPECT_EQ(square.devicePixelRatio(), 2);
    EXPECT_EQ(square.size(), QSize(2 * side, 2 * side));
    struct Case {
        // In device pixels, so the last one is 2 * side - 1. Pixel (side, side) is the middle, and
        // (side / 2, side / 2) lies a quarter in from the left and top: saturation 0.25, value
        // 0.75.
        QPoint pixel;
        QColor color;
    } cases[] = {
        {{0, 0}, QColor(255, 255, 255)},      {{2 * side - 1, 0}, QColor(0, 255, 0)},
        {{0, 2 * side - 1}, QColor(0, 0, 0)}, {{2 * side - 1, 2 * side - 1}, QColor(0, 0, 0)},
        {{side, side}, Hsv(120, 0.5, 0.5)},   {{side / 2, side / 2}, Hsv(120, 0.25, 0.75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.x() << ", " << c.pixel.y());
        EXPECT_TRUE(SameColor(square.pixelColor(c.pixel), c.color, 2));
    }
}

TEST(TColorWheel, ShowsAtEachPixelTheColourAPressThereWouldChoose) {
    TColorWheel wheel;
    // At full strength, so that the ring shows what it gives; the same widget again at another hue
    // and size shows that the square follows the hue and the ring the size.
    struct Case {
        // The second case changes just the hue and the third just the size, so an image kept from
        // the case before would show up as a wrong colour.
        QSize size;
        double present;
    } cases[] = {{{170, 160}, 200}, {{170, 160}, 30}, {{120, 140}, 30}};
    for (const auto& [size, present] : cases) {
        wheel.resize(size);
        const TWheelLayout layout = wheel.WheelLayout();
        wheel.SetColor(Hsv(present, 1, 1));
        const QImage shown = wheel.grab().toImage();
        std::vector<QPointF> points;
        // The hues are turned along with the present one, so they keep their distance from its
        // marker: for 200 the nearest is 120, and for 30 it is -50, both 80 degrees away. Negative
        // angles are fine here.
        for (const double hue : {0.0, 60.0, 120.0, 300.0}) // away from the hue's marker
            points.push_back(wheel.HuePoint(hue + present - 200));
        for (const double across : {0.1, 0.4, 0.7}) // away from the marker at the top right
            for (const double down : {0.1, 0.4, 0.7})
                points.push_back(layout.Square.topLeft() +
                                 QPointF(across * layout.Square.width(), down * layout.Square.height()));
        for (const QPointF& at : points) {
            // The pixel that holds the point is read from the picture, and the wheel is asked
            // about that pixel's middle, half a unit further in, since the colour drawn there
            // stands for the whole pixel.
            const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
            SCOPED_TRACE(testing::Message() << "hue " << present << " at " << pixel.x() << ", " << pixel.y());
            const std::optional<QColor> picked = wheel.ColorAt(QPointF(pixel) + QPointF(0.5, 0.5));
            ASSERT_TRUE(picked);
            EXPECT_TRUE(SameColor(shown.pixelColor(pixel), *picked, 2));
        }
    }
}

TEST(TColorSwatches, FindsEachSquareAndNoneInTheGaps) {
    TColorSwatches swatches;
    swatches.resize(swatches.sizeHint());
    EXPECT_GE(swatches.width(), 12 * 16 + 11 * 2) << "room for a row of twelve";
    EXPECT_GE(swatches.height(), 16);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // A slot repeats every 18 pixels: a 16 pixel square and a gap of 2. Offsets 0 and 15 are
        // the square's first and last pixels, 16 and 17 the gap.
        const int left = i * 18;
        EXPECT_EQ(swatches.IndexAt(QPoint(left + 8, 8)), i);
        EXPECT_EQ(swatches.IndexAt(QPoint(left, 0)), i);
        EXPECT_EQ(swatches.IndexAt(QPoint(left + 15, 15)), i);
        EXPECT_EQ(swatches.IndexAt(QPoint(left + 16, 8)), -1);
        EXPECT_EQ(swatches.IndexAt(QPoint(left + 17, 8)), -1);
        EXPECT_EQ(swatches.IndexAt(QPoint(left + 8, 16)), -1);
    }
    // C++ division rounds towards zero, so -1 / 18 and -17 / 18 are both 0. Points left of the row
    // must not be taken for slot 0 that way.
    EXPECT_EQ(swatches.IndexAt(QPoint(-1, 8)), -1);
    EXPECT_EQ(swatches.IndexAt(QPoint(-17, 8)), -1);
    EXPECT_EQ(swatches.IndexAt(QPoint(12 * 18 + 8, 8)), -1) << "no thirteenth slot";

    // (30 - 16) / 2 = 7, so the squares cover rows 7 to 22. Across, the row still starts at the
    // left edge, however wide the widget is.
    swatches.resize(300, 30); // a taller row keeps its squares in the middle
    EXPECT_EQ(swatches.IndexAt(QPoint(8, 6)), -1);
    EXPECT_EQ(swatches.IndexAt(QPoint(8, 7)), 0);
    EXPECT_EQ(swatches.IndexAt(QPoint(8, 22)), 0);
    EXPECT_EQ(swatches.IndexAt(QPoint(8, 23)), -1);
}

TEST(TColorSwatches, AClickPicksItsColourAndAnEmptySlotNothing) {
    TColorSwatches swatches;
    swatches.resize(swatches.sizeHint());
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    // An invalid colour keeps its place in the list, so blue stays in slot 3 and is not moved up.
    swatches.SetColors({red, green, QColor(), blue});
    EXPECT_EQ(swatches.Colors(), (std::vector<QColor>{red, green, QColor(), blue}));
    std::vector<QColor> picks;
    swatches.OnPick = [&](const QColor& c) { picks.push_back(c); };
    const auto centre = [](int i) { return QPointF(i * 18 + 8, 8); };
    // A pick takes a left press and a release on the same slot, and that slot must hold a colour.
    // Pressing red and letting go over green picks neither.
    struct Case {
        int pressOn, releaseOn;
        Qt::MouseButton button;
        std::optional<QColor> picked;
    } cases[] = {
        {0, 0, Qt::LeftButton, red},           {3, 3, Qt::LeftButton, blue},
        {1, 1, Qt::LeftButton, green},         {2, 2, Qt::LeftButton, std::nullopt}, // no colour
        {7, 7, Qt::LeftButton, std::nullopt},                                        // past the list
        {0, 0, Qt::RightButton, std::nullopt}, {0, 1, Qt::LeftButton, std::nullopt}, // let go elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressOn << " to " << c.releaseOn << ", button " << c.button);
        picks.clear();
        Press(swatches, centre(c.pressOn), c.button);
        Release(swatches, centre(c.releaseOn), c.button);
        if (c.picked) {
            ASSERT_EQ(picks.size(), 1u);
            EXPECT_EQ(picks[0], *c.picked);
        } else {
            EXPECT_TRUE(picks.empty());
        }
    }

    // A handler that rewrites the list, as one that puts the picked colour first does, still has
    // the colour picked.
    swatches.SetColors(std::vector<QColor>(12, blue));
    picks.clear();
    swatches.OnPick = [&](const QColor& c) {
        // The list is replaced before the argument is read. If the widget passed a reference into
        // its own list, the colour read on the next line would be gone or overwritten.
        swatches.SetColors(std::vector<QColor>(12, QColor(9, 9, 9)));
        picks.push_back(c);
    };
    Press(swatches, centre(3));
    Release(swatches, centre(3));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], blue);

    std::vector<QColor> many;
    // Each grey differs, so the check shows that the first twelve are kept, (0, 0, 0) to (11, 11,
    // 11), and the last three dropped.
    for (int i = 0; i < 15; ++i)
        many.push_back(QColor(i, i, i));
    swatches.SetColors(many);
    EXPECT_EQ(swatches.Colors(), std::vector<QColor>(many.begin(), many.begin() + 12));
}

TEST(TColorSwatches, DrawsEachColourInADarkBorderAndShowsItsCodeAsTip) {
    QWidget window;
    TColorSwatches swatches(&window);
    swatches.resize(swatches.sizeHint());
    swatches.SetColors({QColor(0xAB, 0x12, 0xCD), QColor(255, 255, 255)});
    window.resize(swatches.sizeHint() + QSize(0, 10));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage shown = swatches.grab().toImage();
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(0xAB, 0x12, 0xCD));
    EXPECT_EQ(shown.pixelColor(18 + 8, 8), QColor(255, 255, 255));
    // Three points on the white swatch in slot 1, which starts at x 18: its top left corner, its
    // right edge at offset 15 and its bottom edge at row 15.
    for (const QPoint border : {QPoint(18, 0), QPoint(18 + 15, 8), QPoint(18 + 8, 15)})
        EXPECT_LT(shown.pixelColor(border).lightness(), 100) << "a white swatch keeps its edge";

    for (const auto& [index, code] : {std::pair{0, "#AB12CD"}, std::pair{1, "#FFFFFF"}}) {
        const QPoint at(index * 18 + 8, 8);
        // Stands in for resting the pointer on a swatch, so the test need not wait for the tip's
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, swatches.mapToGlobal(at));
        QApplication::sendEvent(&swatches, &help);
        EXPECT_EQ(QToolTip::text(), code);
    }
    // The tip belongs to the application and not to this window, so it is taken down before other
    // tests run.
    QToolTip::hideText();
}
