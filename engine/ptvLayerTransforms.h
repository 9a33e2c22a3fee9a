// The whole-picture commands on the layers above the background (turns, flips, scaling) and the
// filters on one layer. A layer is its surface of straight-alpha tiles placed on the canvas at its
// offset; its pixels off the canvas count as much as those on it, so they turn, flip and scale
// with the canvas. Every function makes a NEW surface and leaves the one it was given alone: the
// undo history keeps the old surface by sharing it (ptvLayerStack.h).
//
// Resize canvas needs nothing here: the background keeps its top-left corner where it is, so every
// layer keeps its offset and its pixels, and what the larger canvas adds is transparent on a layer
// wherever the layer holds nothing.
//
// Standard library only; any thread, one surface per call.
#pragma once

#include "ptvLayerStack.h"
#include "ptvResample.h"

#include <memory>

namespace ptv {

// A layer's pixels and where their pixel (0, 0) lies on the canvas.
struct TPlacedSurface {
    std::shared_ptr<TRgbaTiles> Pixels;
    int OffsetX = 0, OffsetY = 0;
};

// The turns and flips, as the background's (ptvTransforms.h) on a canvas of width x height.
enum TLayerTurn {
    ltClockwise,        // canvas pixel (x, y) goes to (height - 1 - y, x)
    ltCounterClockwise, // (y, width - 1 - x)
    ltHalf,             // (width - 1 - x, height - 1 - y)
    ltFlipHorizontally, // (width - 1 - x, y)
    ltFlipVertically,   // (x, height - 1 - y)
};

// The layer's pixels turned or flipped with a canvas of width x height: byte moves only, tile by
// tile, so each is exact.
TPlacedSurface TurnLayer(const TRgbaTiles& pixels, int offsetX, int offsetY, int width, int height,
                         TLayerTurn turn);

// The layer's pixels scaled with a canvas of width x height to newWidth x newHeight, by the
// background's resampling (ScaleBitmap) run on premultiplied colour and on alpha, then divided back
// to straight alpha (nearest, halves to even), so that transparent pixels lend no colour to their
// neighbours. The canvas is cut into cells of its own size, and the layer is scaled over the cells
// its pixels meet as one picture: a layer within the canvas is scaled as the canvas is, its edges
// where the canvas's are, and where it is opaque over the whole canvas its colour comes out byte
// for byte as the background's would. Raises as ScaleBitmap does.
TPlacedSurface ScaleLayer(const TRgbaTiles& pixels, int offsetX, int offsetY, int width, int height,
                          int newWidth, int newHeight, TResampleFilter filter);

// Every layer of the stack (groups' children included) given its new surface and offset.
void TurnLayers(TLayerStack& layers, int width, int height, TLayerTurn turn);
void ScaleLayers(TLayerStack& layers, int width, int height, int newWidth, int newHeight,
                 TResampleFilter filter);

// The filters of the Filters menu on one layer's pixels (the offset stays):
//   lfInvert    each colour byte v becomes 255 - v, alpha kept (transparent pixels stay as they are)
//   lfGrayscale each pixel's grey, (77 R + 151 G + 28 B) >> 8, in its three colour bytes, alpha kept
//   lfSharpen   the background's sharpen (SharpenValue), lfSoften its 3 x 3 median, each on the
//               premultiplied colour and on alpha alike, then back to straight alpha; around the
//               layer's pixels everything is transparent, so where the layer and its neighbours
//               are opaque the colour is the background filter's, byte for byte.
enum TLayerFilter { lfInvert, lfGrayscale, lfSharpen, lfSoften };
std::shared_ptr<TRgbaTiles> FilterLayer(const TRgbaTiles& pixels, TLayerFilter filter);

// A layer holding pixel over the canvas of width x height, nothing beyond it (Erase on a layer).
std::shared_ptr<TRgbaTiles> FilledLayer(int width, int height, TRgba pixel);

// Straight-alpha colour c at alpha a premultiplied, and back (each to nearest, halves to even;
// back gives 0 at alpha 0 and at most 255).
std::uint8_t Premultiplied(int c, int a);
std::uint8_t Unpremultiplied(int p, int a);

} // namespace ptv
