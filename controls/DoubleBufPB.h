// TDoubleBufPB: a flicker-free drawing surface whose content its owner draws. Qt paints widgets
// off-screen and shows the result at once, so the double buffering is the toolkit's; the area is
// cleared to the parent's background before OnPaint runs. A click gives it the keyboard focus.
#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace ptv {

class TDoubleBufPB : public QWidget {
public:
    explicit TDoubleBufPB(QWidget* parent = nullptr);

    std::function<void(QPainter&)> OnPaint;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseMove;
    std::function<void(QMouseEvent*)> OnMouseUp;
    std::function<void(QWheelEvent*)> OnMouseWheel;
    // A pen's events; without a handler they come as mouse events.
    std::function<void(QTabletEvent*)> OnTablet;
    std::function<void()> OnMouseLeave;
    std::function<void()> OnResize;

    // Off for an owner whose OnPaint covers every pixel itself: no clearing first.
    bool FillBackground = true;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool FPressed = false; // a button went down here and has not come up yet
};

} // namespace ptv
