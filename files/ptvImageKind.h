// The part the image formats share: the kinds of picture file and how a file's kind is told, the
// bounds a read keeps to, and, for the format units (ptvBmpFile, ptvJpegFile, ptvPngFile), the
// guard on a picture's size and the messages a failed read or write raises.
//
// Every way a picture is opened reads the kind from the file itself, so that a picture saved under
// a misleading name still opens; the name decides only what the contents cannot (a file too short
// or unreadable to tell).
#pragma once

#include "ptvFileReader.h"
#include "ptvShared.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

namespace ptv {

// The file kinds of a document: the numbers are those of the document's FFileKind.
enum TImageKind : int { ikBmp = 2, ikJpeg = 3, ikPng = 4 };

// ikBmp, ikJpeg or ikPng by the file's signature ("BM"; FF D8 FF; the eight bytes of PNG), or 0
// when the file cannot be read, is no regular file (read without waiting: see TFileReader) or
// starts with none of them. The second form reads an open file from its start.
int SniffImageKind(const QString& fileName);
int SniffImageKind(const TFileReader& file);
// ikBmp for .bmp, ikJpeg for .jpg, .jpeg and .jpe, ikPng for .png (any case), else 0.
int ImageKindOfName(const QString& fileName);
// The kind to read a file as: what its first bytes say, else the kind guessed from the name or the
// dialog.
int ImageKindToRead(const QString& fileName, int guessed);

// What a read may take on. Open reads with none; a preview reads with both.
struct TReadBounds {
    // The most pixels a read may decode into; a larger picture is refused from its header, before
    // a pixel of it is decoded. 0: as many as a canvas can hold.
    std::int64_t MaxPixels = 0;
    // The size the picture is wanted at. A JPEG is decoded at the smallest of its reduced scales
    // (1/2, 1/4, 1/8) whose picture still covers this box when fitted into it; other kinds, and an
    // empty box, read at full size. Damage is judged the same at every scale.
    QSize Fit;
    // Where a read reports the picture's size in its file, which a reduced scale does not show;
    // may be null.
    QSize* FullSize = nullptr;
};

// ---- For the format units ----------------------------------------------------------------------

// The largest side a picture may have; TBitmap refuses anything larger anyway, and this keeps
// every size product in the readers in 64-bit range with room to spare.
constexpr int MaxImageSide = 65535;
constexpr std::int64_t MiB = std::int64_t(1) << 20;

// Every message names the file and says what is wrong in one sentence a painter reads:
//   Cannot open "/home/ann/cat.jpg": it is not a JPEG picture, or it is damaged.
[[noreturn]] void ReadError(const QString& fileName, const std::string& reason);
[[noreturn]] void WriteError(const QString& fileName, const std::string& reason);
// A file that is not of the kind it was opened as, or whose headers make no sense.
[[noreturn]] void NotAPicture(const QString& fileName, const char* kind);
// A file whose headers are sound but whose picture data stops short.
[[noreturn]] void EndsEarly(const QString& fileName);

// The size a file's headers give, refused unless each side is 1 to MaxImageSide pixels. The
// height's sign is not looked at (a top-down BMP stores it negative).
void GuardSize(const QString& fileName, std::int64_t width, std::int64_t height);

// A temporary surface of the size to be decoded, made before any pixel is: a size beyond the
// bounds, or one the program cannot hold, is reported under the file's name.
void AllocateFor(const QString& fileName, TBitmap& bitmap, int width, int height, const TReadBounds& bounds);

// Qt refuses images above an allocation limit (128 MB in Debian's Qt 6.4), far below the
// canvases the program makes, and says nothing. Raised for one read to what a picture of this
// size needs at bytesPerPixel (4 for the 32-bit formats, 8 for the 16-bit channels of a PNG), put
// back when the object goes.
class TAllocationLimit {
public:
    TAllocationLimit(int width, int height, int bytesPerPixel = 4);
    ~TAllocationLimit();
    TAllocationLimit(const TAllocationLimit&) = delete;
    TAllocationLimit& operator=(const TAllocationLimit&) = delete;

private:
    int FOld;
};

// The 24-bit pixels of a surface to be written under fileName: the surface itself, or a converted
// copy of an 8-bit one in scratch. An empty surface raises.
const TBitmap& PixelsToWrite(const QString& fileName, const TBitmap& bitmap, TBitmap& scratch);

// One row of blue, green, red, alpha pixels as blue, green, red over white:
// c a / 255 + 255 (255 - a) / 255, rounded to nearest, so a = 0 gives white and a = 255 the colour
// itself. How a picture with transparency (a PNG file, the clipboard's) becomes a canvas.
void CompositeOnWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width);

} // namespace ptv
