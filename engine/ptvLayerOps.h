// What the Layer menu does to pixels: merge a layer into the one below, flatten the picture into
// its background, clear a layer, and a pasted picture made a layer; and the Layers window's
// thumbnails. Every function here works on
// the values it is given and makes new surfaces (it never writes into a surface it found), so the
// caller runs it inside one undo step: TPicture::ChangeLayers when only the stack changes,
// TPicture::ChangeWhole with a stack change when the background changes too.
//
// Standard library only; one thread (the document's).
#pragma once

#include "ptvLayerStack.h"
#include "ptvShared.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ptv {

// Where Merge down puts a node: into the layer just below it in its own list, into the
// background (the node lies at the bottom of the top level), or nowhere (refused: the node is a
// group or hidden, the one below is a group, hidden or locked, the node is the bottom of a group,
// or the id is unknown or the background's).
enum TMergeTarget { mtRefused, mtLayer, mtBackground };
TMergeTarget MergeDownTarget(const TLayerStack& stack, TLayerId id);

// Merges the node into the layer below it (mtLayer): that layer gets a new surface, the two
// composited as the stack composites them, with its own alpha and opacity worked into the
// pixels (its opacity becomes 255); it keeps its name, mode and flags, and the merged node goes.
// Where the lower layer is Normal the picture as shown stays the same (byte for byte where it is
// opaque, within a level of rounding elsewhere); under a lower layer in another mode the upper
// layer's pixels take that mode too, and an upper layer in Erase or a mask mode takes from the
// lower layer only (it took from everything below). The lower layer becomes active. False (nothing changed)
// unless the target is mtLayer.
bool MergeDownIntoLayer(TLayerStack& stack, TLayerId id);

// The background after merging the node into it (mtBackground): the background with the node
// composited onto it, as the picture shows them; where a mask mode or Erase leaves the result
// less than opaque, over white as the flat files show it. The caller then deletes the node from
// the stack (MergeDownIntoBackgroundStack), both in one step.
void MergedBackground(const TBitmap& background, const TLayerStack& stack, TLayerId id, TBitmap& out);
// The stack's side of the same: the node goes, the background becomes active.
void MergeDownIntoBackgroundStack(TLayerStack& stack, TLayerId id);

// Flatten image: the background becomes the picture as shown over white (a hidden background
// counts as white) and every layer goes; the background is shown again.
void FlattenedBackground(const TBitmap& background, const TLayerStack& stack, TBitmap& out);
void FlattenStack(TLayerStack& stack);

// Clear layer on the active layer: a new empty surface. False (nothing changed) when the active
// item is the background (the caller fills that with the fill colour), or takes no paint (a group,
// locked or hidden).
bool ClearActiveLayer(TLayerStack& stack);

// A new layer above the active one holding pixels (straight alpha, its pixel (0, 0) at canvas
// point x, y), made active. BackgroundId when the stack is full.
TLayerId PasteAsNewLayer(TLayerStack& stack, std::shared_ptr<TRgbaTiles> pixels, int x, int y);

// A surface from straight-alpha rows of blue, green, red, alpha bytes (a pasted picture): pixel
// (0, 0) at the first byte, rows stride bytes apart; transparent pixels take no tile.
std::shared_ptr<TRgbaTiles> SurfaceOfPixels(const std::uint8_t* bgra, int width, int height,
                                            std::ptrdiff_t stride);
// The background's pixels as an opaque surface (Duplicate on the background).
std::shared_ptr<TRgbaTiles> SurfaceOfBackground(const TBitmap& canvas);

// A small picture of a node's own pixels (a group's: its children composited; null: the
// background), width × height pixels of 0xAARRGGBB, opaque: the canvas fitted keeping its shape and
// centred on margin, sampled at the nearest canvas pixel, over a checkerboard of 4-pixel squares
// where it is transparent.
void NodeThumbnail(const TLayerStack& stack, const TBitmap& canvas, const TLayerNode* node, int width,
                   int height, std::uint32_t margin, std::uint32_t* out);

} // namespace ptv
