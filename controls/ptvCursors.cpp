/*
 * Keeps cursors in one map by id, which registering fills and ScreenCursor reads without adding
 * entries.
 */
#include "ptvCursors.h"

#include <QPainter>
#include <QPixmap>

#include <map>

namespace ptv {

namespace {
std::map<int, QCursor>& Table() {
    static std::map<int, QCursor> table;
    return table;
}
} // namespace

void RegisterCursor(int id, const QCursor& cursor) {
    // A later registration under the same id replaces the earlier one.
    Table()[id] = cursor;
}

bool CursorRegistered(int id) {
    return Table().count(id) != 0;
}

QCursor ScreenCursor(int id) {
    const auto found = Table().find(id);
    return found == Table().end() ? QCursor(Qt::ArrowCursor) : found->second;
}

void RegisterDrawnCursor(int id, QPoint hotSpot, const std::function<void(QPainter&)>& draw) {
    // An id already taken keeps its cursor, and draw is not called.
    if (CursorRegistered(id))
        return;
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting must end before the pixmap is handed on.
    painter.end();
    RegisterCursor(id, QCursor(image, hotSpot.x(), hotSpot.y()));
}

} // namespace ptv
