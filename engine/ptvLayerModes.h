// How a layer's row of straight-alpha pixels lays onto what is below it: the layer modes, each by
// the W3C Compositing and Blending formulas on the stored values, and the "Clip to below" flag.
// The mode is chosen once per row; every pixel then goes through one function of that mode.
#pragma once

#include "ptvLayerSurface.h"

#include <cstdint>

namespace ptv {

enum TLayerMode : int {
    lmNormal,
    lmMultiply,
    lmScreen,
    lmOverlay,
    lmDarken,
    lmLighten,
    lmColorDodge,
    lmColorBurn,
    lmHardLight,
    lmSoftLight,
    lmDifference,
    lmExclusion,
    lmHue,
    lmSaturation,
    lmColor,
    lmLuminosity,
    lmLinearDodge,
    lmLinearBurn,
    lmErase,
    lmDestinationIn,
    lmDestinationAtop,
};
constexpr int LayerModeCount = 21;

// Composites Count pixels of Src, with the layer's Opacity (0..255), onto the straight-alpha row
// Backdrop, in place. The blend modes go source-over, or source-atop when ClipToBelow; Erase, and
// the mask ops Destination In and Destination Atop, take no clipping. A Mode outside the list
// composites as Normal.
//
// Opacity scales the source's alpha. For the mask ops, whose full effect does not vanish with the
// source's alpha, it instead fades between the backdrop and their full result, so that a layer at
// opacity 0 leaves the backdrop as it is in every mode. A source pixel of alpha 0 leaves its
// backdrop pixel byte for byte in every mode but those two (which keep the backdrop only where the
// source is). A result of alpha 0 keeps the backdrop's colour bytes.
//
// Each colour and the alpha is rounded to the nearest byte, halves to even, as the exact fraction
// would be: a plain double-precision reference of the formulas agrees within one level. Normal,
// Multiply, Screen, Darken, Lighten, Difference, Linear Dodge, Linear Burn and Erase run on exact
// integers, on AVX2 where the processor has it; the other modes take the reference rows below.
// Either way the bytes are those of the reference rows.
void CompositeLayerRow(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                       bool ClipToBelow);

// The same onto the opaque 24-bit background: BackdropBgr holds Count pixels of blue, green, red,
// alpha 255 throughout. The result goes to Dest, straight alpha, since Erase and the mask ops can
// make it less than opaque. Dest must not overlap BackdropBgr.
void CompositeLayerRowOnOpaque(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src, int Count,
                               std::uint8_t Opacity, int Mode, bool ClipToBelow);

// The double-precision rows that the two above are held to byte for byte: the formulas worked
// in doubles, a result within 2^-36 of a half (which the rational modes' results are only when
// exactly a half) taken as that half and rounded to even. For tests and benchmarks.
void CompositeLayerRowReference(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                                bool ClipToBelow);
void CompositeLayerRowOnOpaqueReference(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src,
                                        int Count, std::uint8_t Opacity, int Mode, bool ClipToBelow);

// The checkerboard that transparent parts of a picture show on the screen: squares of
// CheckerSquare pixels fixed to the canvas, CheckerLight in the square at the canvas's top-left
// corner and every other square, CheckerDark in the rest (0xRRGGBB).
constexpr int CheckerSquare = 8;
constexpr std::uint32_t CheckerLight = 0xFFFFFF;
constexpr std::uint32_t CheckerDark = 0xCCCCCC;

// Count straight-alpha pixels of Src, Normal at full opacity over the checkerboard, into Dest as
// 0xffRRGGBB words (the screen's 32-bit format); (X, Y) is the canvas pixel of the first, and may
// lie outside the canvas on either side. The same bytes as CompositeLayerRowOnOpaque onto the
// checkerboard's colours.
void RgbaRowOverCheckerToRgb32(std::uint32_t* Dest, const TRgba* Src, int Count, int X, int Y);

// The same over white into blue-green-red bytes (3 a pixel): the picture as it is saved, copied
// and printed.
void RgbaRowOverWhiteToBgr(std::uint8_t* Dest, const TRgba* Src, int Count);

} // namespace ptv
