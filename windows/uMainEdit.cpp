// The frame's Edit commands that turn, flip and scale the whole canvas. Each has the shape of the other
// canvas commands: the stroke ends and its dabs are painted, one undo step is recorded, the
// document is marked and its view re-ranged at the same zoom. User-interface thread only.
#include "ptvResample.h"
#include "ptvShell.h"
#include "ptvTransforms.h"
#include "uDoc.h"
#include "uMain.h"

#include <utility>

namespace ptv {

void TfrmMain::TurnClick(TTurn turn) {
    TfrmDoc* doc = ActiveDoc();
    if (!doc || !doc->PrepareCommand({}))
        return;
    TBusyCursor busy;
    if (turn == tnClockwise || turn == tnCounterClockwise) {
        // The turned canvas is made before the undo step: one that cannot be made leaves the
        // canvas and the history as they were.
        TBitmap turned;
        (turn == tnClockwise ? RotateClockwise : RotateCounterClockwise)(doc->FImage, turned);
        doc->SaveWholeUndo();
        std::swap(doc->FImage, turned);
    } else {
        doc->SaveWholeUndo();
        (turn == tnHalf               ? Rotate180
         : turn == tnFlipHorizontally ? FlipHorizontally
                                      : FlipVertically)(doc->FImage);
    }
    doc->SetModified(true);
    doc->CanvasChanged();
}

void TfrmMain::miScaleClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const int width = doc->FImage.Width(), height = doc->FImage.Height();
    if (!doc->PrepareCommand([&] { return frmScale->Ask(width, height); }))
        return;
    TBusyCursor busy;
    // As for a turn, the new canvas comes before the undo step.
    TBitmap scaled;
    ScaleBitmap(doc->FImage, scaled, frmScale->ScaledWidth(), frmScale->ScaledHeight(), frmScale->Filter());
    doc->SaveWholeUndo();
    std::swap(doc->FImage, scaled);
    doc->SetModified(true);
    doc->CanvasChanged();
}

} // namespace ptv
