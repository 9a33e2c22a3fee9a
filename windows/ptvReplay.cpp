#include "ptvReplay.h"

#include "uDoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ptv {

namespace {

void Send(TfrmDoc& doc, QEvent::Type type, QPoint canvasPoint, Qt::MouseButton button,
          Qt::MouseButtons held) {
    const QPointF at(doc.ImageToScreenX(canvasPoint.x()), doc.ImageToScreenY(canvasPoint.y()));
    QMouseEvent event(type, at, at, button, held, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        doc.pbMouseDown(&event);
    else if (type == QEvent::MouseMove)
        doc.pbMouseMove(&event);
    else
        doc.pbMouseUp(&event);
}

void Rest(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

bool DrainDabs(TfrmDoc& doc, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (doc.FBrushThread->QueueCount() > 0 && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    return doc.FBrushThread->QueueCount() == 0;
}

bool ReplayStroke(TfrmDoc& doc, const std::vector<QPoint>& canvasPoints, int restMs, int timeoutMs) {
    if (canvasPoints.empty())
        return true;
    Send(doc, QEvent::MouseButtonPress, canvasPoints.front(), Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& point : canvasPoints) {
        Send(doc, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
        if (restMs > 0)
            Rest(restMs);
    }
    Send(doc, QEvent::MouseButtonRelease, canvasPoints.back(), Qt::LeftButton, Qt::NoButton);
    return DrainDabs(doc, timeoutMs);
}

std::vector<QPoint> WavePath(int x0, int x1, int y, int amplitude, int step) {
    std::vector<QPoint> path;
    for (int x = x0; x <= x1; x += step) {
        const double phase = double(x - x0) / std::max(1, x1 - x0) * 2 * std::numbers::pi;
        path.emplace_back(x, y + int(std::lround(amplitude * std::sin(phase))));
    }
    return path;
}

} // namespace ptv
