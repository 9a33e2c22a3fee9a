#include "ptvImageKind.h"

#include <QFile>
#include <QFileInfo>

namespace ptv {

int SniffImageKind(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(8);
    if (head.startsWith("BM"))
        return ikBmp;
    if (head.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return ikJpeg;
    if (head == QByteArray("\x89PNG\r\n\x1A\n", 8))
        return ikPng;
    return 0;
}

int ImageKindOfName(const QString& fileName) {
    const QString extension = QFileInfo(fileName).suffix().toLower();
    const QString name = QFileInfo(fileName).fileName();
    if (!name.contains(QLatin1Char('.')))
        return 0;
    if (extension == QLatin1String("bmp"))
        return ikBmp;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg") ||
        extension == QLatin1String("jpe"))
        return ikJpeg;
    if (extension == QLatin1String("png"))
        return ikPng;
    return 0;
}

int ImageKindToRead(const QString& fileName, int guessed) {
    const int sniffed = SniffImageKind(fileName);
    return sniffed != 0 ? sniffed : guessed;
}

} // namespace ptv
