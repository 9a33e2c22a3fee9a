// JPEG files through libjpeg: colour, grey, CMYK and YCCK pictures, baseline, progressive and
// arithmetic-coded, read whole or at a reduced scale; written as baseline colour at quality 90. A
// damaged or cut file is refused, never half loaded; failures raise an Exception and leave the
// surface as it was.
#pragma once

#include "ptvImageKind.h"

#include <QString>

namespace ptv {

// Reads a JPEG file into a 24-bit surface: at full size, or at the reduced scale bounds.Fit asks
// for, judged for damage the same way at every scale.
void LoadJpeg(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds = {});
// Writes the surface as a baseline colour JPEG file at quality 90.
void SaveJpeg(const QString& fileName, const TBitmap& bitmap);

} // namespace ptv
