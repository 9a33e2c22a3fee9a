#include "ptvJpegFile.h"

#include "ptvFileText.h"
#include "ptvFileWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: the message codes by which warnings are judged.
#include <jerror.h>

// libjpeg reports errors by calling error_exit, which must not return. Ours formats the message
// and longjmps back to the setjmp in the function that called into libjpeg. Those functions hold
// plain data only (no object with a destructor lives in their frames), so the jump skips nothing;
// they return false and their caller, an ordinary C++ function, throws. The job structs and
// their clean-up live with the caller. The jobs start zeroed, and jpeg_destroy_* is safe on a
// zeroed or half-made struct, so the caller destroys whatever happened.

namespace ptv {

namespace {

// A JPEG file is read whole into memory; nothing the program can hold comes near this.
constexpr qint64 MaxJpegFileSize = qint64(512) << 20;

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
    // The size of the picture decoded: the file's, or a reduced scale of it.
    JDIMENSION OutputWidth;
    JDIMENSION OutputHeight;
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
    return true;
}

// 1, 2, 4 or 8: the most libjpeg may divide the sides of a width x height picture by while it
// still covers fit when fitted into it (1 for an empty fit).
unsigned ScaleDivisorFor(JDIMENSION width, JDIMENSION height, QSize fit) {
    if (fit.isEmpty())
        return 1;
    const QSize wanted = QSize(int(width), int(height))
                             .scaled(fit, Qt::KeepAspectRatio)
                             .boundedTo(QSize(int(width), int(height)));
    for (unsigned divisor = 8; divisor > 1; divisor /= 2)
        if ((width + divisor - 1) / divisor >= unsigned(wanted.width()) &&
            (height + divisor - 1) / divisor >= unsigned(wanted.height()))
            return divisor;
    return 1;
}

bool JpegReadPixels(TJpegDecodeJob* job) {
    if (setjmp(job->Error.Jump))
        return false;
    jpeg_decompress_struct* info = &job->Info;
    jpeg_start_decompress(info);
    if (info->output_width != job->OutputWidth || info->output_height != job->OutputHeight) {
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
    TFileReader opened(fileName);
    if (!opened.IsOpen())
        ReadError(fileName, opened.Reason());
    QFile file;
    if (!opened.HandTo(file))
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

void LoadJpeg(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds) {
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
    GuardSize(fileName, width, height);
    if (bounds.FullSize)
        *bounds.FullSize = QSize(int(width), int(height));
    // libjpeg scales by num / denom and rounds the sides up.
    const unsigned divisor = ScaleDivisorFor(width, height, bounds.Fit);
    job.Info.scale_num = 1;
    job.Info.scale_denom = divisor;
    job.OutputWidth = (width + divisor - 1) / divisor;
    job.OutputHeight = (height + divisor - 1) / divisor;

    TBitmap result;
    AllocateFor(fileName, result, int(job.OutputWidth), int(job.OutputHeight), bounds);
    std::vector<JSAMPLE> cmykRow;
    if (job.Cmyk)
        cmykRow.resize(std::size_t(4) * job.OutputWidth);
    job.Rows = result.ScanLine(0);
    job.Stride = result.BytesPerLine();
    job.CmykRow = cmykRow.data();
    if (!JpegReadPixels(&job))
        JpegReadError(fileName, job.Error);
    std::swap(bitmap, result);
}

void SaveJpeg(const QString& fileName, const TBitmap& bitmap) {
    TBitmap scratch;
    const TBitmap& source = PixelsToWrite(fileName, bitmap, scratch);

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
    TFileWriter::WriteWhole(fileName, job.Buffer, job.Size);
}

} // namespace ptv
