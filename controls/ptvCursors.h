// The program's table of screen cursors by id, as windows ask for them (crAdjust, crBucket, ...).
// Cursors need the QApplication: register them after it is made. User-interface thread only.
#pragma once

#include <QCursor>

namespace ptv {

void RegisterCursor(int id, const QCursor& cursor);
bool CursorRegistered(int id);
// The cursor registered under id; the arrow for an id nobody registered.
QCursor ScreenCursor(int id);

} // namespace ptv
