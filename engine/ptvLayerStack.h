// The layers of a picture above its background: a tree of layers and groups, each with a stable
// id, its settings and (for a layer) its pixels, and the picture as shown made from them.
//
// The background is not in the tree: it stays the picture's 24-bit canvas (ptvPicture.h), opaque,
// never moved, deleted or merged away; the stack only says whether it is shown. Everything above
// it is kept here, bottom first, as plain values: copying a stack copies its tree of settings and
// shares the layers' pixels, so the undo history keeps a whole stack for the price of its
// settings. Pixels are never changed behind a copy's back but by a stroke, whose tiles the
// history saves first; every other change of a layer's pixels gives the layer a new surface.
//
// Standard library only; one thread (the document's).
#pragma once

#include "ptvLayerModes.h"
#include "ptvLayerSurface.h"
#include "ptvShared.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ptv {

// 0 names the background; every layer and group of a picture gets its own id, never reused.
using TLayerId = std::uint32_t;
constexpr TLayerId BackgroundId = 0;

// One layer or group.
struct TLayerNode {
    TLayerId Id = BackgroundId;
    bool Group = false;
    std::string Name;
    bool Visible = true;
    std::uint8_t Opacity = 255;
    int Mode = lmNormal;
    // Composites through source-atop: shows only where the backdrop inside its group has alpha.
    bool ClipToBelow = false;
    // A stroke changes the colour only, never the alpha.
    bool LockAlpha = false;
    // Takes no stroke, filter, Erase or Clear.
    bool Locked = false;
    // A group composited on transparent, then with its mode and opacity onto what is below; a
    // group that is not is passed through: its mode ignored, its opacity and visibility
    // multiplied into its children.
    bool Isolated = true;
    // A group's children are listed in the Layers window (no part of the picture or its history).
    bool Expanded = true;
    // Where the surface's pixel (0, 0) lies on the canvas: a layer's pixels move by its offset.
    int OffsetX = 0, OffsetY = 0;
    // A layer's pixels; null for a group.
    std::shared_ptr<TRgbaTiles> Pixels;
    // A group's children, bottom first.
    std::vector<TLayerNode> Children;

    // The canvas pixel (x, y) of the layer (transparent for a group).
    TRgba PixelAt(int x, int y) const { return Pixels ? Pixels->Pixel(x - OffsetX, y - OffsetY) : TRgba{}; }
};

// A node's place: the list it is in (the stack's own, or its group's children), its index there
// (0 at the bottom) and its group (null at the top level).
struct TLayerPlace {
    std::vector<TLayerNode>* List = nullptr;
    int Index = -1;
    TLayerNode* Parent = nullptr;
    explicit operator bool() const { return List != nullptr; }
    TLayerNode& Node() const { return (*List)[std::size_t(Index)]; }
};

// A row of the Layers window: a node and its depth (0 at the top level), top first.
struct TLayerRow {
    const TLayerNode* Node;
    int Depth;
};

class TLayerStack {
public:
    // The most layers and groups above the background.
    static constexpr int MaxLayers = 1000;

    // ---- What the stack holds
    // The top level, bottom first.
    std::vector<TLayerNode>& Nodes() { return FNodes; }
    const std::vector<TLayerNode>& Nodes() const { return FNodes; }
    // Anything but the background.
    bool HasLayers() const { return !FNodes.empty(); }
    // Layers and groups above the background.
    int Count() const;
    bool BackgroundVisible = true;
    std::string BackgroundName = "Background";

    TLayerNode* Find(TLayerId id);
    const TLayerNode* Find(TLayerId id) const;
    TLayerPlace PlaceOf(TLayerId id);
    // True when ancestor is a group holding id at some depth.
    bool Contains(TLayerId ancestor, TLayerId id) const;
    // Every node top first, as the Layers window lists them; folded groups' children included
    // only when all is set.
    std::vector<TLayerRow> Rows(bool all = true) const;
    // The layer or group listed just below id in Rows(true) (BackgroundId at the bottom).
    TLayerId Below(TLayerId id) const;
    TLayerId Above(TLayerId id) const;

    // ---- The active layer: where strokes go (BackgroundId for the background). No undo step.
    TLayerId Active() const { return FActive; }
    // False (nothing changes) for an id the stack does not hold.
    bool SetActive(TLayerId id);
    // The active layer's node; null for the background.
    TLayerNode* ActiveNode() { return Find(FActive); }
    const TLayerNode* ActiveNode() const { return Find(FActive); }
    // Whether a stroke, filter, Erase or Clear may change the active layer's pixels: not a
    // group, not locked, shown (its groups too). The background can always be painted but hidden.
    bool ActiveTakesPaint() const { return TakesPaint(FActive); }
    // The same for any node of the stack; false for an id it does not hold.
    bool TakesPaint(TLayerId id) const;

    // ---- Changes of the tree (each returns what it made, or BackgroundId/false when refused:
    // the stack is full, the id is unknown, the move is impossible). The undo step is the
    // caller's business (TPicture::ChangeLayers).
    // A transparent layer, or an isolated group, above the active node in its list (at the bottom
    // of the top level above the background); it becomes the active one.
    TLayerId NewLayer(const std::string& name = {});
    TLayerId NewGroup(const std::string& name = {});
    // A copy of the node (a group with all it holds) above it, its pixels copied; it becomes
    // active.
    TLayerId Duplicate(TLayerId id);
    // Removes the node (a group with all it holds); when it held the active layer, the one listed
    // below it becomes active.
    bool Delete(TLayerId id);
    // One place up or down in the list: into a group met on the way (at its bottom going up, at
    // its top going down), out of the node's group at either end of it. False at the top and
    // bottom of the stack.
    bool MoveUp(TLayerId id);
    bool MoveDown(TLayerId id);
    // Puts the node into group parent (BackgroundId: the top level) at index (0 at the bottom,
    // counted as the list stands without the node); refused into itself or into its own children.
    bool MoveTo(TLayerId id, TLayerId parent, int index);
    // The next free id, and a name not yet used ("Layer 3", "Group 2").
    TLayerId TakeId() { return FNextId++; }
    TLayerId NextId() const { return FNextId; }
    // Ids below next are taken (a stack brought back by Undo never hands out an id in use).
    void ReserveIds(TLayerId next) { FNextId = std::max(FNextId, next); }
    std::string FreshName(bool group) const;

    // ---- The picture as shown
    // Composites the visible layers over the background (when shown) for the canvas rectangle,
    // into Dest (Rect.Width pixels a row, rows DestStride pixels apart): straight alpha, opaque
    // where the background is shown and no layer takes alpha away. Every layer's and group's
    // result is rounded to bytes before the next. The rectangle may reach past the canvas: the
    // background is transparent there.
    void Composite(const TBitmap& background, const TPictureRect& rect, TRgba* dest,
                   std::ptrdiff_t destStride) const;
    // The same rows for one layer's (or group's) own pixels, in canvas coordinates: its surface
    // under the rectangle, or a group's children composited on transparent (isolated).
    void NodeRow(const TLayerNode& node, int left, int y, int width, TRgba* dest) const;

    // Bytes held by the pixels of every layer and the tree (shared pixels counted once a stack).
    std::size_t ByteCount() const;

private:
    void CompositeList(const std::vector<TLayerNode>& list, int left, int y, int width, TRgba* row,
                       int opacity, std::deque<std::vector<TRgba>>& scratch, std::size_t depth) const;

    std::vector<TLayerNode> FNodes;
    TLayerId FActive = BackgroundId;
    TLayerId FNextId = 1;
};

} // namespace ptv
