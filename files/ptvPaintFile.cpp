#include "ptvPaintFile.h"

#include "ptvFileReader.h"
#include "ptvFileText.h"
#include "ptvFileWriter.h"

#include <cstring>

#include <QtCore/QFile>

namespace ptv {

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
    TFileReader opened(fileName);
    QFile file;
    if (!opened.IsOpen() || !opened.HandTo(file)) {
        const std::string reason =
            opened.IsOpen() ? LocalText(file.errorString()) : AsSentence(opened.Reason());
        throw Exception(Format("Cannot open file \"%s\". %s", LocalText(fileName).c_str(), reason.c_str()));
    }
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
    // Written whole or not at all where the folder allows it; see TFileWriter.
    const std::array<std::uint8_t, PaintFileSize> bytes = WritePaint(paint);
    try {
        TFileWriter::WriteWhole(fileName, bytes.data(), bytes.size());
    } catch (const TWriteFailure& e) {
        if (e.Creating)
            throw Exception(
                Format("Cannot create file \"%s\". %s", LocalText(fileName).c_str(), std::strerror(e.Error)));
        throw Exception("Stream write error");
    }
}

} // namespace ptv
