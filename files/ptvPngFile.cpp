#include "ptvPngFile.h"

#include "ptvFileText.h"
#include "ptvFileWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>
#include <zlib.h>

// libpng reports errors through an error function that must not return. Ours keeps the message
// and longjmps back to the setjmp in the function that called into libpng, exactly as for JPEG:
// those functions hold plain data only and return false; their ordinary C++ callers throw. The
// read and write structs are made and destroyed by the callers. Warnings say nothing: a file that
// loads, loads quietly.

namespace ptv {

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
                             int(job->Width));
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, job->Rgba, nullptr);
            CompositeOnWhite(job->Rgba, job->Rows + job->Stride * std::ptrdiff_t(y), int(job->Width));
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

void LoadPng(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds) {
    TFileReader opened(fileName);
    if (!opened.IsOpen())
        ReadError(fileName, opened.Reason());
    QFile file;
    if (!opened.HandTo(file))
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
        GuardSize(fileName, width, height);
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
    GuardSize(fileName, job.Width, job.Height);
    const int channels = job.ColourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : job.ColourType == PNG_COLOR_TYPE_RGB     ? 3
                         : job.ColourType == PNG_COLOR_TYPE_GA      ? 2
                                                                    : 1;
    const std::int64_t rawBytes =
        std::int64_t(job.Height) * (1 + (std::int64_t(job.Width) * channels * job.BitDepth + 7) / 8);
    if (rawBytes > fileSize * MaxPngRatio)
        EndsEarly(fileName);

    TBitmap result;
    AllocateFor(fileName, result, int(job.Width), int(job.Height), bounds);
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
    const TBitmap& source = PixelsToWrite(fileName, bitmap, scratch);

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
    TFileWriter::WriteWhole(fileName, job.Buffer, job.Size);
}

} // namespace ptv
