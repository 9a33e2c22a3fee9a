// Built only by the layer test, which expects this file NOT to compile: the engine layer has no
// Qt on its include path.
#include "ptvShared.h"
#include <QtCore/QString>

QString Probe() {
    return QString::number(ptv::PixelLuma(nullptr));
}
