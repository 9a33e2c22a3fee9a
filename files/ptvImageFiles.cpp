#include "ptvImageFiles.h"

#include "ptvFileWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: the message codes by which warnings are judged.
#include <jerror.h>

namespace ptv {

namespace {

// The largest side we accept from a file; TBitmap refuses anything larger anyway, and this keeps
// every size product below in 64-bit range with room to spare.
constexpr int MaxImageSide = 65535;
// A JPEG file is read whole into memory; nothing the program can hold comes near this.
constexpr qint64 MaxJpegFileSize = qint64(512) << 20;
constexpr std::int64_t MiB = std::int64_t(1) << 20;

std::string FileNameText(const QString& fileName) {
    return fileName.toLocal8Bit().toStdString();
}

std::string Text(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// Every message names the file and says what is wrong in one sentence a painter reads:
//   Cannot open "/home/ann/cat.jpg": it is not a JPEG picture, or it is damaged.
[[noreturn]] void ReadError(const QString& fileName, const std::string& reason) {
    throw Exception(
        Format("Cannot open \"%s\": %s.", FileNameText(fileName).c_str(), AsClause(reason).c_str()));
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

void LoadBmp(const QString& fileName, TBitmap& bitmap) {
    TBmpSource file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        ReadError(fileName, Text(file.errorString()));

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

void SaveBmp(const QString& fileName, const TBitmap& bitmap) {
    TBitmap scratch;
    const TBitmap& source = ColourPixels(bitmap, scratch);
    const int width = source.Width();
    const int height = source.Height();
    if (width <= 0 || height <= 0)
        WriteError(fileName, "the picture is empty");
    // Rows are padded to 4 bytes as in the surface; both size fields of the headers are 32-bit.
    const std::int64_t stride = TBitmap::StrideFor(width, pf24bit);
    const std::int64_t imageBytes = stride * height;
    if (imageBytes > std::int64_t(UINT32_MAX) - std::int64_t(BmpHeaderSize))
        WriteError(fileName, "the picture is too large for a BMP file");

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

    TFileWriter file(fileName);
    file.Reserve(std::int64_t(BmpHeaderSize) + imageBytes);
    file.Write(header, sizeof header);
    // Whole rows, bottom row first, gathered into blocks of about 1 MiB; the padding is written
    // as zeros whatever the surface holds there.
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    const std::size_t pixelBytes = std::size_t(3) * std::size_t(width);
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, std::size_t(MiB) / rowBytes);
    std::vector<std::uint8_t> block(rowsPerBlock * rowBytes, 0);
    std::size_t used = 0;
    for (int row = height - 1; row >= 0; --row) {
        std::memcpy(block.data() + used, source.ScanLine(row), pixelBytes);
        used += rowBytes;
        if (used == block.size() || row == 0) {
            file.Write(block.data(), used);
            used = 0;
        }
    }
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
// - stray bytes before a marker, and what only concerns the headers (an unknown JFIF revision
//   or Adobe transform, a bad ICC profile): the picture is whole, other viewers show it;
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
    jpeg_finish_decompress(info);
    if (!JpegComplete(info, job->Error)) {
        job->Error.Outcome = joEndedEarly;
        return false;
    }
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
        ReadError(fileName, Text(file.errorString()));
    // The size as measured now: a buffer of just that size, and a file that grows meanwhile is
    // read as it was.
    const qint64 size = file.size();
    if (size > MaxJpegFileSize)
        ReadError(fileName, "the file is too large to be a picture");
    QByteArray bytes = file.read(size);
    if (file.error() != QFileDevice::NoError)
        ReadError(fileName, Text(file.errorString()));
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
}

void SaveImageFile(const QString& fileName, int kind, const TBitmap& bitmap) {
    if (kind == ikBmp)
        SaveBmp(fileName, bitmap);
    else if (kind == ikJpeg)
        SaveJpeg(fileName, bitmap);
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
    return image;
}

} // namespace ptv
