#include "ptvBmpFile.h"

#include "ptvFileText.h"
#include "ptvFileWriter.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace ptv {

namespace {

// Qt's BMP reader stops quietly where the data runs out and hands back what it has: a cut file
// would load with its missing rows blank. Every read it makes passes through here unbuffered, so
// one that falls short means the file ended before the picture did.
class TBmpSource : public QFile {
public:
    using QFile::QFile;
    bool RanShort() const { return FRanShort; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 read = QFile::readData(data, maxSize);
        if (read < maxSize)
            FRanShort = true;
        return read;
    }

private:
    bool FRanShort = false;
};

void PutLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

constexpr std::size_t BmpHeaderSize = 14 + 40; // BITMAPFILEHEADER + BITMAPINFOHEADER

// Every variant Qt reads: palettes, run-length coding, OS/2 headers and the rest.
void LoadBmpThroughQt(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds) {
    TFileReader opened(fileName);
    if (!opened.IsOpen())
        ReadError(fileName, opened.Reason());
    TBmpSource file;
    if (!opened.HandTo(file, QIODevice::ReadOnly | QIODevice::Unbuffered))
        ReadError(fileName, LocalText(file.errorString()));

    // The BMP reader and nothing else: a file of another kind is not guessed from its contents.
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize header = reader.size();
    if (header == QSize())
        NotAPicture(fileName, "BMP");
    // The size as the header stores it: a top-down file's height is negative.
    GuardSize(fileName, header.width(), header.height());
    const QSize size(header.width(), std::abs(header.height()));

    TBitmap result;
    AllocateFor(fileName, result, size.width(), size.height(), bounds);

    QImage image;
    {
        TAllocationLimit limit(size.width(), size.height());
        if (!reader.read(&image))
            NotAPicture(fileName, "BMP");
    }
    if (file.RanShort())
        EndsEarly(fileName);
    if (image.size() != size)
        NotAPicture(fileName, "BMP");
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            ReadError(fileName, Format("there is not enough memory for its picture of %d x %d pixels",
                                       size.width(), size.height()));
    }

    // 0xAARRGGBB words to blue, green, red bytes; a canvas has no alpha, so it is dropped.
    const int width = size.width();
    for (int row = 0; row < size.height(); ++row) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        std::uint8_t* dst = result.ScanLine(row);
        for (int x = 0; x < width; ++x, dst += 3) {
            const QRgb pixel = src[x];
            dst[0] = std::uint8_t(qBlue(pixel));
            dst[1] = std::uint8_t(qGreen(pixel));
            dst[2] = std::uint8_t(qRed(pixel));
        }
    }
    std::swap(bitmap, result);
}

// ---- BMP read straight into the surface ---------------------------------------------------------
//
// The uncompressed 16-, 24- and 32-bit files, which is what painting and photo programs write,
// are read by hand: rows straight from the file into the surface where the layouts agree (24-bit:
// both pad rows to 4 bytes), through a small buffer otherwise. Anything else goes to Qt.

std::uint32_t Le16At(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}

std::uint32_t Le32At(const std::uint8_t* at) {
    return Le16At(at) | Le16At(at + 2) << 16;
}

// One channel of a bit-field pixel: where it sits and how to make 8 bits of it. Narrow channels
// are widened by repeating their bits (5-bit 31 becomes 255, not 248); wide ones keep their top
// 8 bits.
struct TChannel {
    int Shift = 0;
    int Bits = 0;

    static bool From(std::uint32_t mask, TChannel& channel) {
        if (mask == 0)
            return false;
        channel.Shift = std::countr_zero(mask);
        const std::uint32_t run = mask >> channel.Shift;
        if ((run & (run + 1)) != 0) // not one run of ones
            return false;
        channel.Bits = std::popcount(run);
        return true;
    }

    std::uint8_t Of(std::uint32_t pixel) const {
        const std::uint32_t v =
            (pixel >> Shift) & (Bits >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << Bits) - 1);
        if (Bits >= 8)
            return std::uint8_t(v >> (Bits - 8));
        std::uint32_t wide = 0;
        for (int filled = 0; filled < 8; filled += Bits)
            wide = wide << Bits | v;
        return std::uint8_t(wide >> (((8 + Bits - 1) / Bits) * Bits - 8));
    }
};

struct TBmpDirect {
    int Width = 0;
    int Height = 0; // as stored: negative for top-down rows
    int Bits = 0;   // 16, 24 or 32
    std::int64_t PixelOffset = 0;
    TChannel Red, Green, Blue;
    bool PlainBgr = false; // 24-bit, or 32-bit blue, green, red, unused
};

// Reads the headers and says whether this is a file for the direct reader. Sizes are judged by
// the caller.
bool DirectBmpLayout(const std::uint8_t* head, std::size_t got, TBmpDirect& layout) {
    if (got < 14 + 40 || head[0] != 'B' || head[1] != 'M')
        return false;
    const std::uint32_t offset = Le32At(head + 10);
    const std::uint32_t infoSize = Le32At(head + 14);
    // The info header and its later versions; the OS/2 header and odd sizes go to Qt.
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        return false;
    layout.Width = std::int32_t(Le32At(head + 18));
    layout.Height = std::int32_t(Le32At(head + 22));
    layout.Bits = int(Le16At(head + 28));
    const std::uint32_t compression = Le32At(head + 30);
    std::uint32_t masks[3];
    std::size_t headersEnd = 14 + infoSize;
    if (compression == 0) {
        if (layout.Bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else if (layout.Bits == 24 || layout.Bits == 32) {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        } else {
            return false;
        }
    } else if (compression == 3 && (layout.Bits == 16 || layout.Bits == 32)) {
        // The masks follow a plain info header and sit inside the later ones.
        if (infoSize == 40)
            headersEnd += 12;
        if (got < 14 + 40 + 12)
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32At(head + 54 + 4 * i);
    } else {
        return false;
    }
    if (offset < headersEnd || Le16At(head + 26) != 1)
        return false;
    layout.PixelOffset = offset;
    if (!TChannel::From(masks[0], layout.Red) || !TChannel::From(masks[1], layout.Green) ||
        !TChannel::From(masks[2], layout.Blue))
        return false;
    layout.PlainBgr = layout.Bits == 24 ||
                      (layout.Bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
    return true;
}

// Reads exactly size bytes at offset, or says the file ended first.
bool ReadAt(int file, void* data, std::size_t size, std::int64_t offset) {
    std::uint8_t* at = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t read = ::pread(file, at, size, off_t(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        at += read;
        size -= std::size_t(read);
        offset += read;
    }
    return true;
}

void ConvertBmpRow(const TBmpDirect& layout, const std::uint8_t* src, std::uint8_t* dst, int width) {
    if (layout.Bits == 32 && layout.PlainBgr) {
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        return;
    }
    for (int x = 0; x < width; ++x, dst += 3) {
        std::uint32_t pixel;
        if (layout.Bits == 16) {
            pixel = Le16At(src);
            src += 2;
        } else {
            pixel = Le32At(src);
            src += 4;
        }
        dst[0] = layout.Blue.Of(pixel);
        dst[1] = layout.Green.Of(pixel);
        dst[2] = layout.Red.Of(pixel);
    }
}

// Reads the file when the direct reader takes it, and says whether it did.
bool LoadBmpDirect(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds) {
    const TFileReader file(fileName);
    if (!file.IsOpen())
        ReadError(fileName, file.Reason());
    std::uint8_t head[14 + 124];
    const ssize_t got = ::pread(file.Handle(), head, sizeof head, 0);
    TBmpDirect layout;
    if (got <= 0 || !DirectBmpLayout(head, std::size_t(got), layout))
        return false;

    const std::int64_t height = std::abs(std::int64_t(layout.Height));
    GuardSize(fileName, layout.Width, layout.Height);
    const std::int64_t fileStride = (std::int64_t(layout.Width) * layout.Bits + 31) / 32 * 4;
    // Before anything is allocated: a header that claims more rows than the file holds.
    if (layout.PixelOffset + fileStride * height > file.Size())
        EndsEarly(fileName);

    TBitmap result;
    AllocateFor(fileName, result, layout.Width, int(height), bounds);
    const bool topDown = layout.Height < 0;
    const auto rowAt = [&](std::int64_t fileRow) {
        return result.ScanLine(int(topDown ? fileRow : height - 1 - fileRow));
    };
    if (layout.Bits == 24 && topDown) {
        // Same order, same padding: the rows in one read.
        if (!ReadAt(file.Handle(), result.ScanLine(0), std::size_t(fileStride * height), layout.PixelOffset))
            EndsEarly(fileName);
    } else if (layout.Bits == 24) {
        // Bottom row first: many rows a call, each into its place.
        constexpr int RowsPerCall = 256;
        iovec rows[RowsPerCall];
        for (std::int64_t first = 0; first < height; first += RowsPerCall) {
            const int count = int(std::min<std::int64_t>(RowsPerCall, height - first));
            for (int i = 0; i < count; ++i)
                rows[i] = {rowAt(first + i), std::size_t(fileStride)};
            std::int64_t offset = layout.PixelOffset + first * fileStride;
            std::size_t left = std::size_t(fileStride) * std::size_t(count);
            iovec* next = rows;
            int nextCount = count;
            while (left > 0) {
                const ssize_t read = ::preadv(file.Handle(), next, nextCount, off_t(offset));
                if (read < 0 && errno == EINTR)
                    continue;
                if (read <= 0)
                    EndsEarly(fileName);
                offset += read;
                left -= std::size_t(read);
                // A short read: on from where it stopped.
                std::size_t done = std::size_t(read);
                while (nextCount > 0 && done >= next->iov_len) {
                    done -= next->iov_len;
                    ++next;
                    --nextCount;
                }
                if (nextCount > 0) {
                    next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
                    next->iov_len -= done;
                }
            }
        }
    } else {
        // Through a buffer of about 256 KiB, converted row by row.
        const std::int64_t rowsPerRead = std::max<std::int64_t>(1, (std::int64_t(256) << 10) / fileStride);
        std::vector<std::uint8_t> buffer(std::size_t(rowsPerRead * fileStride));
        for (std::int64_t first = 0; first < height; first += rowsPerRead) {
            const std::int64_t count = std::min(rowsPerRead, height - first);
            if (!ReadAt(file.Handle(), buffer.data(), std::size_t(count * fileStride),
                        layout.PixelOffset + first * fileStride))
                EndsEarly(fileName);
            for (std::int64_t i = 0; i < count; ++i)
                ConvertBmpRow(layout, buffer.data() + i * fileStride, rowAt(first + i), layout.Width);
        }
    }
    std::swap(bitmap, result);
    return true;
}

} // namespace

void LoadBmp(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds) {
    if (!LoadBmpDirect(fileName, bitmap, bounds))
        LoadBmpThroughQt(fileName, bitmap, bounds);
}

TBmpEncoder::TBmpEncoder(const QString& fileName, const TBitmap& bitmap)
    : FSource(PixelsToWrite(fileName, bitmap, FScratch)) {
    const int width = FSource.Width();
    const int height = FSource.Height();
    // Rows are padded to 4 bytes as in the surface; both size fields of the headers are 32-bit.
    const std::int64_t stride = TBitmap::StrideFor(width, pf24bit);
    const std::int64_t imageBytes = stride * height;
    if (imageBytes > std::int64_t(UINT32_MAX) - std::int64_t(BmpHeaderSize))
        WriteError(fileName, "the picture is too large for a BMP file");
    FSize = std::int64_t(BmpHeaderSize) + imageBytes;
}

void TBmpEncoder::Write(const std::function<void(const void* data, std::size_t size)>& sink) const {
    const int width = FSource.Width();
    const int height = FSource.Height();
    const std::int64_t stride = TBitmap::StrideFor(width, pf24bit);
    const std::int64_t imageBytes = stride * height;
    // The memory for the rows comes first: a save in place must fail, if it fails, before it has
    // overwritten a byte of the file that was there.
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    const std::size_t pixelBytes = std::size_t(3) * std::size_t(width);
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, std::size_t(MiB) / rowBytes);
    std::vector<std::uint8_t> block(rowsPerBlock * rowBytes, 0);

    std::uint8_t header[BmpHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, std::uint32_t(BmpHeaderSize + imageBytes));
    PutLe32(header + 10, std::uint32_t(BmpHeaderSize)); // the pixels follow at once: no colour table
    PutLe32(header + 14, 40);
    PutLe32(header + 18, std::uint32_t(width));
    PutLe32(header + 22, std::uint32_t(height)); // positive: rows bottom-up
    PutLe16(header + 26, 1);                     // planes
    PutLe16(header + 28, 24);                    // bits a pixel
    PutLe32(header + 30, 0);                     // BI_RGB, uncompressed
    PutLe32(header + 34, std::uint32_t(imageBytes));
    sink(header, sizeof header);

    // Whole rows, bottom row first, gathered into blocks of about 1 MiB; the padding is written
    // as zeros whatever the surface holds there.
    std::size_t used = 0;
    for (int row = height - 1; row >= 0; --row) {
        std::memcpy(block.data() + used, FSource.ScanLine(row), pixelBytes);
        used += rowBytes;
        if (used == block.size() || row == 0) {
            sink(block.data(), used);
            used = 0;
        }
    }
}

void SaveBmp(const QString& fileName, const TBitmap& bitmap) {
    const TBmpEncoder encoder(fileName, bitmap);
    TFileWriter file(fileName);
    file.Reserve(encoder.Size());
    encoder.Write([&](const void* data, std::size_t size) { file.Write(data, size); });
    file.Commit();
}

} // namespace ptv
