// The frame's Edit commands that turn, flip and scale the whole canvas. Each goes through the
// document's helper for the canvas commands (TfrmDoc::ChangeWholeCanvas): the stroke ends and its
// dabs are painted, the new canvas is made, one undo step is recorded, the document is marked and
// its view re-ranged at the same zoom. Every layer above the background turns, flips or scales
// with it in the same step. User-interface thread only.
#include "ptvLayerTransforms.h"
#include "ptvResample.h"
#include "ptvShell.h"
#include "ptvTransforms.h"
#include "uDoc.h"
#include "uMain.h"

#include <utility>

namespace ptv {

void TfrmMain::TurnClick(TTurn turn) {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const int width = doc->FImage.Width(), height = doc->FImage.Height();
    const TLayerTurn layerTurn = turn == tnClockwise          ? ltClockwise
                                 : turn == tnCounterClockwise ? ltCounterClockwise
                                 : turn == tnHalf             ? ltHalf
                                 : turn == tnFlipHorizontally ? ltFlipHorizontally
                                                              : ltFlipVertically;
    doc->ChangeWholeCanvas(
        {},
        [&](const TBitmap& canvas, TBitmap& turned) {
            TBusyCursor busy;
            if (turn == tnClockwise || turn == tnCounterClockwise) {
                (turn == tnClockwise ? RotateClockwise : RotateCounterClockwise)(canvas, turned);
            } else {
                turned.Assign(canvas);
                (turn == tnHalf               ? Rotate180
                 : turn == tnFlipHorizontally ? FlipHorizontally
                                              : FlipVertically)(turned);
            }
        },
        [&](TLayerStack& layers) {
            TBusyCursor busy;
            TurnLayers(layers, width, height, layerTurn);
        });
}

void TfrmMain::miScaleClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    const int width = doc->FImage.Width(), height = doc->FImage.Height();
    doc->ChangeWholeCanvas([&] { return frmScale->Ask(width, height); },
                           [&](const TBitmap& canvas, TBitmap& scaled) {
                               TBusyCursor busy;
                               ScaleBitmap(canvas, scaled, frmScale->ScaledWidth(), frmScale->ScaledHeight(),
                                           frmScale->Filter());
                           },
                           [&](TLayerStack& layers) {
                               TBusyCursor busy;
                               ScaleLayers(layers, width, height, frmScale->ScaledWidth(),
                                           frmScale->ScaledHeight(), frmScale->Filter());
                           });
}

} // namespace ptv
