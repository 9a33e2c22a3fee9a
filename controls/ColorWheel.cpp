#include "ColorWheel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ptv {

namespace {

constexpr double RingShare = 0.16;   // the ring's width as a share of the wheel's radius
constexpr double MinRingWidth = 6;   // so that a small wheel still has a ring to hit
constexpr double SquareGap = 3;      // between the square's corners and the ring
constexpr double MarkerRadius = 4.5; // the circle marking saturation and value

TWheelLayout LayoutFor(QSize size) {
    TWheelLayout layout;
    // A whole-pixel centre keeps the square's edges on whole pixels, so its image is drawn
    // unscaled; the circle is then at most half a pixel off the middle.
    layout.Centre = QPointF(size.width() / 2, size.height() / 2);
    layout.OuterRadius = std::max(0, std::min(size.width(), size.height()) / 2);
    const double ringWidth =
        std::min(layout.OuterRadius, std::max(MinRingWidth, std::nearbyint(layout.OuterRadius * RingShare)));
    layout.InnerRadius = layout.OuterRadius - ringWidth;
    const double half = std::max(0.0, std::floor((layout.InnerRadius - SquareGap) / std::numbers::sqrt2));
    layout.Square = QRectF(layout.Centre.x() - half, layout.Centre.y() - half, 2 * half, 2 * half);
    return layout;
}

double NormalHue(double hue) {
    hue = std::fmod(hue, 360.0);
    if (hue < 0)
        hue += 360;
    return hue >= 360 ? 0 : hue; // a tiny negative remainder plus 360 rounds to 360
}

// The hue at a point seen from the centre: 0 to the right, growing counter-clockwise on the screen,
// whose y axis points down. None at the centre itself, which has every hue.
std::optional<double> HueFrom(QPointF centre, QPointF at) {
    const double dx = at.x() - centre.x();
    const double dy = centre.y() - at.y();
    if (dx == 0 && dy == 0)
        return std::nullopt;
    return NormalHue(std::atan2(dy, dx) * 180 / std::numbers::pi);
}

QColor HsvColor(double hue, double sat, double val) {
    // Qt rounds the hue to hundredths of a degree; a hue that comes within that of 360 is 0.
    float h = float(hue / 360);
    if (h >= 1.0f)
        h = 0;
    return QColor::fromHsvF(h, float(sat), float(val));
}

QPointF SquarePoint(const QRectF& square, double sat, double val) {
    return QPointF(square.left() + sat * square.width(), square.bottom() - val * square.height());
}

int Level(double x) {
    return int(std::lrint(std::clamp(x, 0.0, 1.0) * 255));
}

} // namespace

TColorWheel::TColorWheel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QColor TColorWheel::Color() const {
    return HsvColor(FHsv.Hue, FHsv.Sat, FHsv.Val);
}

void TColorWheel::SetColor(const QColor& color) {
    if (!color.isValid())
        return;
    const QColor hsv = color.toHsv();
    const double val = hsv.valueF();
    if (val > 0) {
        const double hue = hsv.hsvHueF();
        // QColor keeps the hue in hundredths of a degree: take it back exactly.
        if (hue >= 0)
            FHsv.Hue = NormalHue(std::nearbyint(hue * 36000) / 100);
        FHsv.Sat = hsv.hsvSaturationF();
    }
    FHsv.Val = val;
    update();
}

TWheelLayout TColorWheel::WheelLayout() const {
    return LayoutFor(size());
}

QPointF TColorWheel::PointOf(const QColor& color) const {
    const QColor hsv = color.toHsv();
    return SquarePoint(WheelLayout().Square, hsv.hsvSaturationF(), hsv.valueF());
}

QPointF TColorWheel::HuePoint(double hue) const {
    const TWheelLayout layout = WheelLayout();
    const double radius = (layout.InnerRadius + layout.OuterRadius) / 2;
    const double angle = hue * std::numbers::pi / 180;
    return layout.Centre + QPointF(radius * std::cos(angle), -radius * std::sin(angle));
}

std::optional<QColor> TColorWheel::ColorAt(QPointF at) const {
    const TWheelLayout layout = WheelLayout();
    const TZone zone = ZoneAt(layout, at);
    if (zone == TZone::None)
        return std::nullopt;
    const THsv hsv = PickAt(layout, zone, at);
    return HsvColor(hsv.Hue, hsv.Sat, hsv.Val);
}

TColorWheel::TZone TColorWheel::ZoneAt(const TWheelLayout& layout, QPointF at) const {
    if (layout.OuterRadius <= 0)
        return TZone::None;
    const QPointF d = at - layout.Centre;
    const double distance = std::hypot(d.x(), d.y());
    if (distance >= layout.InnerRadius && distance <= layout.OuterRadius)
        return TZone::Ring;
    if (layout.Square.width() > 0 && layout.Square.contains(at))
        return TZone::Square;
    return TZone::None;
}

TColorWheel::THsv TColorWheel::PickAt(const TWheelLayout& layout, TZone zone, QPointF at) const {
    THsv hsv = FHsv;
    if (zone == TZone::Ring) {
        if (const std::optional<double> hue = HueFrom(layout.Centre, at))
            hsv.Hue = *hue;
    } else if (zone == TZone::Square && layout.Square.width() > 0) {
        // A drag that leaves the square stays on its nearest edge.
        const QRectF& square = layout.Square;
        hsv.Sat = std::clamp((at.x() - square.left()) / square.width(), 0.0, 1.0);
        hsv.Val = std::clamp((square.bottom() - at.y()) / square.height(), 0.0, 1.0);
    }
    return hsv;
}

void TColorWheel::Pick(QPointF at) {
    const THsv hsv = PickAt(WheelLayout(), FDragging, at);
    if (hsv.Hue == FHsv.Hue && hsv.Sat == FHsv.Sat && hsv.Val == FHsv.Val)
        return;
    FHsv = hsv;
    update();
    if (OnChange)
        OnChange(Color());
}

QImage TColorWheel::RenderRing(qreal dpr) const {
    const TWheelLayout layout = WheelLayout();
    const double outer = layout.OuterRadius;
    const double inner = layout.InnerRadius;
    const int side = int(std::ceil(2 * outer * dpr));
    if (side <= 0)
        return QImage();
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    const QPointF origin = layout.Centre - QPointF(outer, outer);
    for (int y = 0; y < side; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const QPointF at = origin + QPointF(x + 0.5, y + 0.5) / dpr;
            const QPointF d = at - layout.Centre;
            const double distance = std::hypot(d.x(), d.y());
            // The share of the device pixel inside the ring, for smooth edges.
            const double cover = std::clamp(
                std::min((outer - distance) * dpr + 0.5, (distance - inner) * dpr + 0.5), 0.0, 1.0);
            if (cover <= 0) {
                row[x] = 0;
                continue;
            }
            const QRgb rgb = HsvColor(HueFrom(layout.Centre, at).value_or(0), 1, 1).rgb();
            row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), Level(cover)));
        }
    }
    return image;
}

QImage TColorWheel::RenderSquare(qreal dpr) const {
    const QRectF square = WheelLayout().Square;
    const int side = int(std::ceil(square.width() * dpr));
    if (side <= 0)
        return QImage();
    QImage image(side, side, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    // Each channel is v * (1 - s + s * c), c being the channel of the pure hue; what depends on the
    // column is worked out once.
    const QColor pure = HsvColor(FHsv.Hue, 1, 1);
    const double pureChannel[3] = {pure.redF(), pure.greenF(), pure.blueF()};
    std::vector<double> columns(size_t(side) * 3);
    for (int x = 0; x < side; ++x) {
        const double sat = std::clamp((x + 0.5) / (square.width() * dpr), 0.0, 1.0);
        for (int c = 0; c < 3; ++c)
            columns[size_t(x) * 3 + c] = 1 - sat + sat * pureChannel[c];
    }
    for (int y = 0; y < side; ++y) {
        const double val = std::clamp(1 - (y + 0.5) / (square.height() * dpr), 0.0, 1.0);
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double* c = &columns[size_t(x) * 3];
            row[x] = qRgb(Level(val * c[0]), Level(val * c[1]), Level(val * c[2]));
        }
    }
    return image;
}

QSize TColorWheel::sizeHint() const {
    return QSize(160, 160);
}

QSize TColorWheel::minimumSizeHint() const {
    return QSize(64, 64);
}

void TColorWheel::paintEvent(QPaintEvent*) {
    const TWheelLayout layout = WheelLayout();
    if (layout.OuterRadius <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    if (FRingSize != size() || FRingDpr != dpr) {
        FRingImage = RenderRing(dpr);
        FRingSize = size();
        FRingDpr = dpr;
    }
    if (FSquareSize != size() || FSquareDpr != dpr || FSquareHue != FHsv.Hue) {
        FSquareImage = RenderSquare(dpr);
        FSquareSize = size();
        FSquareDpr = dpr;
        FSquareHue = FHsv.Hue;
    }

    QPainter painter(this);
    const double outer = layout.OuterRadius;
    painter.drawImage(layout.Centre - QPointF(outer, outer), FRingImage);
    if (!FSquareImage.isNull())
        painter.drawImage(layout.Square.topLeft(), FSquareImage);

    // The markers: a thin black line or circle with white rims shows on any colour.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const double angle = FHsv.Hue * std::numbers::pi / 180;
    const QPointF direction(std::cos(angle), -std::sin(angle));
    const QPointF hueFrom = layout.Centre + direction * layout.InnerRadius;
    const QPointF hueTo = layout.Centre + direction * layout.OuterRadius;
    const QPointF svAt = SquarePoint(layout.Square, FHsv.Sat, FHsv.Val);
    for (const QPen& pen :
         {QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap), QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap)}) {
        painter.setPen(pen);
        painter.drawLine(hueFrom, hueTo);
        if (!layout.Square.isEmpty())
            painter.drawEllipse(svAt, MarkerRadius, MarkerRadius);
    }
}

// A left press starts a drag afresh, also when the release of the last one went elsewhere (a
// dialog, another window took it).
void TColorWheel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    FDragging = ZoneAt(WheelLayout(), at);
    // Qt keeps the mouse on this widget while the button is down, so the drag goes on outside it.
    if (FDragging != TZone::None)
        Pick(at);
}

// A move without the left button: the drag's release was lost, and the drag ends here.
void TColorWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        FDragging = TZone::None;
    if (FDragging != TZone::None)
        Pick(event->position());
}

void TColorWheel::hideEvent(QHideEvent* event) {
    FDragging = TZone::None; // a hidden wheel is dragged no further
    QWidget::hideEvent(event);
}

void TColorWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        FDragging = TZone::None;
}

} // namespace ptv
