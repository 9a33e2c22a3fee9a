// Text of the files layer for messages: a file name or a reason in the locale's encoding, as the
// program's exceptions carry their messages.
#pragma once

#include <QString>

#include <string>

namespace ptv {

inline std::string LocalText(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

} // namespace ptv
