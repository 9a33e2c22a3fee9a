// TfrmDoc's layers: the commands that change them as one step of the picture's history, the
// refusals of a layer that takes nothing, the move of a layer's pixels and the picture as shown.
// A room of the document window of its own (uDoc.h declares them), beside uDoc.cpp.
#include "uDoc.h"

#include "ptvCommandWait.h"
#include "ptvDesktop.h"

#include <QApplication>

namespace ptv {

bool TfrmDoc::ChangeWholeCanvas(const std::function<bool()>& dialog, const TPicture::TWholeChange& change,
                                const TPicture::TLayersChange& layersChange, bool modified) {
    if (!FPicture.HasLayers())
        return ChangeWholeCanvas(dialog, change, modified);
    if (!PrepareCommand(dialog))
        return false;
    FPicture.ChangeWhole(change, layersChange);
    SetModified(modified);
    LayersChanged();
    return true;
}

QString TfrmDoc::RefusalOfActive() const {
    const TLayerStack& layers = FPicture.Layers();
    if (layers.ActiveTakesPaint())
        return {};
    const TLayerNode* node = layers.ActiveNode();
    if (!node)
        return QStringLiteral("The background is hidden: show it to change it.");
    const QString name = QString::fromStdString(node->Name);
    if (node->Group)
        return QStringLiteral("\"%1\" is a group: choose one of its layers to change.").arg(name);
    if (node->Locked)
        return QStringLiteral("The layer \"%1\" is locked: unlock it to change it.").arg(name);
    return QStringLiteral("The layer \"%1\" is hidden: show it to change it.").arg(name);
}

bool TfrmDoc::ChangeActiveLayer(
    const std::function<bool()>& dialog,
    const std::function<std::shared_ptr<TRgbaTiles>(const TLayerNode& layer)>& make) {
    if (const QString refusal = RefusalOfActive(); !refusal.isEmpty()) {
        ShowMessage(this, refusal);
        return false;
    }
    if (!PrepareCommand(dialog))
        return false;
    const TLayerId id = FPicture.Layers().Active();
    const bool changed = FPicture.ChangeLayers([&](TLayerStack& layers) {
        TLayerNode* layer = layers.Find(id);
        if (!layer || !layer->Pixels || !layers.ActiveTakesPaint())
            return false; // changed while the dialog was up
        layer->Pixels = make(*layer);
        return true;
    });
    if (!changed)
        return false;
    SetModified(true);
    LayersChanged();
    return true;
}

const TBitmap& TfrmDoc::PictureAsShown(TBitmap& scratch) const {
    if (!FPicture.HasLayers() && FPicture.Layers().BackgroundVisible)
        return FImage;
    FPicture.Flattened(scratch);
    return scratch;
}

void TfrmDoc::LayersChanged() {
    FDocView->CanvasChanged();
    TipChanged(); // the active layer may take paint no longer, or again: the outline says so
}

bool TfrmDoc::ActiveLayerMoves() {
    const TLayerStack& layers = FPicture.Layers();
    if (!layers.ActiveNode() || !layers.ActiveTakesPaint()) {
        QApplication::beep(); // the background stays put; a group, a locked or hidden layer too
        return false;
    }
    return true;
}

void TfrmDoc::ShowLayerAt(TLayerId id, int offsetX, int offsetY) {
    // The offset only, no step yet: the step holds the stack as it was, and pixels are shared.
    if (TLayerNode* layer = FPicture.Layers().Find(id)) {
        layer->OffsetX = offsetX;
        layer->OffsetY = offsetY;
        LayersChanged();
    }
}

void TfrmDoc::LayerMoved(TLayerId id, int fromX, int fromY) {
    TLayerNode* layer = FPicture.Layers().Find(id);
    if (!layer || (layer->OffsetX == fromX && layer->OffsetY == fromY))
        return;
    const int toX = layer->OffsetX, toY = layer->OffsetY;
    // Back where the step starts from, then the step to where it was dragged.
    layer->OffsetX = fromX;
    layer->OffsetY = fromY;
    FPicture.ChangeLayers([&](TLayerStack& layers) {
        TLayerNode* moved = layers.Find(id);
        if (!moved)
            return false;
        moved->OffsetX = toX;
        moved->OffsetY = toY;
        return true;
    });
    SetModified(true);
    LayersChanged();
}

void TfrmDoc::NudgeActiveLayer(int dx, int dy) {
    if (PointerState() != TPointerState::Idle || !FinishDabs() || !ActiveLayerMoves())
        return;
    const TLayerNode* layer = FPicture.Layers().ActiveNode();
    if (Mirrored())
        dx = -dx;
    const int fromX = layer->OffsetX, fromY = layer->OffsetY;
    ShowLayerAt(layer->Id, fromX + dx, fromY + dy);
    LayerMoved(layer->Id, fromX, fromY);
}

bool TfrmDoc::ChangeLayers(const std::function<bool(TLayerStack& layers)>& change) {
    if (!FinishDabs() || !FPicture.ChangeLayers(change))
        return false;
    SetModified(true);
    LayersChanged();
    return true;
}

bool TfrmDoc::ChangeBackgroundAndLayers(const TPicture::TWholeChange& change,
                                        const TPicture::TLayersChange& layers) {
    if (!FinishDabs())
        return false;
    FPicture.ChangeWhole(change, layers);
    SetModified(true);
    LayersChanged();
    return true;
}

void TfrmDoc::AdjustLayers(const std::function<void(TLayerStack& layers)>& change) {
    change(FPicture.Layers());
    FPicture.CanvasChanged();
    LayersChanged();
}

bool TfrmDoc::SetActiveLayer(TLayerId id) {
    const bool changed = FPicture.SetActiveLayer(id);
    TipChanged();
    return changed;
}

} // namespace ptv
