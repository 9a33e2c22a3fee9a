#include "AdjustLabel.h"

#include "ptvCursors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ptv {

void RegisterAdjustCursor() {
    // A black double arrow with a white rim; the hot spot is the middle of the shaft.
    RegisterDrawnCursor(crAdjust, QPoint(16, 16), [](QPainter& painter) {
        QPainterPath arrow;
        arrow.moveTo(3, 16);
        arrow.lineTo(10, 9);
        arrow.lineTo(10, 14);
        arrow.lineTo(22, 14);
        arrow.lineTo(22, 9);
        arrow.lineTo(29, 16);
        arrow.lineTo(22, 23);
        arrow.lineTo(22, 18);
        arrow.lineTo(10, 18);
        arrow.lineTo(10, 23);
        arrow.closeSubpath();
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::black);
        painter.drawPath(arrow);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(16, 6, 16, 26); // the stop in the middle: "drag sideways"
    });
}

TAdjustLabel::TAdjustLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    RegisterAdjustCursor();
    setCursor(ScreenCursor(crAdjust));
}

void TAdjustLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Qt keeps the mouse on this label while the button is down, so the drag goes on
        // outside it.
        FDragging = true;
        FDragX = event->position().toPoint().x();
    }
}

void TAdjustLabel::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    if (!FDragging || !FAttachedEdit)
        return;
    const int x = event->position().toPoint().x();
    if (FAttachedEdit->isEnabled())
        FAttachedEdit->SetValue(FAttachedEdit->GetValue() + (x - FDragX) * FIncrement);
    FDragX = x; // also while the field is disabled, so enabling it causes no jump
}

void TAdjustLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    FDragging = false;
}

} // namespace ptv
