// The frame's Layer menu and its commands. Each acts on the active document's active layer through
// the document's helpers for the layers (TfrmDoc::ChangeLayers, or ChangeBackgroundAndLayers when
// the background changes too): the stroke ends and its dabs are painted, one undo step is recorded,
// the document is marked and the view and the Layers window show the change. A command that cannot
// act (no document, the background where it takes no part, a locked layer) does nothing; its item is
// greyed while the menu is open. User-interface thread only.
#include "ptvLayerOps.h"
#include "ptvShell.h"
#include "ptvWaysIn.h"
#include "uDoc.h"
#include "uLayers.h"
#include "uMain.h"

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <algorithm>
#include <tuple>

namespace ptv {

// Every item goes through AddItem with its shortcut and handler, in the order the menu shows them.
// MdiArea must exist before this runs, because the Layers window is connected to it at the end.
void TfrmMain::BuildLayerMenu() {
    miLayer = menuBar()->addMenu(QStringLiteral("Layer"));
    miNewLayer = AddItem(miLayer, "New layer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                         &TfrmMain::miNewLayerClick);
    miNewGroup = AddItem(miLayer, "New group", QKeySequence(), &TfrmMain::miNewGroupClick);
    miDuplicateLayer =
        AddItem(miLayer, "Duplicate", QKeySequence(Qt::CTRL | Qt::Key_J), &TfrmMain::miDuplicateLayerClick);
    miDeleteLayer = AddItem(miLayer, "Delete", QKeySequence(), &TfrmMain::miDeleteLayerClick);
    miLayer->addSeparator();
    miLayerUp = AddItem(miLayer, "Move up", QKeySequence(), &TfrmMain::miLayerUpClick);
    miLayerDown = AddItem(miLayer, "Move down", QKeySequence(), &TfrmMain::miLayerDownClick);
    miLayer->addSeparator();
    miMergeDown =
        AddItem(miLayer, "Merge down", QKeySequence(Qt::CTRL | Qt::Key_E), &TfrmMain::miMergeDownClick);
    miFlatten = AddItem(miLayer, "Flatten image", QKeySequence(), &TfrmMain::miFlattenClick);
    // Delete alone: a text or number field keeps it for its own text (TNumberEdit lets it through).
    miClearLayer =
        AddItem(miLayer, "Clear layer", QKeySequence(Qt::Key_Delete), &TfrmMain::miClearLayerClick);
    miPasteLayer = AddItem(miLayer, "Paste as new layer", QKeySequence(Qt::CTRL | Qt::Key_V),
                           &TfrmMain::miPasteLayerClick);
    miLayer->addSeparator();
    miLayerProperties =
        AddItem(miLayer, "Layer properties...", QKeySequence(), &TfrmMain::miLayerPropertiesClick);
    miLayer->addSeparator();
    miLayerAbove = AddItem(miLayer, "Select layer above", QKeySequence(Qt::ALT | Qt::Key_BracketRight),
                           &TfrmMain::miLayerAboveClick);
    miLayerBelow = AddItem(miLayer, "Select layer below", QKeySequence(Qt::ALT | Qt::Key_BracketLeft),
                           &TfrmMain::miLayerBelowClick);
    miLayer->addSeparator();
    miLayersWindow =
        AddItem(miLayer, "Layers window", QKeySequence(Qt::Key_F7), &TfrmMain::miLayersWindowClick);
    connect(miLayer, &QMenu::aboutToShow, this, [this] { miLayerClick(); });
    // Greying lasts only while the menu is open. A disabled QAction ignores its shortcut, so an
    // item left grey after closing would stay dead even once its command could act again. That is
    // also why the handlers test their own conditions and do not rely on the item's state.
    connect(miLayer, &QMenu::aboutToHide, this, [this] { EnableAll(miLayer); });

    LayersWindow = new TfrmLayers(this);
    // LayersWindow is the connection's context object, so Qt drops the connection when that window
    // is destroyed and the lambda can't reach a dead pointer.
    connect(MdiArea, &QMdiArea::subWindowActivated, LayersWindow, [this] { LayersWindow->Refresh(); });
}

// The maker given to frmLayerProperties in the class; the dialog gets the frame as its parent.
TfrmLayerProperties* TfrmMain::MakeLayerPropertiesDialog() {
    return new TfrmLayerProperties(this);
}

// Sets each item from the active document's state just before the menu shows. Without a document
// the active id falls back to BackgroundId and layers is null, so everything that needs a layer
// goes grey.
void TfrmMain::miLayerClick() {
    const TfrmDoc* doc = ActiveDoc();
    const TLayerStack* layers = doc ? &doc->Picture().Layers() : nullptr;
    const TLayerId active = layers ? layers->Active() : BackgroundId;
    const bool layer = layers && active != BackgroundId;
    for (QAction* item :
         {miNewLayer, miNewGroup, miDuplicateLayer, miLayerProperties, miLayerAbove, miLayerBelow})
        item->setEnabled(doc != nullptr);
    miDeleteLayer->setEnabled(layer);
    miLayerUp->setEnabled(layer);
    miLayerDown->setEnabled(layer);
    miMergeDown->setEnabled(layers && MergeDownTarget(*layers, active) != mtRefused);
    // A picture with no layers can still be flattened when its background is hidden;
    // miFlattenClick tests the same condition.
    miFlatten->setEnabled(layers && (layers->HasLayers() || !layers->BackgroundVisible));
    // ActiveNode is read only when a layer above the background is active: with the background
    // active, !layer is already true and the test stops there. A group is refused even if it would
    // take paint.
    miClearLayer->setEnabled(layers && layers->ActiveTakesPaint() &&
                             (!layer || !layers->ActiveNode()->Group));
    // Depends on the clipboard alone, since without a document the command makes a new picture
    // instead.
    miPasteLayer->setEnabled(ClipboardHasImage());
}

// Returns what ChangeLayers reports, or false without a document. The change function itself
// answers whether it altered anything. The Layers window is refreshed even after a refusal.
bool TfrmMain::ChangeActiveLayers(const std::function<bool(TLayerStack& layers)>& change) {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return false;
    const bool changed = doc->ChangeLayers(change);
    if (LayersWindow)
        LayersWindow->Refresh();
    return changed;
}

// BackgroundId doubles as the answer for "no layer was made", so comparing with it turns the new
// id into the yes or no that ChangeLayers expects.
void TfrmMain::miNewLayerClick() {
    ChangeActiveLayers([](TLayerStack& layers) { return layers.NewLayer() != BackgroundId; });
}

void TfrmMain::miNewGroupClick() {
    ChangeActiveLayers([](TLayerStack& layers) { return layers.NewGroup() != BackgroundId; });
}

void TfrmMain::miDuplicateLayerClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    if (doc->Picture().Layers().Active() != BackgroundId) {
        ChangeActiveLayers(
            [](TLayerStack& layers) { return layers.Duplicate(layers.Active()) != BackgroundId; });
        return;
    }
    // The background as a layer of its own above it, every pixel opaque.
    TBusyCursor busy;
    std::shared_ptr<TRgbaTiles> pixels = SurfaceOfBackground(doc->Picture().Canvas());
    // Pasted at 0, 0, the copy lies exactly over the background. The renaming relies on the new
    // layer being the active one after PasteAsNewLayer, and belongs to the same undo step.
    ChangeActiveLayers([&](TLayerStack& layers) {
        if (PasteAsNewLayer(layers, pixels, 0, 0) == BackgroundId)
            return false;
        layers.ActiveNode()->Name = layers.BackgroundName + " copy";
        return true;
    });
}

void TfrmMain::miDeleteLayerClick() {
    ChangeActiveLayers([](TLayerStack& layers) { return layers.Delete(layers.Active()); });
}

void TfrmMain::miLayerUpClick() {
    ChangeActiveLayers([](TLayerStack& layers) { return layers.MoveUp(layers.Active()); });
}

void TfrmMain::miLayerDownClick() {
    ChangeActiveLayers([](TLayerStack& layers) { return layers.MoveDown(layers.Active()); });
}

// MergeDownTarget picks the route: into the layer below, where only the stack changes, or into the
// background, where the canvas changes too. The id is read once, so the test and the merge concern
// the same layer.
void TfrmMain::miMergeDownClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const TLayerId id = doc->Picture().Layers().Active();
    switch (MergeDownTarget(doc->Picture().Layers(), id)) {
    case mtLayer:
        ChangeActiveLayers([id](TLayerStack& layers) { return MergeDownIntoLayer(layers, id); });
        break;
    case mtBackground: {
        TBusyCursor busy;
        // The first function makes the new canvas from the old one and the document's layers; the
        // second brings the stack into line with it. Both belong to one step.
        doc->ChangeBackgroundAndLayers(
            [&](const TBitmap& canvas, TBitmap& merged) {
                MergedBackground(canvas, doc->Picture().Layers(), id, merged);
            },
            [id](TLayerStack& layers) { MergeDownIntoBackgroundStack(layers, id); });
        break;
    }
    case mtRefused:
        return;
    }
    // The background route does not pass through ChangeActiveLayers, so the window is refreshed
    // here.
    if (LayersWindow)
        LayersWindow->Refresh();
}

void TfrmMain::miFlattenClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc || (!doc->Picture().HasLayers() && doc->Picture().Layers().BackgroundVisible))
        return;
    TBusyCursor busy;
    doc->ChangeBackgroundAndLayers(
        [&](const TBitmap& canvas, TBitmap& flat) {
            FlattenedBackground(canvas, doc->Picture().Layers(), flat);
        },
        [](TLayerStack& layers) { FlattenStack(layers); });
    if (LayersWindow)
        LayersWindow->Refresh();
}

void TfrmMain::miClearLayerClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc || !doc->Picture().Layers().ActiveTakesPaint())
        return;
    if (doc->Picture().Layers().Active() != BackgroundId) {
        ChangeActiveLayers([](TLayerStack& layers) { return ClearActiveLayer(layers); });
        return;
    }
    // The background as Erase leaves it, in the colour Erase laid last.
    const TColor colour = doc->FFillColor;
    // The old canvas supplies only the size; the new one is filled whole. The layers stay as they
    // are, hence the empty second function.
    doc->ChangeBackgroundAndLayers(
        [colour](const TBitmap& canvas, TBitmap& cleared) {
            cleared.SetPixelFormat(pf24bit);
            cleared.SetSize(canvas.Width(), canvas.Height());
            FillBitmap(cleared, colour);
        },
        [](TLayerStack&) {});
}

void TfrmMain::miPasteLayerClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc) {
        miPasteNewClick();
        return;
    }
    const QImage image = ClipboardImage().convertToFormat(QImage::Format_ARGB32);
    // Catches both an empty clipboard and a failed conversion, as converting a null image gives a
    // null image.
    if (image.isNull())
        return;
    const int width = doc->Picture().Width(), height = doc->Picture().Height();
    // A mirrored view starts from its last pixel column: in a view 800 wide, x is 799. The result
    // is then held on the canvas: with a width of 640, 700 becomes 639 and -20 becomes 0.
    const int x = std::clamp(doc->ScreenToImageX(doc->Mirrored() ? doc->pb->width() - 1 : 0), 0, width - 1);
    const int y = std::clamp(doc->ScreenToImageY(0), 0, height - 1);
    TBusyCursor busy;
    // Format_ARGB32 keeps blue, green, red, alpha in memory on this little-endian platform.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // The row stride comes from the image and is not worked out from the width. The surface is
    // made before the change starts, so a failure here leaves the layers untouched.
    std::shared_ptr<TRgbaTiles> pixels =
        SurfaceOfPixels(image.constBits(), image.width(), image.height(), image.bytesPerLine());
    ChangeActiveLayers(
        [&](TLayerStack& layers) { return PasteAsNewLayer(layers, pixels, x, y) != BackgroundId; });
}

// Pending dabs are finished before the dialog reads the layers; if that fails, the dialog does not
// open. The change is made only after OK, as one step.
void TfrmMain::miLayerPropertiesClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc || !doc->FinishDabs())
        return;
    const TLayerStack& layers = doc->Picture().Layers();
    const TLayerId id = layers.Active();
    frmLayerProperties->Show(layers, layers.Find(id));
    if (frmLayerProperties->exec() != QDialog::Accepted)
        return;
    ChangeActiveLayers([&](TLayerStack& stack) {
        // Looked up afresh by id inside the change, so no node pointer is kept across the dialog.
        // A null node stands for the background.
        TLayerNode* node = stack.Find(id);
        // Reads the current values at each call, so calling it before and after Apply shows
        // whether anything changed. The background contributes only its name and visibility; the
        // other six entries are constants that fill the tuple and compare equal. An opacity taken
        // from 255 to 128 gives a step, while 255 confirmed as 255 gives none.
        const auto settings = [&] {
            return node ? std::make_tuple(node->Name, node->Opacity, node->Mode, node->Visible,
                                          node->ClipToBelow, node->LockAlpha, node->Locked, node->Isolated)
                        : std::make_tuple(stack.BackgroundName, std::uint8_t(255), int(lmNormal),
                                          stack.BackgroundVisible, false, false, false, false);
        };
        const auto before = settings();
        frmLayerProperties->Apply(stack, node);
        return settings() != before; // OK with nothing changed is no step
    });
}

namespace {

// The rows of the Layers window's list, top first, folded groups' children left out, the
// background last.
std::vector<TLayerId> ListedRows(const TLayerStack& layers) {
    std::vector<TLayerId> ids;
    for (const TLayerRow& row : layers.Rows(false))
        ids.push_back(row.Node->Id);
    // Added by hand after the stack's rows, so the list is never empty and its last entry is the
    // background.
    ids.push_back(BackgroundId);
    return ids;
}

} // namespace

void TfrmMain::miLayerAboveClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const std::vector<TLayerId> rows = ListedRows(doc->Picture().Layers());
    const auto at = std::find(rows.begin(), rows.end(), doc->Picture().Layers().Active());
    // With rows 7, 4, background and 4 active, 7 becomes active; from 7, the first row, nothing
    // moves. An active layer inside a folded group is not in the list, so find gives end and the
    // choice stays.
    if (at != rows.end() && at != rows.begin())
        doc->SetActiveLayer(*std::prev(at));
    if (LayersWindow)
        LayersWindow->Refresh();
}

void TfrmMain::miLayerBelowClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const std::vector<TLayerId> rows = ListedRows(doc->Picture().Layers());
    const auto at = std::find(rows.begin(), rows.end(), doc->Picture().Layers().Active());
    // The end test must come first, because std::next on end is undefined. From 4 in rows 7, 4,
    // background the background becomes active, and there the walk stops without wrapping.
    if (at != rows.end() && std::next(at) != rows.end())
        doc->SetActiveLayer(*std::next(at));
    if (LayersWindow)
        LayersWindow->Refresh();
}

// Needs no document. The pointer is null until BuildLayerMenu has made the window.
void TfrmMain::miLayersWindowClick() {
    if (LayersWindow)
        LayersWindow->BringBack();
}

} // namespace ptv
