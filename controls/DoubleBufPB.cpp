/*
 * Hands a widget's paint, mouse, wheel, pen, leave and resize events to handlers that the owner
 * may leave unset. Press, double-click and release share FPressed, from which the release tells
 * whether a click took place. Wheel and pen events without a handler are given back to Qt.
 */
#include "DoubleBufPB.h"

#include <QMouseEvent>
#include <QPainter>

namespace ptv {

TDoubleBufPB::TDoubleBufPB(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);      // moves without a button pressed reach OnMouseMove too
    setFocusPolicy(Qt::NoFocus); // no tab stop; a click gives the focus
}

void TDoubleBufPB::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FillBackground) {
        const QWidget* parent = parentWidget();
        painter.fillRect(rect(), (parent ? parent->palette() : palette()).color(QPalette::Window));
    }
    if (OnPaint)
        OnPaint(painter);
}

void TDoubleBufPB::mousePressEvent(QMouseEvent* event) {
    FPressed = true;
    if (OnMouseDown)
        OnMouseDown(event);
}

void TDoubleBufPB::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event);
}

void TDoubleBufPB::mouseReleaseEvent(QMouseEvent* event) {
    // With two buttons held, the first release inside the widget makes the click and clears the
    // flag, so the second makes none.
    const bool click = FPressed && rect().contains(event->position().toPoint());
    FPressed = false;
    if (OnMouseUp)
        OnMouseUp(event);
    if (click) {
        if (OnClick)
            OnClick();
        setFocus(Qt::MouseFocusReason);
    }
}

void TDoubleBufPB::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this in place of the second press, so the flag is set here too: a double click
    // gives OnClick twice and OnDblClick once.
    FPressed = true;
    if (OnDblClick)
        OnDblClick();
    if (OnMouseDown)
        OnMouseDown(event);
}

void TDoubleBufPB::wheelEvent(QWheelEvent* event) {
    if (OnMouseWheel)
        OnMouseWheel(event);
    else
        QWidget::wheelEvent(event);
}

void TDoubleBufPB::tabletEvent(QTabletEvent* event) {
    if (OnTablet)
        OnTablet(event);
    else
        event->ignore();
}

void TDoubleBufPB::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave();
}

void TDoubleBufPB::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize();
}

} // namespace ptv
