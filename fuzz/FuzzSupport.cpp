#include "FuzzSupport.h"

#include "ptvShared.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdlib>
#include <unistd.h>

namespace ptv {

QString ScratchFile(const std::uint8_t* data, std::size_t size, const char* extension) {
    static const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString name = QStringLiteral("%1/ptv-fuzz-%2.%3")
                             .arg(folder)
                             .arg(qint64(getpid()))
                             .arg(QString::fromLatin1(extension));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort(); // the harness itself failed, not the reader
    return name;
}

void CheckImageReader(void (*load)(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds),
                      const std::uint8_t* data, std::size_t size, const char* extension,
                      const TReadBounds& bounds) {
    TBitmap bitmap;
    try {
        load(ScratchFile(data, size, extension), bitmap, bounds);
    } catch (const Exception&) {
        return;
    }
    if (bitmap.PixelFormat() != pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        std::abort();
}

} // namespace ptv

// A file may claim any size; the program refuses surfaces past 4 GiB and fills what it accepts.
// Under the fuzzer the limit is 256 MiB, so that the refusal is reached often and no input costs
// gigabytes: the parsing is the same either side of the limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ptv::SetBitmapByteLimit(std::int64_t(256) << 20);
    return 0;
}
