#include "ptvImageFiles.h"

#include "ptvFileText.h"

#include "ptvFileWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <jpeglib.h>
// After jpeglib.h: the message codes by which warnings are judged.
#include <jerror.h>
#include <png.h>
#include <zlib.h>

namespace ptv {

namespace {

// The largest side we accept from a file; TBitmap refuses anything larger anyway, and this keeps
// every size product below in 64-bit range with room to spare.
constexpr int MaxImageSide = 65535;
// A JPEG file is read whole into memory; nothing the program can hold comes near this.
constexpr qint64 MaxJpegFileSize = qint64(512) << 20;
constexpr std::int64_t MiB = std::int64_t(1) << 20;

// Every message names the file and says what is wrong in one sentence a painter reads:
//   Cannot open "/home/ann/cat.jpg": it is not a JPEG picture, or it is damaged.
[[noreturn]] void ReadError(const QString& fileName, const std::string& reason) {
    throw Exception(Format("Cannot open \"%s\": %s.", LocalText(fileName).c_str(), AsClause(reason).c_str()));
}

[[noreturn]] void WriteError(const QString& fileName, const std::string& reason) {
    throw TWriteFailure(fileName, false, 0, AsClause(reason));
}

// A file that is not of the kind it was opened as, or whose headers make no sense.
[[noreturn]] void NotAPicture(const QString& fileName, const char* kind) {
    ReadError(fileName, Format("it is not a %s picture, or it is damaged", kind));
}

// A file whose headers are sound but whose picture data stops short.
[[noreturn]] void EndsEarly(const QString& fileName) {
    ReadError(fileName, "the file ends before the picture does");
}

// A size in the headers beyond what a canvas can be.
[[noreturn]] void SizeRefused(const QString& fileName, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        ReadError(fileName, Format("its picture claims a size of %lld x %lld pixels, so it is damaged",
                                   static_cast<long long>(width), static_cast<long long>(height)));
    ReadError(fileName, Format("its picture is %lld x %lld pixels, more than the %d on a side that a "
                               "canvas can have",
                               static_cast<long long>(width), static_cast<long long>(height), MaxImageSide));
}

bool SideFits(std::int64_t side) {
    return side > 0 && side <= MaxImageSide;
}

// A temporary surface of the file's size, made before any pixel is decoded; a size the program
// cannot hold is reported under the file's name.
void AllocateFor(const QString& fileName, TBitmap& bitmap, int width, int height) {
    try {
        bitmap.SetSize(width, height);
    } catch (const Exception&) {
        ReadError(fileName,
                  Format("there is not enough memory for its picture of %d x %d pixels", width, height));
    }
}

// The 24-bit pixels of a surface: the surface itself, or a converted copy of an 8-bit one.
const TBitmap& ColourPixels(const TBitmap& bitmap, TBitmap& scratch) {
    if (bitmap.PixelFormat() == pf24bit)
        return bitmap;
    scratch.Assign(bitmap);
    scratch.SetPixelFormat(pf24bit);
    return scratch;
}

// ---- BMP --------------------------------------------------------------------------------------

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

// Qt refuses images above an allocation limit (128 MB by default), far below the canvases the
// program makes. Raised for one read to what this image needs at 32 bits a pixel, the widest
// format the BMP reader produces, and put back afterwards.
class TAllocationLimit {
public:
    TAllocationLimit(int width, int height) : FOld(QImageReader::allocationLimit()) {
        const std::int64_t needed = std::int64_t(width) * height * 4 / MiB + 1;
        if (FOld != 0 && FOld < needed)
            QImageReader::setAllocationLimit(static_cast<int>(needed));
    }
    ~TAllocationLimit() { QImageReader::setAllocationLimit(FOld); }
    TAllocationLimit(const TAllocationLimit&) = delete;
    TAllocationLimit& operator=(const TAllocationLimit&) = delete;

private:
    int FOld;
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

} // namespace

namespace {

// Every variant Qt reads: palettes, run-length coding, OS/2 headers and the rest.
void LoadBmpThroughQt(const QString& fileName, TBitmap& bitmap) {
    TBmpSource file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        ReadError(fileName, LocalText(file.errorString()));

    // The BMP reader and nothing else: a file of another kind is not guessed from its contents.
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize header = reader.size();
    if (header == QSize())
        NotAPicture(fileName, "BMP");
    // The size as the header stores it: a top-down file's height is negative.
    if (!SideFits(header.width()) || !SideFits(std::abs(std::int64_t(header.height()))))
        SizeRefused(fileName, header.width(), header.height());
    const QSize size(header.width(), std::abs(header.height()));

    TBitmap result;
    AllocateFor(fileName, result, size.width(), size.height());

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

class TFileHandle {
public:
    explicit TFileHandle(const QString& fileName)
        : FFile(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~TFileHandle() {
        if (FFile >= 0)
            ::close(FFile);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FFile; }

private:
    int FFile;
};

// Reads the file when the direct reader takes it, and says whether it did.
bool LoadBmpDirect(const QString& fileName, TBitmap& bitmap) {
    TFileHandle file(fileName);
    if (file.Get() < 0)
        ReadError(fileName, std::strerror(errno));
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        ReadError(fileName, std::strerror(errno));
    std::uint8_t head[14 + 124];
    const ssize_t got = ::pread(file.Get(), head, sizeof head, 0);
    TBmpDirect layout;
    if (got <= 0 || !DirectBmpLayout(head, std::size_t(got), layout))
        return false;

    const std::int64_t height = std::abs(std::int64_t(layout.Height));
    if (!SideFits(layout.Width) || !SideFits(height))
        SizeRefused(fileName, layout.Width, layout.Height);
    const std::int64_t fileStride = (std::int64_t(layout.Width) * layout.Bits + 31) / 32 * 4;
    // Before anything is allocated: a header that claims more rows than the file holds.
    if (layout.PixelOffset + fileStride * height > info.st_size)
        EndsEarly(fileName);

    TBitmap result;
    AllocateFor(fileName, result, layout.Width, int(height));
    const bool topDown = layout.Height < 0;
    const auto rowAt = [&](std::int64_t fileRow) {
        return result.ScanLine(int(topDown ? fileRow : height - 1 - fileRow));
    };
    if (layout.Bits == 24 && topDown) {
        // Same order, same padding: the rows in one read.
        if (!ReadAt(file.Get(), result.ScanLine(0), std::size_t(fileStride * height), layout.PixelOffset))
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
                const ssize_t read = ::preadv(file.Get(), next, nextCount, off_t(offset));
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
            if (!ReadAt(file.Get(), buffer.data(), std::size_t(count * fileStride),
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

void LoadBmp(const QString& fileName, TBitmap& bitmap) {
    if (!LoadBmpDirect(fileName, bitmap))
        LoadBmpThroughQt(fileName, bitmap);
}

TBmpEncoder::TBmpEncoder(const QString& fileName, const TBitmap& bitmap)
    : FSource(ColourPixels(bitmap, FScratch)) {
    const int width = FSource.Width();
    const int height = FSource.Height();
    if (width <= 0 || height <= 0)
        WriteError(fileName, "the picture is empty");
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

// ---- JPEG -------------------------------------------------------------------------------------
//
// libjpeg reports errors by calling error_exit, which must not return. Ours formats the message
// and longjmps back to the setjmp in the function that called into libjpeg. Those functions hold
// plain data only (no object with a destructor lives in their frames), so the jump skips nothing;
// they return false and their caller, an ordinary C++ function, throws. The job structs and
// their clean-up live with the caller. The jobs start zeroed, and jpeg_destroy_* is safe on a
// zeroed or half-made struct, so the caller destroys whatever happened.

namespace {

// How a decode ended, beyond libjpeg's own message.
enum TJpegOutcome : int {
    joFailed,     // a fatal libjpeg error: not a JPEG picture, or a damaged one
    joEndedEarly, // the data stops before the picture is complete
    joDamaged,    // the picture's data is corrupt
    joNoMemory,
    joPrecision, // 12- or 16-bit samples, which the program does not read
};

struct TJpegError {
    jpeg_error_mgr Manager; // first, so that the library's pointer to it is a pointer to this
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    TJpegOutcome Outcome;
    // What the decoder met on its way: the end of the file (where the source made up an end
    // marker), and which components the scans named (by component id).
    bool ReachedEnd;
    std::uint64_t ScannedComponents[4];
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    TJpegError* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->Message);
    switch (info->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
        error->Outcome = joNoMemory;
        break;
    case JERR_BAD_PRECISION:
        error->Outcome = joPrecision;
        break;
    default:
        error->Outcome = joFailed;
        break;
    }
    std::longjmp(error->Jump, 1);
}

// libjpeg reports damaged data as warnings and carries on with grey filler, so each warning is
// judged by its code, not by when it comes (a missing end marker warns during the last rows, and
// a progressive file warns inside jpeg_start_decompress):
// - the end of the file: noted here, and judged once the decode is over (see JpegComplete);
// - stray bytes before a marker, what only concerns the headers (an unknown JFIF revision or
//   Adobe transform, a bad ICC profile), and a sequential scan whose unused spectral and
//   approximation fields are left at zero (its decoder never reads them): the picture is whole,
//   other viewers show it;
// - a marker inside the data (the file cut in a scan, or a stray end marker), a resync, a bad
//   code and anything else: the data is damaged, and the file is refused rather than half-loaded.
// Trace messages pass, but the one for each scan's components is kept: it tells which
// components a file that ends early still had scans for.
void JpegEmitMessage(j_common_ptr info, int level) {
    TJpegError* error = reinterpret_cast<TJpegError*>(info->err);
    const int code = info->err->msg_code;
    if (level >= 0) {
        if (code == JTRC_SOS_COMPONENT) {
            const int id = info->err->msg_parm.i[0] & 255;
            error->ScannedComponents[id / 64] |= std::uint64_t(1) << (id % 64);
        }
        return;
    }
    switch (code) {
    case JWRN_JPEG_EOF:
        error->ReachedEnd = true;
        return;
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_NOT_SEQUENTIAL:
        return;
    default:
        (*info->err->format_message)(info, error->Message);
        error->Outcome = code == JWRN_HIT_MARKER && error->ReachedEnd ? joEndedEarly : joDamaged;
        std::longjmp(error->Jump, 1);
    }
}

void JpegOutputMessage(j_common_ptr) {}

void InitJpegError(TJpegError& error) {
    jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.emit_message = JpegEmitMessage;
    error.Manager.output_message = JpegOutputMessage;
    error.Message[0] = '\0';
    error.Outcome = joFailed;
    error.ReachedEnd = false;
    std::fill(std::begin(error.ScannedComponents), std::end(error.ScannedComponents), 0);
}

// A file that ended without its end marker is whole only if the scans before the end carried
// every part of the picture. Sequential: every component was in a scan (a cut inside a scan is a
// marker inside the data, refused as it comes). Progressive: every coefficient of every
// component got its last refinement bit.
bool JpegComplete(const jpeg_decompress_struct* info, const TJpegError& error) {
    if (!error.ReachedEnd)
        return true;
    for (int c = 0; c < info->num_components; ++c) {
        if (info->progressive_mode) {
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info->coef_bits[c][k] != 0)
                    return false;
        } else {
            const int id = info->comp_info[c].component_id & 255;
            if (!(error.ScannedComponents[id / 64] >> (id % 64) & 1))
                return false;
        }
    }
    return true;
}

// Blue, green, red from inverted CMYK bytes (255 = no ink), as Adobe's files store them; plain
// CMYK bytes (255 = full ink) are inverted first. Red = (255 - cyan ink) x (255 - black ink) / 255.
void CmykToBgr(const JSAMPLE* src, std::uint8_t* dst, JDIMENSION width, bool inverted) {
    const int flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 3) {
        const int c = src[0] ^ flip, m = src[1] ^ flip, y = src[2] ^ flip, k = src[3] ^ flip;
        dst[0] = std::uint8_t((y * k + 127) / 255);
        dst[1] = std::uint8_t((m * k + 127) / 255);
        dst[2] = std::uint8_t((c * k + 127) / 255);
    }
}

// Rows handed to libjpeg per call: libjpeg-turbo fills up to its row group (16 lines at 4:2:0)
// in one go when given room for them.
constexpr int JpegRowBatch = 16;

struct TJpegDecodeJob {
    jpeg_decompress_struct Info;
    TJpegError Error;
    const unsigned char* Data;
    unsigned long Size;
    bool Cmyk;
    bool Inverted;
    // Set before reading the pixels: the surface's rows, and a CMYK row buffer when Cmyk.
    std::uint8_t* Rows;
    std::ptrdiff_t Stride;
    JSAMPLE* CmykRow;
};

// Reads the headers and chooses the output colour space. Plain data only: see above.
bool JpegReadHeader(TJpegDecodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    jpeg_create_decompress(&job->Info);
    jpeg_mem_src(&job->Info, job->Data, job->Size);
    jpeg_read_header(&job->Info, TRUE);
    switch (job->Info.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
        job->Info.out_color_space = JCS_CMYK;
        job->Cmyk = true;
        job->Inverted = job->Info.saw_Adobe_marker;
        break;
    default:
        // Colour and grey both straight into the surface's byte order.
        job->Info.out_color_space = JCS_EXT_BGR;
        break;
    }
    job->Info.scale_num = 1;
    job->Info.scale_denom = 1;
    return true;
}

bool JpegReadPixels(TJpegDecodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    jpeg_decompress_struct* info = &job->Info;
    jpeg_start_decompress(info);
    if (info->output_width != info->image_width || info->output_height != info->image_height) {
        std::snprintf(job->Error.Message, sizeof job->Error.Message, "Unexpected output size");
        job->Error.Outcome = joFailed;
        return false;
    }
    JSAMPROW rows[JpegRowBatch];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        JDIMENSION read;
        if (job->Cmyk) {
            rows[0] = job->CmykRow;
            read = jpeg_read_scanlines(info, rows, 1);
            if (read == 1)
                CmykToBgr(job->CmykRow, job->Rows + job->Stride * first, info->output_width, job->Inverted);
        } else {
            const JDIMENSION count = std::min<JDIMENSION>(JpegRowBatch, info->output_height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = job->Rows + job->Stride * (first + i);
            read = jpeg_read_scanlines(info, rows, count);
        }
        if (read == 0) {
            std::snprintf(job->Error.Message, sizeof job->Error.Message, "Premature end of JPEG data");
            job->Error.Outcome = joEndedEarly;
            return false;
        }
    }
    // Before finishing, which frees the tables looked at. A file of several scans is read whole
    // before its first row comes out, so an early end is known by now; one that reaches its end
    // only while finishing is a single scan that named every component.
    if (!JpegComplete(info, job->Error)) {
        job->Error.Outcome = joEndedEarly;
        return false;
    }
    // The arithmetic decoder reads on with zeros past a marker, as it must, and so past the end of
    // the file too, warning of nothing else: a file that ends inside such data has the rest of its
    // picture made up. Nothing tells it from a whole file that lacks only its end marker (the coder
    // leaves out the zero bytes at its end), so both are refused.
    if (job->Error.ReachedEnd && info->arith_code) {
        job->Error.Outcome = joDamaged;
        return false;
    }
    jpeg_finish_decompress(info);
    return true;
}

struct TJpegEncodeJob {
    jpeg_compress_struct Info;
    TJpegError Error;
    const std::uint8_t* Rows;
    std::ptrdiff_t Stride;
    JDIMENSION Width;
    JDIMENSION Height;
    unsigned char* Buffer; // malloc'ed by libjpeg's memory destination; freed by the caller
    unsigned long Size;
};

bool JpegEncode(TJpegEncodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    jpeg_compress_struct* info = &job->Info;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &job->Buffer, &job->Size);
    info->image_width = job->Width;
    info->image_height = job->Height;
    info->input_components = 3;
    info->in_color_space = JCS_EXT_BGR; // before the defaults, which follow from it
    jpeg_set_defaults(info);
    jpeg_set_quality(info, 90, TRUE);
    jpeg_start_compress(info, TRUE);
    JSAMPROW rows[JpegRowBatch];
    while (info->next_scanline < info->image_height) {
        const JDIMENSION first = info->next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(JpegRowBatch, info->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job->Rows + job->Stride * (first + i));
        jpeg_write_scanlines(info, rows, count);
    }
    jpeg_finish_compress(info);
    return true;
}

[[noreturn]] void JpegReadError(const QString& fileName, const TJpegError& error) {
    switch (error.Outcome) {
    case joEndedEarly:
        EndsEarly(fileName);
    case joDamaged:
        ReadError(fileName, "its picture data is damaged");
    case joNoMemory:
        ReadError(fileName, "there is not enough memory to decode its picture");
    case joPrecision:
        ReadError(fileName,
                  "its JPEG picture has more than 8 bits a channel, which the program does not read");
    case joFailed:
        break;
    }
    NotAPicture(fileName, "JPEG");
}

QByteArray ReadJpegBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        ReadError(fileName, LocalText(file.errorString()));
    // The size as measured now: a buffer of just that size, and a file that grows meanwhile is
    // read as it was.
    const qint64 size = file.size();
    if (size > MaxJpegFileSize)
        ReadError(fileName, "the file is too large to be a picture");
    QByteArray bytes = file.read(size);
    if (file.error() != QFileDevice::NoError)
        ReadError(fileName, LocalText(file.errorString()));
    return bytes;
}

} // namespace

void LoadJpeg(const QString& fileName, TBitmap& bitmap) {
    const QByteArray bytes = ReadJpegBytes(fileName);

    TJpegDecodeJob job{};
    InitJpegError(job.Error);
    job.Info.err = &job.Error.Manager;
    job.Data = reinterpret_cast<const unsigned char*>(bytes.constData());
    job.Size = static_cast<unsigned long>(bytes.size());
    struct TDestroy {
        TJpegDecodeJob& Job;
        ~TDestroy() { jpeg_destroy_decompress(&Job.Info); }
    } destroy{job};

    if (!JpegReadHeader(&job))
        JpegReadError(fileName, job.Error);
    const JDIMENSION width = job.Info.image_width;
    const JDIMENSION height = job.Info.image_height;
    if (!SideFits(width) || !SideFits(height))
        SizeRefused(fileName, width, height);

    TBitmap result;
    AllocateFor(fileName, result, int(width), int(height));
    std::vector<JSAMPLE> cmykRow;
    if (job.Cmyk)
        cmykRow.resize(std::size_t(4) * width);
    job.Rows = result.ScanLine(0);
    job.Stride = result.BytesPerLine();
    job.CmykRow = cmykRow.data();
    if (!JpegReadPixels(&job))
        JpegReadError(fileName, job.Error);
    std::swap(bitmap, result);
}

void SaveJpeg(const QString& fileName, const TBitmap& bitmap) {
    TBitmap scratch;
    const TBitmap& source = ColourPixels(bitmap, scratch);
    if (source.Width() <= 0 || source.Height() <= 0)
        WriteError(fileName, "the picture is empty");

    TJpegEncodeJob job{};
    InitJpegError(job.Error);
    job.Info.err = &job.Error.Manager;
    job.Rows = source.ScanLine(0);
    job.Stride = source.BytesPerLine();
    job.Width = JDIMENSION(source.Width());
    job.Height = JDIMENSION(source.Height());
    struct TRelease {
        TJpegEncodeJob& Job;
        ~TRelease() {
            jpeg_destroy_compress(&Job.Info);
            std::free(Job.Buffer);
        }
    } release{job};

    if (!JpegEncode(&job))
        WriteError(fileName, job.Error.Message);
    TFileWriter file(fileName);
    file.Reserve(std::int64_t(job.Size));
    file.Write(job.Buffer, job.Size);
    file.Commit();
}

void LoadImageFile(const QString& fileName, int kind, TBitmap& bitmap) {
    if (kind == ikBmp)
        LoadBmp(fileName, bitmap);
    else if (kind == ikJpeg)
        LoadJpeg(fileName, bitmap);
    else if (kind == ikPng)
        LoadPng(fileName, bitmap);
}

void SaveImageFile(const QString& fileName, int kind, const TBitmap& bitmap) {
    if (kind == ikBmp)
        SaveBmp(fileName, bitmap);
    else if (kind == ikJpeg)
        SaveJpeg(fileName, bitmap);
    else if (kind == ikPng)
        SavePng(fileName, bitmap);
}

// ---- PNG --------------------------------------------------------------------------------------
//
// libpng reports errors through an error function that must not return. Ours keeps the message
// and longjmps back to the setjmp in the function that called into libpng, exactly as for JPEG:
// those functions hold plain data only and return false; their ordinary C++ callers throw. The
// read and write structs are made and destroyed by the callers. Warnings say nothing: a file that
// loads, loads quietly.

namespace {

// Far beyond any chunk the reader keeps (a palette with its transparency takes 1 KiB); the image
// data is streamed through and not held to it.
constexpr png_alloc_size_t MaxPngChunk = png_alloc_size_t(8) << 20;
// Deflate compresses at most about 1032:1, so image data beyond 1100 times the file's size cannot
// be in it: such a header belongs to a cut or lying file and is refused before any allocation.
constexpr std::int64_t MaxPngRatio = 1100;
// Writer settings measured on a 4000 x 3000 painting (bench/ptvImageFilesBench.cpp): Paeth rows
// under zlib's run-length strategy gave a file as small as libpng's defaults (level 6, adaptive
// filters) in a sixth of their time, 0.5 s against 3 s. zlib's level does not count under
// run-length matching: 1 and 6 gave the same file in the same time.
constexpr int PngFilter = PNG_FILTER_PAETH;
constexpr int PngStrategy = Z_RLE;
constexpr int PngLevel = 1;

struct TPngError {
    std::jmp_buf Jump;
    char Message[200];
};

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message) {
    TPngError* error = static_cast<TPngError*>(png_get_error_ptr(png));
    std::snprintf(error->Message, sizeof error->Message, "%s", message);
    std::longjmp(error->Jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Ancillary chunks libpng would parse that the canvas has no use for: the stored values are the
// picture, so no gamma, chromaticity or profile is applied, and text, times and sizes are dropped
// unread. Skipping them keeps their parsers away from outside data.
constexpr png_byte PngIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                        "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int PngIgnoredChunkCount = int(sizeof PngIgnoredChunks / 5);

struct TPngDecodeJob {
    png_structp Png;
    png_infop Info;
    TPngError Error;
    QFile* File;
    bool RanShort;   // the file ended in the middle of a read
    bool ReadFailed; // the system refused a read
    // From the header.
    png_uint_32 Width;
    png_uint_32 Height;
    int BitDepth;
    int ColourType;
    int Interlace;
    bool Alpha; // an alpha channel or a transparency chunk
    // Set before reading the pixels: the surface's rows, and for a picture with alpha the RGBA
    // rows it is decoded into first (one row, or the whole picture when interlaced).
    std::uint8_t* Rows;
    std::ptrdiff_t Stride;
    png_bytep Rgba;
};

void PngRead(png_structp png, png_bytep data, std::size_t length) {
    TPngDecodeJob* job = static_cast<TPngDecodeJob*>(png_get_io_ptr(png));
    const qint64 read = job->File->read(reinterpret_cast<char*>(data), qint64(length));
    if (read == qint64(length))
        return;
    if (read < 0)
        job->ReadFailed = true;
    else
        job->RanShort = true;
    png_error(png, "Read failed");
}

// Reads the signature and every chunk up to the image data. Plain data only: see above.
bool PngReadHeader(TPngDecodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    png_structp png = job->Png;
    png_set_read_fn(png, job, PngRead);
    png_set_user_limits(png, MaxImageSide, MaxImageSide);
    png_set_chunk_malloc_max(png, MaxPngChunk);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, PngIgnoredChunks, PngIgnoredChunkCount);
    png_read_info(png, job->Info);
    png_get_IHDR(png, job->Info, &job->Width, &job->Height, &job->BitDepth, &job->ColourType, &job->Interlace,
                 nullptr, nullptr);
    job->Alpha =
        (job->ColourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, job->Info, PNG_INFO_tRNS) != 0;
    return true;
}

// Blue, green, red over white from blue, green, red, alpha: c a / 255 + 255 (255 - a) / 255,
// rounded to nearest. a = 0 gives white, a = 255 the colour itself.
void CompositeOnWhite(const png_byte* src, std::uint8_t* dst, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x, src += 4, dst += 3) {
        const int a = src[3];
        const int white = 255 * (255 - a) + 127;
        dst[0] = std::uint8_t((src[0] * a + white) / 255);
        dst[1] = std::uint8_t((src[1] * a + white) / 255);
        dst[2] = std::uint8_t((src[2] * a + white) / 255);
    }
}

// Every colour type and depth becomes 8-bit blue, green, red (and alpha when the file has any):
// palettes and grey expanded, transparency made an alpha channel, 16-bit channels rounded.
bool PngReadPixels(TPngDecodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    png_structp png = job->Png;
    png_set_expand(png);
    png_set_scale_16(png);
    if ((job->ColourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, job->Info);
    const std::size_t channels = job->Alpha ? 4 : 3;
    if (png_get_rowbytes(png, job->Info) != channels * job->Width)
        png_error(png, "Unexpected row size");
    // libpng reports some damage to the image data only as a warning: a checksum that does not
    // match after the last row, or data left over. From here on that refuses the file.
    png_set_benign_errors(png, 0);
    const png_uint_32 height = job->Height;
    const std::size_t rgbaStride = 4 * std::size_t(job->Width);
    if (!job->Alpha) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, job->Rows + job->Stride * std::ptrdiff_t(y), nullptr);
    } else if (passes > 1) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, job->Rgba + rgbaStride * y, nullptr);
        for (png_uint_32 y = 0; y < height; ++y)
            CompositeOnWhite(job->Rgba + rgbaStride * y, job->Rows + job->Stride * std::ptrdiff_t(y),
                             job->Width);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, job->Rgba, nullptr);
            CompositeOnWhite(job->Rgba, job->Rows + job->Stride * std::ptrdiff_t(y), job->Width);
        }
    }
    return true;
}

struct TPngEncodeJob {
    png_structp Png;
    png_infop Info;
    TPngError Error;
    const std::uint8_t* Rows;
    std::ptrdiff_t Stride;
    png_uint_32 Width;
    png_uint_32 Height;
    unsigned char* Buffer; // malloc'ed and grown by PngWrite; freed by the caller
    std::size_t Size;
    std::size_t Capacity;
};

void PngWrite(png_structp png, png_bytep data, std::size_t length) {
    TPngEncodeJob* job = static_cast<TPngEncodeJob*>(png_get_io_ptr(png));
    if (job->Capacity - job->Size < length) {
        // Doubling: a few dozen MiB of file take a handful of copies.
        const std::size_t capacity = std::max({job->Capacity * 2, job->Size + length, std::size_t(MiB)});
        void* grown = std::realloc(job->Buffer, capacity);
        if (grown == nullptr)
            png_error(png, "There is not enough memory to write the picture");
        job->Buffer = static_cast<unsigned char*>(grown);
        job->Capacity = capacity;
    }
    std::memcpy(job->Buffer + job->Size, data, length);
    job->Size += length;
}

void PngFlush(png_structp) {}

bool PngEncode(TPngEncodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    png_structp png = job->Png;
    png_set_write_fn(png, job, PngWrite, PngFlush);
    png_set_IHDR(png, job->Info, job->Width, job->Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, PngLevel);
    png_set_compression_strategy(png, PngStrategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PngFilter);
    png_write_info(png, job->Info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < job->Height; ++y)
        png_write_row(png, job->Rows + job->Stride * std::ptrdiff_t(y));
    png_write_end(png, job->Info);
    return true;
}

std::uint32_t Be32(const char* at) {
    return std::uint32_t(std::uint8_t(at[0])) << 24 | std::uint32_t(std::uint8_t(at[1])) << 16 |
           std::uint32_t(std::uint8_t(at[2])) << 8 | std::uint32_t(std::uint8_t(at[3]));
}

// The whole picture with its alpha, for an interlaced file: held to the limit a surface has.
std::vector<png_byte> PngPictureBuffer(const QString& fileName, png_uint_32 width, png_uint_32 height) {
    const std::int64_t bytes = std::int64_t(4) * width * height;
    try {
        if (bytes <= BitmapByteLimit())
            return std::vector<png_byte>(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
    }
    ReadError(fileName,
              Format("there is not enough memory for its picture of %u x %u pixels", width, height));
}

// A read that libpng gave up: the file could not be read, ended early, or is damaged.
[[noreturn]] void PngRefused(const QString& fileName, const QFile& file, const TPngDecodeJob& job) {
    if (job.ReadFailed)
        ReadError(fileName, LocalText(file.errorString()));
    if (job.RanShort)
        EndsEarly(fileName);
    NotAPicture(fileName, "PNG");
}

} // namespace

void LoadPng(const QString& fileName, TBitmap& bitmap) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        ReadError(fileName, LocalText(file.errorString()));
    const std::int64_t fileSize = file.size();

    // The signature, and the size as the header states it, read here before libpng sees the
    // file: libpng's own limit would refuse a picture too large as well, but only as damaged.
    const QByteArray head = file.peek(24);
    if (head.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(head.constData()), 0, 8) != 0)
        NotAPicture(fileName, "PNG");
    if (head.size() == 24 && head.mid(12, 4) == "IHDR") {
        const std::int64_t width = Be32(head.constData() + 16);
        const std::int64_t height = Be32(head.constData() + 20);
        if (!SideFits(width) || !SideFits(height))
            SizeRefused(fileName, width, height);
    }

    TPngDecodeJob job{};
    job.File = &file;
    job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.Error, PngErrorExit, PngWarning);
    if (job.Png != nullptr)
        job.Info = png_create_info_struct(job.Png);
    struct TDestroy {
        TPngDecodeJob& Job;
        ~TDestroy() { png_destroy_read_struct(&Job.Png, &Job.Info, nullptr); }
    } destroy{job};
    if (job.Info == nullptr)
        ReadError(fileName, "there is not enough memory to read it");

    if (!PngReadHeader(&job))
        PngRefused(fileName, file, job);
    if (!SideFits(job.Width) || !SideFits(job.Height))
        SizeRefused(fileName, job.Width, job.Height);
    const int channels = job.ColourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : job.ColourType == PNG_COLOR_TYPE_RGB     ? 3
                         : job.ColourType == PNG_COLOR_TYPE_GA      ? 2
                                                                    : 1;
    const std::int64_t rawBytes =
        std::int64_t(job.Height) * (1 + (std::int64_t(job.Width) * channels * job.BitDepth + 7) / 8);
    if (rawBytes > fileSize * MaxPngRatio)
        EndsEarly(fileName);

    TBitmap result;
    AllocateFor(fileName, result, int(job.Width), int(job.Height));
    std::vector<png_byte> rgba;
    if (job.Alpha && job.Interlace != PNG_INTERLACE_NONE)
        rgba = PngPictureBuffer(fileName, job.Width, job.Height);
    else if (job.Alpha)
        rgba.resize(4 * std::size_t(job.Width));
    job.Rows = result.ScanLine(0);
    job.Stride = result.BytesPerLine();
    job.Rgba = rgba.data();
    if (!PngReadPixels(&job))
        PngRefused(fileName, file, job);
    std::swap(bitmap, result);
}

void SavePng(const QString& fileName, const TBitmap& bitmap) {
    TBitmap scratch;
    const TBitmap& source = ColourPixels(bitmap, scratch);
    if (source.Width() <= 0 || source.Height() <= 0)
        WriteError(fileName, "the picture is empty");

    TPngEncodeJob job{};
    job.Rows = source.ScanLine(0);
    job.Stride = source.BytesPerLine();
    job.Width = png_uint_32(source.Width());
    job.Height = png_uint_32(source.Height());
    job.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.Error, PngErrorExit, PngWarning);
    if (job.Png != nullptr)
        job.Info = png_create_info_struct(job.Png);
    struct TRelease {
        TPngEncodeJob& Job;
        ~TRelease() {
            png_destroy_write_struct(&Job.Png, &Job.Info);
            std::free(Job.Buffer);
        }
    } release{job};
    if (job.Info == nullptr)
        WriteError(fileName, "there is not enough memory to write it");

    if (!PngEncode(&job))
        WriteError(fileName, job.Error.Message);
    TFileWriter file(fileName);
    file.Reserve(std::int64_t(job.Size));
    file.Write(job.Buffer, job.Size);
    file.Commit();
}

// ---- Preview ------------------------------------------------------------------------------------

namespace {

// Qt's readers report damaged data (a cut-off scan, a bad code) as warnings on the terminal and
// still give a picture: a preview keeps them off the terminal and takes any of them as "damaged".
class TQuietMessages {
public:
    TQuietMessages()
        : FOld(
              qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++Count; })) {
        Count = 0;
    }
    ~TQuietMessages() { qInstallMessageHandler(FOld); }
    TQuietMessages(const TQuietMessages&) = delete;
    TQuietMessages& operator=(const TQuietMessages&) = delete;

    bool Heard() const { return Count > 0; }

private:
    static inline int Count = 0;
    QtMessageHandler FOld;
};

} // namespace

QImage ReadPreview(const QString& fileName, QSize box) {
    // Beyond these a preview would keep the dialog waiting: such files show none.
    constexpr qint64 MaxFileBytes = qint64(256) << 20;
    constexpr qint64 MaxPixels = qint64(40) << 20;
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > MaxFileBytes || box.isEmpty())
        return QImage();
    TQuietMessages quiet;
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg" && format != "png")
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels)
        return QImage();
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || quiet.Heard())
        return QImage();
    if (image.hasAlphaChannel()) {
        // Laid over white, as the picture opens.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        return opaque;
    }
    return image;
}

} // namespace ptv
