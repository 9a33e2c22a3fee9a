// Image files: BMP, JPEG and PNG read into and written from a colour surface. BMP goes through
// Qt's reader (every variant it reads) and our own 24-bit writer; JPEG through libjpeg and PNG
// through libpng directly. Every failure raises an Exception with a short reason and leaves the
// surface as it was; sizes are checked before anything is allocated; files are written to a
// temporary file in the target's folder and renamed over it only when complete. User-interface
// thread only, but for the BMP encoder below.
#pragma once

#include "ptvShared.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ptv {

// The file kinds of a document: the numbers are those of the document's FFileKind.
enum TImageKind : int { ikBmp = 2, ikJpeg = 3, ikPng = 4 };

// Reads a BMP file (1/4/8/16/24/32-bit, RLE, top-down, OS/2) into a 24-bit surface.
void LoadBmp(const QString& fileName, TBitmap& bitmap);
// Writes the surface as an uncompressed 24-bit BMP file.
void SaveBmp(const QString& fileName, const TBitmap& bitmap);

// The bytes of that BMP file for any writer: Size() is the file's length, and Write hands every
// byte to the sink in order, in blocks of about 1 MiB. An empty surface, or one too large for the
// format, raises at construction under fileName. It reads nothing but the surface (an 8-bit one is
// converted into a copy at construction), so it may run on any thread while no other thread
// changes the surface; the recovery writer encodes its canvas copies this way.
class TBmpEncoder {
public:
    TBmpEncoder(const QString& fileName, const TBitmap& bitmap);
    TBmpEncoder(const TBmpEncoder&) = delete;
    TBmpEncoder& operator=(const TBmpEncoder&) = delete;
    std::int64_t Size() const { return FSize; }
    void Write(const std::function<void(const void* data, std::size_t size)>& sink) const;

private:
    TBitmap FScratch;
    const TBitmap& FSource;
    std::int64_t FSize = 0;
};
// Reads a JPEG file (colour, grey, CMYK or YCCK) at full size into a 24-bit surface. A corrupt or
// truncated file is an error, never a half-loaded picture.
void LoadJpeg(const QString& fileName, TBitmap& bitmap);
// Writes the surface as a baseline colour JPEG file at quality 90.
void SaveJpeg(const QString& fileName, const TBitmap& bitmap);
// Reads a PNG file of any colour type, bit depth and interlacing into a 24-bit surface: 16-bit
// channels rounded to 8, transparency laid over white, no gamma or colour profile applied. A cut
// or damaged file is an error, never a half-loaded picture.
void LoadPng(const QString& fileName, TBitmap& bitmap);
// Writes the surface as an 8-bit RGB PNG file, not interlaced.
void SavePng(const QString& fileName, const TBitmap& bitmap);

// A small picture of an image file (BMP, JPEG or PNG, told by its content) fitted into box, for a
// preview: read scaled where the format allows, and only from a file and a picture of bounded
// size. Never raises and never reports: a file that is too large, damaged or of another kind gives
// a null image.
QImage ReadPreview(const QString& fileName, QSize box);

// By kind; any other kind reads or writes nothing.
void LoadImageFile(const QString& fileName, int kind, TBitmap& bitmap);
void SaveImageFile(const QString& fileName, int kind, const TBitmap& bitmap);

} // namespace ptv
