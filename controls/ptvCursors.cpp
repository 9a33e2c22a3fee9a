#include "ptvCursors.h"

#include <map>

namespace ptv {

namespace {
std::map<int, QCursor>& Table() {
    static std::map<int, QCursor> table;
    return table;
}
} // namespace

void RegisterCursor(int id, const QCursor& cursor) {
    Table()[id] = cursor;
}

bool CursorRegistered(int id) {
    return Table().count(id) != 0;
}

QCursor ScreenCursor(int id) {
    const auto found = Table().find(id);
    return found == Table().end() ? QCursor(Qt::ArrowCursor) : found->second;
}

} // namespace ptv
