// The whole-canvas filters of the Filters menu. Each changes the canvas it is given in place and
// knows nothing of documents: the frame records the undo step and repaints.
//
// Sharpen and soften read only the picture as it was before the filter, whatever the order in which
// pixels are written; the outermost rows and columns keep their bytes and channels never mix. They
// run on the vector units the processor has (AVX2 or AVX-512 where present) and give the same
// bytes as the plain path, which the tests hold them to.
#pragma once

#include "ptvShared.h"

#include <cstdint>
#include <vector>

namespace ptv {

// Complements every pixel as stored: on a colour surface each byte v becomes 255 - v; an 8-bit
// surface keeps its palette and has its indices complemented. Applied twice it restores the canvas.
void InvertImage(TBitmap& canvas);

// Forces 24-bit, then writes each pixel's grey level, (77 R + 151 G + 28 B) >> 8, into its three
// bytes.
void GrayscaleImage(TBitmap& canvas);

// Forces 24-bit, then recomputes every inner pixel channel by channel from its neighbourhood.
// Mode 0 sharpens: 2.2 × centre − 0.3 × (above + below + left + right), formed in extended
// precision, rounded to nearest with halves to even and limited to 0..255. Mode 1 softens: the
// median of the 3 × 3 block. Canvases of width or height 2 or less have no inner pixel. Any other
// mode leaves the pixels alone.
void NeighbourhoodFilter(TBitmap& canvas, std::uint8_t mode);

// The sharpened value of one channel byte from its centre and the sum of its four neighbours
// (0..1020), exactly as the extended-precision formula gives it.
std::uint8_t SharpenValue(int centre, int neighbourSum);

// Which instructions the filters use: the widest the processor has (AVX-512 serves sharpen; the
// other filters use AVX2 on it). Tests run every path the processor has and compare them.
enum class TFilterPath { Plain, Avx2, Avx512 };
// The paths this processor runs, the plain one first and the default last.
std::vector<TFilterPath> AvailableFilterPaths();
TFilterPath DefaultFilterPath();
void GrayscaleImage(TBitmap& canvas, TFilterPath path);
void NeighbourhoodFilter(TBitmap& canvas, std::uint8_t mode, TFilterPath path);

} // namespace ptv
