// PNG files through libpng. Failures raise an Exception and leave the surface as it was.
#pragma once

#include "ptvImageKind.h"

#include <QString>

namespace ptv {

// Reads a PNG file of any colour type, bit depth and interlacing into a 24-bit surface: 16-bit
// channels rounded to 8, transparency laid over white, no gamma or colour profile applied. A cut
// or damaged file is an error, never a half-loaded picture.
void LoadPng(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds = {});
// Writes the surface as an 8-bit RGB PNG file, not interlaced.
void SavePng(const QString& fileName, const TBitmap& bitmap);

} // namespace ptv
