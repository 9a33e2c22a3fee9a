#include "ptvImageFiles.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace ptv {

void LoadImageFile(const QString& fileName, int kind, TBitmap& bitmap, const TReadBounds& bounds) {
    if (kind == ikBmp)
        LoadBmp(fileName, bitmap, bounds);
    else if (kind == ikJpeg)
        LoadJpeg(fileName, bitmap, bounds);
    else if (kind == ikPng)
        LoadPng(fileName, bitmap, bounds);
}

void SaveImageFile(const QString& fileName, int kind, const TBitmap& bitmap) {
    if (kind == ikBmp)
        SaveBmp(fileName, bitmap);
    else if (kind == ikJpeg)
        SaveJpeg(fileName, bitmap);
    else if (kind == ikPng)
        SavePng(fileName, bitmap);
}

namespace {

// The picture reduced by a whole factor, each pixel the mean of its block of factor x factor
// (those at the right and bottom edges cut short), rounded to nearest: one pass over the pixels,
// where a smooth scale of the whole picture would first convert all of it.
QImage Reduce(const TBitmap& picture, int factor) {
    const int width = picture.Width(), height = picture.Height();
    const int outWidth = (width + factor - 1) / factor, outHeight = (height + factor - 1) / factor;
    QImage reduced(outWidth, outHeight, QImage::Format_RGB32);
    std::vector<std::uint32_t> sums(std::size_t(3) * outWidth);
    for (int outY = 0; outY < outHeight; ++outY) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = outY * factor, bottom = std::min(height, top + factor);
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* src = picture.ScanLine(y);
            std::uint32_t* sum = sums.data();
            for (int left = 0; left < width; left += factor, sum += 3) {
                std::uint32_t blue = 0, green = 0, red = 0;
                for (const std::uint8_t* end = src + 3 * std::min(factor, width - left); src < end;
                     src += 3) {
                    blue += src[0];
                    green += src[1];
                    red += src[2];
                }
                sum[0] += blue;
                sum[1] += green;
                sum[2] += red;
            }
        }
        auto* dst = reinterpret_cast<QRgb*>(reduced.scanLine(outY));
        for (int outX = 0; outX < outWidth; ++outX) {
            const std::uint32_t count = std::uint32_t(bottom - top) *
                                        std::uint32_t(std::min(width, (outX + 1) * factor) - outX * factor);
            const std::uint32_t* sum = &sums[std::size_t(3) * outX];
            dst[outX] = qRgb(int((sum[2] + count / 2) / count), int((sum[1] + count / 2) / count),
                             int((sum[0] + count / 2) / count));
        }
    }
    return reduced;
}

} // namespace

QImage ReadPreview(const QString& fileName, QSize box, QSize* fullSize, int* kindRead) {
    // Beyond these a preview would keep the dialog waiting: such files show none. A JPEG decodes
    // its reduced scale, so only the file's size bounds a photo of many megapixels.
    constexpr qint64 MaxFileBytes = qint64(256) << 20;
    constexpr std::int64_t MaxPixels = std::int64_t(40) << 20;
    const TFileReader file(fileName); // no FIFO or device: the dialog must not wait on one
    if (box.isEmpty() || !file.IsOpen() || file.Size() > MaxFileBytes)
        return QImage();
    const int kind = SniffImageKind(file);
    if (kind == 0)
        return QImage();
    TBitmap picture;
    QSize inFile;
    try {
        LoadImageFile(fileName, kind, picture, TReadBounds{MaxPixels, box, &inFile});
    } catch (const Exception&) {
        return QImage();
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    const QSize size(picture.Width(), picture.Height());
    if (fullSize)
        *fullSize = inFile.isValid() ? inFile : size; // only a JPEG's reduced scale reports it
    if (kindRead)
        *kindRead = kind;
    if (size.width() <= box.width() && size.height() <= box.height())
        return Reduce(picture, 1);
    const QSize fitted = size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Most of the way by whole blocks, the rest by Qt's smooth scale of a picture at most about
    // twice the box.
    const int factor = std::max(1, std::min(size.width() / fitted.width(), size.height() / fitted.height()));
    return Reduce(picture, factor).scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace ptv
