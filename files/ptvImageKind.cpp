/*
 * Tells which of three picture formats a file holds and gives the format readers and writers their
 * common checks, errors and pixel conversion. A failure leaves here as an exception: the smaller
 * helpers word the reason, and ReadError or WriteError adds the file name and throws. GuardSize
 * takes the 64-bit sizes a header claims, so it belongs before AllocateFor, whose sides are
 * already int. The one state shared beyond a call is Qt's process-wide image allocation limit,
 * which TAllocationLimit raises and restores.
 */
#include "ptvImageKind.h"

#include "ptvFileText.h"
#include "ptvFileWriter.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace ptv {

int SniffImageKind(const QString& fileName) {
    const TFileReader file(fileName);
    return SniffImageKind(file);
}

int SniffImageKind(const TFileReader& file) {
    if (!file.IsOpen())
        return 0;
    char bytes[8];
    ssize_t got;
    // Reading at offset 0 by pread leaves the handle's own position alone, so a caller can go on
    // reading the same open file. A read interrupted by a signal is tried again.
    do
        got = ::pread(file.Handle(), bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    // A failed read gives -1, taken here as no bytes: it matches no signature and ends as 0.
    const QByteArray head(bytes, int(std::max<ssize_t>(got, 0)));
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

void ReadError(const QString& fileName, const std::string& reason) {
    throw Exception(Format("Cannot open \"%s\": %s.", LocalText(fileName).c_str(), AsClause(reason).c_str()));
}

void WriteError(const QString& fileName, const std::string& reason) {
    throw TWriteFailure(fileName, false, 0, AsClause(reason));
}

void NotAPicture(const QString& fileName, const char* kind) {
    ReadError(fileName, Format("it is not a %s picture, or it is damaged", kind));
}

void EndsEarly(const QString& fileName) {
    ReadError(fileName, "the file ends before the picture does");
}

void GuardSize(const QString& fileName, std::int64_t width, std::int64_t height) {
    const auto fits = [](std::int64_t side) { return side > 0 && side <= MaxImageSide; };
    if (fits(width) && fits(std::abs(height)))
        return;
    // Only the wording is chosen here, as the size is already refused: 0 x 50 is called damaged,
    // 70000 x 50 too large.
    if (width <= 0 || height <= 0)
        ReadError(fileName, Format("its picture claims a size of %lld x %lld pixels, so it is damaged",
                                   static_cast<long long>(width), static_cast<long long>(height)));
    ReadError(fileName, Format("its picture is %lld x %lld pixels, more than the %d on a side that a "
                               "canvas can have",
                               static_cast<long long>(width), static_cast<long long>(height), MaxImageSide));
}

void AllocateFor(const QString& fileName, TBitmap& bitmap, int width, int height, const TReadBounds& bounds) {
    // Widened before multiplying, since 65535 x 65535 overflows an int.
    if (bounds.MaxPixels > 0 && std::int64_t(width) * height > bounds.MaxPixels)
        ReadError(fileName,
                  Format("its picture of %d x %d pixels is more than this read takes", width, height));
    try {
        bitmap.SetSize(width, height);
    } catch (const Exception&) {
        ReadError(fileName,
                  Format("there is not enough memory for its picture of %d x %d pixels", width, height));
    }
}

TAllocationLimit::TAllocationLimit(int width, int height, int bytesPerPixel)
    : FOld(QImageReader::allocationLimit()) {
    // In whole MiB, the unit of Qt's limit, plus one for the part the division drops: 8000 x 8000
    // at 4 bytes is 244.1 MiB, so 245.
    const std::int64_t needed = std::int64_t(width) * height * bytesPerPixel / MiB + 1;
    // A limit of 0 means none in Qt, so it must not be replaced by a real one.
    if (FOld != 0 && FOld < needed)
        QImageReader::setAllocationLimit(static_cast<int>(std::min<std::int64_t>(needed, INT32_MAX)));
}

TAllocationLimit::~TAllocationLimit() {
    QImageReader::setAllocationLimit(FOld);
}

const TBitmap& PixelsToWrite(const QString& fileName, const TBitmap& bitmap, TBitmap& scratch) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
        WriteError(fileName, "the picture is empty");
    if (bitmap.PixelFormat() == pf24bit)
        return bitmap;
    // The caller's surface stays as it is; the result refers to scratch, which must outlive its
    // use.
    scratch.Assign(bitmap);
    scratch.SetPixelFormat(pf24bit);
    return scratch;
}

void CompositeOnWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const int a = bgra[3];
        // The 127 makes the truncating division round to nearest: colour 101 at alpha 128 gives
        // (12928 + 32385 + 127) / 255 = 178, where the exact value is 177.7.
        const int white = 255 * (255 - a) + 127;
        bgr[0] = std::uint8_t((bgra[0] * a + white) / 255);
        bgr[1] = std::uint8_t((bgra[1] * a + white) / 255);
        bgr[2] = std::uint8_t((bgra[2] * a + white) / 255);
    }
}

} // namespace ptv
