// Scaling a whole picture to a new size with a choice of filter. Separable: each output pixel is a
// weighted sum of the source pixels its filter covers, the filter widened by the reduction factor
// when the picture gets smaller, the weights normalised to one, and the result clamped to 0..255
// (the ringing of the cubic and Lanczos kernels goes no further). A side whose size does not change
// is copied, so scaling to the same size gives back every byte; Box to a whole fraction of the size
// is the exact average of each block, halves to even. Other scalings sum in single precision, each
// byte within one of the exact sum, and off it only where that sum lies within a rounding error of
// a half. 24-bit surfaces; any other is made 24-bit first. Any thread, one surface per call; big
// pictures are split between the pool's threads.
#pragma once

#include "ptvShared.h"

namespace ptv {

enum TResampleFilter {
    rfBox,      // area average: each source pixel weighs by how much of it the output pixel covers
    rfBicubic,  // the cubic convolution kernel with a = -0.5, support 2
    rfLanczos3, // sinc windowed by sinc, support 3
};

// Scales source into target at width x height, each channel rounded to nearest, halves to even.
// Raises an Exception, as TBitmap does, for a size below 1 or a target that cannot be made, and
// for an empty source; target is then unchanged. source and target may be the same bitmap.
void ScaleBitmap(const TBitmap& source, TBitmap& target, int width, int height, TResampleFilter filter);

} // namespace ptv
