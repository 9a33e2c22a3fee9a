// The program's table of screen cursors by id, as windows ask for them (crAdjust, crBucket, ...).
// Cursors need the QApplication: register them after it is made. User-interface thread only.
#pragma once

#include <QCursor>
#include <QPoint>

#include <functional>

class QPainter;

namespace ptv {

void RegisterCursor(int id, const QCursor& cursor);
bool CursorRegistered(int id);
// The cursor registered under id; the arrow for an id nobody registered.
QCursor ScreenCursor(int id);
// Registers, once, a cursor drawn by the program: draw paints it on a transparent 32 x 32 image
// with antialiasing on.
void RegisterDrawnCursor(int id, QPoint hotSpot, const std::function<void(QPainter&)>& draw);

} // namespace ptv
