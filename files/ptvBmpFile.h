// BMP files: read through our own reader for the uncompressed 16-, 24- and 32-bit files, and
// through Qt's for every other variant; written by our own 24-bit writer. Failures raise an
// Exception and leave the surface as it was; the file is written to a temporary file beside it and
// renamed over it only when complete.
#pragma once

#include "ptvImageKind.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ptv {

// Reads a BMP file (1/4/8/16/24/32-bit, RLE, top-down, OS/2) into a 24-bit surface.
void LoadBmp(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds = {});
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

} // namespace ptv
