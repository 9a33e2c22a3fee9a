/*
 * Lays out, paints and hit-tests a row of colour squares and reports clicks on them. SlotRect
 * alone fixes where a square is; painting, tooltips and IndexAt all go through it, so what is
 * drawn and what reacts agree. A click spans two events: the press stores its slot in FPressed,
 * and the release compares that with the slot now under the pointer before calling OnPick.
 */
#include "ColorSwatches.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace ptv {

namespace {
const QColor BorderColor(64, 64, 64); // dark enough to set a light colour off the window
} // namespace

TColorSwatches::TColorSwatches(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void TColorSwatches::SetSlotCount(int count) {
    FSlotCount = std::max(0, count);
    // The list may be shorter than the slot count, so growing the row adds empty slots; HasColor
    // guards the difference.
    if (FColors.size() > size_t(FSlotCount))
        FColors.resize(size_t(FSlotCount));
    // A press made on the old row must not pick from the new one.
    FPressed = -1;
    updateGeometry();
    update();
}

void TColorSwatches::SetColors(const std::vector<QColor>& colors) {
    FColors.assign(colors.begin(), colors.begin() + std::min(colors.size(), size_t(FSlotCount)));
    update();
}

int TColorSwatches::IndexAt(QPoint at) const {
    const int step = SwatchSize + SwatchGap;
    // Without this, x = -36 would give index -2, whose computed rectangle does contain the point.
    if (at.x() < 0)
        return -1;
    const int index = at.x() / step;
    // The division counts the gap with the square before it: x = 35 gives 35 / 18 = 1, but slot 1
    // covers 18 to 33, so the result is -1.
    return index < FSlotCount && SlotRect(index).contains(at) ? index : -1;
}

QRect TColorSwatches::SlotRect(int index) const {
    // The row starts at the left and sits in the middle of a taller widget.
    const int top = std::max(0, (height() - SwatchSize) / 2);
    return QRect(index * (SwatchSize + SwatchGap), top, SwatchSize, SwatchSize);
}

// Accepts the -1 of IndexAt and slots past the end of the list, so callers need no range check
// before indexing FColors.
bool TColorSwatches::HasColor(int index) const {
    return index >= 0 && size_t(index) < FColors.size() && FColors[size_t(index)].isValid();
}

QSize TColorSwatches::sizeHint() const {
    return QSize(RowWidth(FSlotCount), SwatchSize);
}

QSize TColorSwatches::minimumSizeHint() const {
    return sizeHint();
}

bool TColorSwatches::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = IndexAt(help->pos());
    if (HasColor(index))
        QToolTip::showText(help->globalPos(), FColors[size_t(index)].name(QColor::HexRgb).toUpper(), this,
                           SlotRect(index));
    else
        QToolTip::hideText();
    return true;
}

void TColorSwatches::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int index = 0; index < FSlotCount; ++index) {
        const QRect slot = SlotRect(index);
        if (HasColor(index)) {
            painter.fillRect(slot.adjusted(1, 1, -1, -1), FColors[size_t(index)]);
            painter.setPen(BorderColor);
        } else {
            painter.setPen(palette().color(QPalette::Mid));
        }
        // A one-pixel pen without antialiasing covers the rectangle's right and bottom edges too.
        painter.drawRect(slot.adjusted(0, 0, -1, -1));
    }
}

void TColorSwatches::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    FPressed = IndexAt(event->position().toPoint());
}

void TColorSwatches::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = FPressed;
    // Cleared before any exit below, so each press serves one release at most.
    FPressed = -1;
    if (pressed < 0 || pressed != IndexAt(event->position().toPoint()) || !HasColor(pressed) || !OnPick)
        return;
    // A copy: the handler may well put the picked colour first and so rewrite the list.
    const QColor picked = FColors[size_t(pressed)];
    OnPick(picked);
}

} // namespace ptv
