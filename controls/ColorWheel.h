// TColorWheel: a colour chooser drawn by the program. A ring of hues surrounds a square of the
// present hue, saturation growing to the right and value upwards; the painter presses on the ring
// to take a hue or in the square to take saturation and value, and drags on from there. Hue 0 is
// at the right of the ring and the hues go round counter-clockwise.
//
// The colour is kept as HSV doubles, not as a QColor, so that a grey or black on the way keeps
// the hue (and at black the saturation) that the painter was working in.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace ptv {

// Where the ring and the square lie in a widget of a given size, in widget coordinates: the largest
// circle centred in the widget, a ring along its edge and, inside the ring with a small gap, the
// square. The square's edges lie on whole pixels.
struct TWheelLayout {
    QPointF Centre;
    double OuterRadius = 0;
    double InnerRadius = 0;
    QRectF Square;
};

class TColorWheel : public QWidget {
public:
    explicit TColorWheel(QWidget* parent = nullptr);

    QColor Color() const;
    // A grey keeps the present hue and black also the present saturation; an invalid colour is
    // ignored. Does not call OnChange.
    void SetColor(const QColor& color);

    // Called with the new colour whenever the painter changes it with the pointer.
    std::function<void(const QColor&)> OnChange;

    TWheelLayout WheelLayout() const;
    // The point of the square that stands for the colour's saturation and value.
    QPointF PointOf(const QColor& color) const;
    // The point halfway across the ring at a hue in degrees.
    QPointF HuePoint(double hue) const;
    // What a press at a point would choose: on the ring its hue with the present saturation and
    // value, in the square its saturation and value with the present hue; nothing elsewhere.
    std::optional<QColor> ColorAt(QPointF at) const;

    // What the widget shows of the ring (over the layout's bounding square of the circle,
    // transparent outside the ring) and of the square, rendered at a device pixel ratio.
    QImage RenderRing(qreal dpr) const;
    QImage RenderSquare(qreal dpr) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class TZone { None, Ring, Square };
    struct THsv {
        double Hue = 0; // degrees in [0, 360)
        double Sat = 0; // 0..1
        double Val = 0; // 0..1
    };

    TZone ZoneAt(const TWheelLayout& layout, QPointF at) const;
    // The present colour with the zone's share of it taken from the point.
    THsv PickAt(const TWheelLayout& layout, TZone zone, QPointF at) const;
    void Pick(QPointF at);

    THsv FHsv{0, 1, 1};
    TZone FDragging = TZone::None; // the zone a left-button press grabbed, until its release

    // The rendered ring and square, rebuilt when what they show has changed.
    QImage FRingImage;
    QSize FRingSize;
    qreal FRingDpr = 0;
    QImage FSquareImage;
    QSize FSquareSize;
    qreal FSquareDpr = 0;
    double FSquareHue = -1;
};

} // namespace ptv
