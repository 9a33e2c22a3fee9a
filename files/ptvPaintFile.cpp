#include "ptvPaintFile.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

namespace ptv {

namespace {

std::string Text(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

} // namespace

void ReadPaint(const std::uint8_t* data, std::size_t size, TPaintColors& paint) {
    if (size < PaintFileSize)
        throw Exception("Stream read error");
    for (std::size_t slot = 0; slot < paint.size(); ++slot) {
        const std::uint8_t* bytes = data + 4 * slot;
        paint[slot] =
            TColor(bytes[0]) | TColor(bytes[1]) << 8 | TColor(bytes[2]) << 16 | TColor(bytes[3]) << 24;
    }
}

std::array<std::uint8_t, PaintFileSize> WritePaint(const TPaintColors& paint) {
    std::array<std::uint8_t, PaintFileSize> bytes;
    for (std::size_t slot = 0; slot < paint.size(); ++slot)
        for (std::size_t i = 0; i < 4; ++i)
            bytes[4 * slot + i] = std::uint8_t(paint[slot] >> (8 * i));
    return bytes;
}

void LoadPaintFile(const QString& fileName, TPaintColors& paint) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            Format("Cannot open file \"%s\". %s", Text(fileName).c_str(), Text(file.errorString()).c_str()));
    // Only the first 256 bytes are ever read, whatever the file's size; a read that falls short
    // (the file ends, or the device fails) leaves the rest of the buffer unused.
    std::array<std::uint8_t, PaintFileSize> bytes;
    std::size_t got = 0;
    while (got < bytes.size()) {
        const qint64 read =
            file.read(reinterpret_cast<char*>(bytes.data() + got), qint64(bytes.size() - got));
        if (read <= 0)
            break;
        got += std::size_t(read);
    }
    ReadPaint(bytes.data(), got, paint);
}

void SavePaintFile(const QString& fileName, const TPaintColors& paint) {
    // QSaveFile writes beside the target and renames over it on commit; on any failure the
    // temporary file is dropped. The explicit flush matters: 256 bytes sit in Qt's buffer until
    // commit closes the file, and commit (Qt 6.4) does not notice when that last write falls
    // short on a full disk.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(Format("Cannot create file \"%s\". %s", Text(fileName).c_str(),
                               Text(file.errorString()).c_str()));
    const std::array<std::uint8_t, PaintFileSize> bytes = WritePaint(paint);
    const qint64 size = qint64(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.flush() ||
        !file.commit())
        throw Exception("Stream write error");
}

} // namespace ptv
