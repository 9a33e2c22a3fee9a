/*
 * Keeps the layer tree as nested vectors of nodes, bottom first, and turns it into pixel rows.
 * Nodes are addressed by id: lookups walk the tree depth first and hand back pointers into the
 * vectors, which hold only until those lists change, so the moving code looks places up again
 * after an erase. The active layer is an id too, and so survives moves. Compositing goes one
 * canvas row at a time, bottom node to top, with a scratch row for each level of isolated nesting.
 */
#include "ptvLayerStack.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_set>

namespace ptv {

namespace {

int CountOf(const std::vector<TLayerNode>& list) {
    int count = 0;
    for (const TLayerNode& node : list)
        count += 1 + CountOf(node.Children);
    return count;
}

template <class TNode>
TNode* FindIn(std::vector<TNode>& list, TLayerId id) {
    for (TNode& node : list) {
        if (node.Id == id)
            return &node;
        if (TNode* found = FindIn(node.Children, id))
            return found;
    }
    return nullptr;
}

const TLayerNode* FindConst(const std::vector<TLayerNode>& list, TLayerId id) {
    for (const TLayerNode& node : list) {
        if (node.Id == id)
            return &node;
        if (const TLayerNode* found = FindConst(node.Children, id))
            return found;
    }
    return nullptr;
}

// Carries the group down the walk so that a caller can insert or erase beside the node. Parent
// points into the outer list: erasing from List leaves it good, inserting into the outer list may
// not.
TLayerPlace PlaceIn(std::vector<TLayerNode>& list, TLayerNode* parent, TLayerId id) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].Id == id)
            return {&list, int(i), parent};
        if (TLayerPlace place = PlaceIn(list[i].Children, &list[i], id))
            return place;
    }
    return {};
}

void RowsOf(const std::vector<TLayerNode>& list, int depth, bool all, std::vector<TLayerRow>& rows) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        rows.push_back({&*it, depth});
        if (it->Group && (all || it->Expanded))
            RowsOf(it->Children, depth + 1, all, rows);
    }
}

// The node and everything it holds, with fresh ids and pixels of their own.
TLayerNode CopyOf(const TLayerNode& node, TLayerStack& stack) {
    // This copies the whole subtree but still shares the surfaces and repeats the ids; the steps
    // below replace both, here for the node and through the recursion for its children.
    TLayerNode copy = node;
    copy.Id = stack.TakeId();
    if (node.Pixels)
        copy.Pixels = std::make_shared<TRgbaTiles>(*node.Pixels);
    for (TLayerNode& child : copy.Children)
        child = CopyOf(child, stack);
    return copy;
}

void CollectNames(const std::vector<TLayerNode>& list, std::set<std::string>& names) {
    for (const TLayerNode& node : list) {
        names.insert(node.Name);
        CollectNames(node.Children, names);
    }
}

// The opacity a pass-through group hands its children: both bytes multiplied, to the nearest (no
// product of two bytes over 255 falls on a half).
int Times(int opacity, int inherited) {
    return inherited == 255 ? opacity : int(std::lrint(opacity * inherited / 255.0));
}

bool MaskOp(int mode) {
    return mode == lmDestinationIn || mode == lmDestinationAtop;
}

} // namespace

int TLayerStack::Count() const {
    return CountOf(FNodes);
}

TLayerNode* TLayerStack::Find(TLayerId id) {
    return id == BackgroundId ? nullptr : FindIn(FNodes, id);
}

const TLayerNode* TLayerStack::Find(TLayerId id) const {
    return id == BackgroundId ? nullptr : FindConst(FNodes, id);
}

TLayerPlace TLayerStack::PlaceOf(TLayerId id) {
    return id == BackgroundId ? TLayerPlace{} : PlaceIn(FNodes, nullptr, id);
}

bool TLayerStack::Contains(TLayerId ancestor, TLayerId id) const {
    const TLayerNode* group = Find(ancestor);
    return group && group->Group && FindConst(group->Children, id);
}

std::vector<TLayerRow> TLayerStack::Rows(bool all) const {
    std::vector<TLayerRow> rows;
    RowsOf(FNodes, 0, all, rows);
    return rows;
}

// Works on the flat list with every group open. With rows G, A, B, C where G holds A and B,
// Below(G) passes A and B and gives C, while Below(B) gives C directly.
TLayerId TLayerStack::Below(TLayerId id) const {
    const std::vector<TLayerRow> rows = Rows();
    auto it =
        std::find_if(rows.begin(), rows.end(), [id](const TLayerRow& row) { return row.Node->Id == id; });
    if (it == rows.end())
        return BackgroundId;
    // Past what a group holds: the one below a group is below all of it.
    for (++it; it != rows.end() && Contains(id, it->Node->Id); ++it) {
    }
    return it == rows.end() ? BackgroundId : it->Node->Id;
}

// The background's neighbour is the last row, which may lie inside a group. When there are layers,
// the topmost row and an unknown id give the id itself back.
TLayerId TLayerStack::Above(TLayerId id) const {
    const std::vector<TLayerRow> rows = Rows();
    if (rows.empty())
        return BackgroundId;
    if (id == BackgroundId)
        return rows.back().Node->Id;
    auto it =
        std::find_if(rows.begin(), rows.end(), [id](const TLayerRow& row) { return row.Node->Id == id; });
    if (it == rows.end() || it == rows.begin())
        return id;
    return std::prev(it)->Node->Id;
}

bool TLayerStack::SetActive(TLayerId id) {
    if (id != BackgroundId && !Find(id))
        return false;
    FActive = id;
    return true;
}

bool TLayerStack::TakesPaint(TLayerId id) const {
    if (id == BackgroundId)
        return BackgroundVisible;
    const TLayerNode* node = Find(id);
    if (!node || node->Group || node->Locked || !node->Visible)
        return false;
    // Every group around it shown too: a hidden group hides what it holds.
    std::function<bool(const std::vector<TLayerNode>&)> shown = [&](const std::vector<TLayerNode>& list) {
        for (const TLayerNode& n : list) {
            if (n.Id == id)
                return true;
            if (n.Group && n.Visible && shown(n.Children))
                return true;
        }
        return false;
    };
    return shown(FNodes);
}

std::string TLayerStack::FreshName(bool group) const {
    std::set<std::string> names;
    CollectNames(FNodes, names);
    names.insert(BackgroundName);
    const std::string stem = group ? "Group " : "Layer ";
    // Counts from 1 and takes the first gap: with Layer 1 and Layer 3 present the answer is Layer
    // 2. Names inside groups count too, and the loop ends because the set is finite.
    for (int n = 1;; ++n)
        if (!names.count(stem + std::to_string(n)))
            return stem + std::to_string(n);
}

namespace {

// Places the node one index above the active one in the same list, even when the active node is
// itself a group. With the background active, PlaceOf gives an empty place and the node goes to
// the bottom of the top level.
TLayerId Insert(TLayerStack& stack, TLayerNode node) {
    const TLayerId id = node.Id;
    TLayerPlace place = stack.PlaceOf(stack.Active());
    if (place)
        place.List->insert(place.List->begin() + place.Index + 1, std::move(node));
    else
        stack.Nodes().insert(stack.Nodes().begin(), std::move(node));
    stack.SetActive(id);
    return id;
}

} // namespace

TLayerId TLayerStack::NewLayer(const std::string& name) {
    if (Count() >= MaxLayers)
        return BackgroundId;
    TLayerNode node;
    node.Name = name.empty() ? FreshName(false) : name;
    node.Pixels = std::make_shared<TRgbaTiles>();
    node.Id = TakeId();
    return Insert(*this, std::move(node));
}

TLayerId TLayerStack::NewGroup(const std::string& name) {
    if (Count() >= MaxLayers)
        return BackgroundId;
    TLayerNode node;
    node.Group = true;
    node.Name = name.empty() ? FreshName(true) : name;
    node.Id = TakeId();
    return Insert(*this, std::move(node));
}

TLayerId TLayerStack::Duplicate(TLayerId id) {
    TLayerPlace place = PlaceOf(id);
    // The copy adds the node and everything under it: with 998 nodes, a group of two children
    // would make 1001 and is refused.
    if (!place || Count() + 1 + CountOf(place.Node().Children) > MaxLayers)
        return BackgroundId;
    TLayerNode copy = CopyOf(place.Node(), *this);
    copy.Name += " copy";
    const TLayerId copyId = copy.Id;
    place.List->insert(place.List->begin() + place.Index + 1, std::move(copy));
    FActive = copyId;
    return copyId;
}

bool TLayerStack::Delete(TLayerId id) {
    TLayerPlace place = PlaceOf(id);
    if (!place)
        return false;
    // This and the next line need the node still in the tree. Below skips all that a group holds,
    // so the id it gives survives the erase.
    const bool active = FActive == id || Contains(id, FActive);
    const TLayerId below = Below(id);
    place.List->erase(place.List->begin() + place.Index);
    if (active)
        FActive = below;
    return true;
}

bool TLayerStack::MoveUp(TLayerId id) {
    TLayerPlace place = PlaceOf(id);
    if (!place)
        return false;
    std::vector<TLayerNode>& list = *place.List;
    const std::size_t i = std::size_t(place.Index);
    if (i + 1 < list.size()) {
        if (list[i + 1].Group) {
            TLayerNode node = std::move(list[i]);
            list.erase(list.begin() + place.Index);
            // The erase moved the group from i + 1 down to i. Lists are bottom first, so begin()
            // is the group's lowest place.
            std::vector<TLayerNode>& into = list[i].Children;
            into.insert(into.begin(), std::move(node));
        } else {
            std::swap(list[i], list[i + 1]);
        }
        return true;
    }
    if (!place.Parent)
        return false;
    // Out of the group, just above it.
    const TLayerId parent = place.Parent->Id;
    TLayerNode node = std::move(list[i]);
    list.erase(list.begin() + place.Index);
    // Only the group's own children changed, so the group is still where it was; Index + 1 is the
    // place just above it.
    TLayerPlace outer = PlaceOf(parent);
    outer.List->insert(outer.List->begin() + outer.Index + 1, std::move(node));
    return true;
}

bool TLayerStack::MoveDown(TLayerId id) {
    TLayerPlace place = PlaceOf(id);
    if (!place)
        return false;
    std::vector<TLayerNode>& list = *place.List;
    const std::size_t i = std::size_t(place.Index);
    if (i > 0) {
        if (list[i - 1].Group) {
            TLayerNode node = std::move(list[i]);
            list.erase(list.begin() + place.Index);
            list[i - 1].Children.push_back(std::move(node));
        } else {
            std::swap(list[i], list[i - 1]);
        }
        return true;
    }
    if (!place.Parent)
        return false;
    // Out of the group, just below it.
    const TLayerId parent = place.Parent->Id;
    TLayerNode node = std::move(list[i]);
    list.erase(list.begin());
    TLayerPlace outer = PlaceOf(parent);
    // Inserting at the group's own index pushes the group up by one, which leaves the node right
    // below it.
    outer.List->insert(outer.List->begin() + outer.Index, std::move(node));
    return true;
}

bool TLayerStack::MoveTo(TLayerId id, TLayerId parent, int index) {
    // Moving a group into its own subtree would cut that subtree off from the tree, parent
    // included. PlaceOf also turns away the background and unknown ids.
    if (id == parent || !PlaceOf(id) || Contains(id, parent))
        return false;
    if (parent != BackgroundId) {
        const TLayerNode* group = Find(parent);
        if (!group || !group->Group)
            return false;
    }
    TLayerPlace place = PlaceOf(id);
    TLayerNode node = std::move(place.Node());
    place.List->erase(place.List->begin() + place.Index);
    // Looked up only after the erase, which shifts later nodes and may move the parent group. In a
    // list A, B, C, moving A to index 2 inserts it after B and C, on top.
    std::vector<TLayerNode>& into = parent == BackgroundId ? FNodes : Find(parent)->Children;
    const int at = std::clamp(index, 0, int(into.size()));
    into.insert(into.begin() + at, std::move(node));
    return true;
}

// ---- The picture as shown ----------------------------------------------------------------------

void TLayerStack::Composite(const TBitmap& background, const TPictureRect& rect, TRgba* dest,
                            std::ptrdiff_t destStride) const {
    if (rect.Empty())
        return;
    std::deque<std::vector<TRgba>> scratch;
    // The part of the rectangle over the canvas. For Left -10, Width 50 and a canvas 30 wide, x0
    // is 0 and x1 is 30, so the background fills row[10] to row[39] and the rest stays
    // transparent.
    const int x0 = std::clamp(rect.Left, 0, background.Width());
    const int x1 = std::clamp(rect.Left + rect.Width, 0, background.Width());
    for (int r = 0; r < rect.Height; ++r) {
        const int y = rect.Top + r;
        TRgba* row = dest + r * destStride;
        std::fill_n(row, rect.Width, TRgba{});
        if (BackgroundVisible && y >= 0 && y < background.Height() && x1 > x0) {
            const std::uint8_t* src = background.ScanLine(y) + 3 * x0;
            TRgba* out = row + (x0 - rect.Left);
            for (int x = x0; x < x1; ++x, src += 3, ++out)
                *out = {src[0], src[1], src[2], 255};
        }
        CompositeList(FNodes, rect.Left, y, rect.Width, row, 255, scratch, 0);
    }
}

// The node's own opacity, mode and visibility are left out, though a group's children have theirs
// applied. With OffsetX 5, canvas column 8 reads surface column 3.
void TLayerStack::NodeRow(const TLayerNode& node, int left, int y, int width, TRgba* dest) const {
    if (node.Pixels) {
        node.Pixels->ReadRow(left - node.OffsetX, y - node.OffsetY, width, dest);
        return;
    }
    std::fill_n(dest, width, TRgba{});
    std::deque<std::vector<TRgba>> scratch;
    CompositeList(node.Children, left, y, width, dest, 255, scratch, 0);
}

// Composites list onto row, which already holds what lies below. opacity is the product handed
// down by the pass-through groups around; depth is the index of the scratch row this level may
// overwrite.
void TLayerStack::CompositeList(const std::vector<TLayerNode>& list, int left, int y, int width, TRgba* row,
                                int opacity, std::deque<std::vector<TRgba>>& scratch,
                                std::size_t depth) const {
    for (const TLayerNode& node : list) {
        if (!node.Visible)
            continue;
        const int effective = Times(node.Opacity, opacity);
        if (node.Group && !node.Isolated) {
            // The children go straight onto the same row and no scratch row is taken, so depth
            // stays. With the group and a child both at 128, the child is composited at 64.
            CompositeList(node.Children, left, y, width, row, effective, scratch, depth);
            continue;
        }
        // A deque: the rows of the groups around stay where they are as it grows.
        if (scratch.size() <= depth)
            scratch.resize(depth + 1);
        std::vector<TRgba>& source = scratch[depth];
        // The buffer may still hold an earlier row or layer. ReadRow overwrites all of it, even
        // when it returns false; the group branch has to clear it.
        source.resize(std::size_t(width));
        bool any;
        if (node.Pixels) {
            any = node.Pixels->ReadRow(left - node.OffsetX, y - node.OffsetY, width, source.data());
        } else {
            std::fill(source.begin(), source.end(), TRgba{});
            // One level deeper, since source must stay intact while the children fill their own
            // buffers. They start again at 255 because the group's opacity is applied once, to the
            // finished row.
            CompositeList(node.Children, left, y, width, source.data(), 255, scratch, depth + 1);
            any = true;
        }
        // A transparent source leaves its backdrop byte for byte in every mode but the mask ops,
        // which keep the backdrop only where the source is.
        if (!any && !MaskOp(node.Mode))
            continue;
        CompositeLayerRow(row, source.data(), width, std::uint8_t(effective), node.Mode, node.ClipToBelow);
    }
}

std::size_t TLayerStack::ByteCount() const {
    std::unordered_set<const TRgbaTiles*> seen;
    std::size_t bytes = sizeof(*this);
    std::function<void(const std::vector<TLayerNode>&)> walk = [&](const std::vector<TLayerNode>& list) {
        bytes += list.capacity() * sizeof(TLayerNode);
        for (const TLayerNode& node : list) {
            bytes += node.Name.capacity();
            // insert reports whether the pointer is new, so a surface shared by several nodes adds
            // its bytes once.
            if (node.Pixels && seen.insert(node.Pixels.get()).second)
                bytes += node.Pixels->ByteCount();
            walk(node.Children);
        }
    };
    walk(FNodes);
    return bytes;
}

} // namespace ptv
