// Painting a dab on a layer: the brush's paint laid through its tip onto a layer's straight-alpha
// tiles in the seven blend modes, the eraser taking alpha away, and the tip's paint taking up the
// layer (or the composite of all layers) under it. The 24-bit background keeps StampDab and the
// picture's own pick-up; these are the same dab on a layer, so that an opaque part of a layer
// paints byte for byte as the background.
//
// Coordinates: a dab's surfaces (its colours, its mask, the tip's colours) are the tip's square,
// and (X, Y) is the layer pixel under their top-left pixel, any value, negative included, on the
// canvas or off it. Only the layer pixels under the tip are read or written, and only inside Clip
// when one is given (the canvas, say, to keep a stroke from growing tiles past its edges); by
// default the whole layer is open. A tile is made only where a pixel is written. Nothing here
// saves anything for undo: the caller saves the tiles of the dab's rectangle, X, Y and the tip's
// size, before the call.
//
// Mask bytes are the brush's: 255 leaves the pixel under it alone, 0 is full effect. Strength is
// 16.16 fixed point as a dab's, limited to 0..65536; 0 touches nothing.
//
// Standard library only; the caller's thread, a big dab's rows split between the pool's threads.
#pragma once

#include "ptvLayerSurface.h"
#include "ptvShared.h"

#include <climits>
#include <cstddef>

namespace ptv {

// No limit: every layer pixel under the tip is open.
inline constexpr TPictureRect WholeLayer{INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX};

// Lays Colours (24-bit) through Mask (8-bit) onto the layer with the brush's blend Mode (a
// TBlendMode; any other value is Normal). The stamp is the part of the mask that Colours covers.
// With a = ((255 * Strength) >> 16) * c >> 8, c the coverage of the mask byte, and r the blend of
// the layer's byte d and the paint's byte s, each pixel of layer alpha:
// - 255 takes StampDab's step on its colour bytes, exactly (alpha stays 255);
// - 0 becomes the paint's colour with alpha a;
// - anything else takes the paint as source-over in reals, its colour first mixed with the blend
//   by the layer's alpha (Cs' = (1 - αd) s + αd r): alpha exact, colour within one level.
// Where a is 0 the pixel is left as it is. LockAlpha: every pixel takes the opaque step on its
// colour and keeps its alpha, so a transparent pixel stays untouched and no tile is made.
void StampDabOnLayer(TRgbaTiles& Layer, int X, int Y, const TBitmap& Colours, const TBitmap& Mask,
                     int Strength, int Mode, bool LockAlpha, const TPictureRect& Clip = WholeLayer);

// The eraser: each pixel's alpha moves toward 0 by the Normal step of StampDab (the alpha byte
// taken as d, 0 as the blend), its colour bytes kept as they are. No tile is made. (A Lock alpha
// layer takes no erasing: the caller does not call this.)
void EraseDabOnLayer(TRgbaTiles& Layer, int X, int Y, const TBitmap& Mask, int Strength,
                     const TPictureRect& Clip = WholeLayer);

// Pick-up from the active layer: every byte of TipColours (24-bit, the tip's square; its top-left
// on layer pixel X, Y) moves toward the colour of the layer pixel under it by StampDab's Normal
// step, with 255 - α of that layer pixel as the mask byte: an opaque pixel gives full coverage, as
// on the background, and a transparent one leaves the tip's paint as it is (so do pixels outside
// Clip). Strength is the pick-up's, NearestInt(absorption * 65536) as on the background. The layer
// is only read.
void PickUpFromLayer(TBitmap& TipColours, const TRgbaTiles& Layer, int X, int Y, int Strength,
                     const TPictureRect& Clip = WholeLayer);

// The same from a straight-alpha buffer of the tip's square: Composite holds the picture's
// composite of all layers under the tip, TipColours' width and height, its rows Stride pixels
// apart (Stride >= the width), pixel (0, 0) under the tip's top-left pixel. Pixels the caller has
// nothing for (off the canvas) are given alpha 0 and leave the tip's paint as it is.
void PickUpFromComposite(TBitmap& TipColours, const TRgba* Composite, std::ptrdiff_t Stride, int Strength);

} // namespace ptv
