// Turns and flips of a whole picture: byte moves only, so each is exact (a quarter turn four times,
// a half turn or a flip twice, gives back every byte). Quarter turns work in square blocks that stay
// in the cache on both sides, the blocks' rows split between the pool's threads. 24-bit surfaces;
// any other is made 24-bit first. Any thread, one surface per call.
#pragma once

#include "ptvShared.h"

namespace ptv {

// A quarter turn of source into target, which takes the turned size (height by width).
void RotateClockwise(const TBitmap& source, TBitmap& target);
void RotateCounterClockwise(const TBitmap& source, TBitmap& target);
// In place.
void Rotate180(TBitmap& bitmap);
void FlipHorizontally(TBitmap& bitmap); // left and right change places
void FlipVertically(TBitmap& bitmap);   // top and bottom change places

} // namespace ptv
