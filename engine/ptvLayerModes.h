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
// Worked in double precision, each colour and the alpha rounded to the nearest byte, halves to
// even; a plain double-precision reference of the formulas agrees within one level.
void CompositeLayerRow(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                       bool ClipToBelow);

// The same onto the opaque 24-bit background: BackdropBgr holds Count pixels of blue, green, red,
// alpha 255 throughout. The result goes to Dest, straight alpha, since Erase and the mask ops can
// make it less than opaque. Dest must not overlap BackdropBgr.
void CompositeLayerRowOnOpaque(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src, int Count,
                               std::uint8_t Opacity, int Mode, bool ClipToBelow);

} // namespace ptv
