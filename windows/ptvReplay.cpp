/*
 * Turns canvas points into synthetic mouse events and keeps the event loop turning until the brush
 * queue is empty. ReplayStroke maps each point to the view and passes it through SendLeftButton to
 * the document's mouse handlers. Rest and DrainDabs wait by pumping events instead of sleeping,
 * since the worker's dabs are painted through calls served on this thread.
 */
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

void Rest(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

void SendLeftButton(TfrmDoc& doc, QEvent::Type type, QPointF at) {
    // A move names no button of its own but reports the left one as held; a release reports none
    // held any more.
    QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        doc.pbMouseDown(&event);
    else if (type == QEvent::MouseMove)
        doc.pbMouseMove(&event);
    else
        doc.pbMouseUp(&event);
}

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
    const auto send = [&](QEvent::Type type, QPoint point) {
        SendLeftButton(doc, type, QPointF(doc.ImageToScreenX(point.x()), doc.ImageToScreenY(point.y())));
    };
    send(QEvent::MouseButtonPress, canvasPoints.front());
    // The pressed point gets a move too, so one point gives press, move and release.
    for (const QPoint& point : canvasPoints) {
        send(QEvent::MouseMove, point);
        if (restMs > 0)
            Rest(restMs);
    }
    send(QEvent::MouseButtonRelease, canvasPoints.back());
    return DrainDabs(doc, timeoutMs);
}

// The step must be positive for the loop to end. From 0 to 100 at y 50, amplitude 10 and step 25
// give y 50, 60, 50, 40, 50; with step 30 the last x is 90.
std::vector<QPoint> WavePath(int x0, int x1, int y, int amplitude, int step) {
    std::vector<QPoint> path;
    for (int x = x0; x <= x1; x += step) {
        const double phase = double(x - x0) / std::max(1, x1 - x0) * 2 * std::numbers::pi;
        path.emplace_back(x, y + int(std::lround(amplitude * std::sin(phase))));
    }
    return path;
}

} // namespace ptv
