// The canvas-size dialog: asks for a width and a height for New and for Resize canvas. Made once
// at start-up and shown modally by the frame, which sets its caption before every showing; the
// values stay from one use to the next. Opens at the mouse pointer. User-interface thread only.
#pragma once

#include "AdjustLabel.h"
#include "NumberEdit.h"

#include <QDialog>

class QPushButton;

namespace ptv {

class TfrmResizeCanvas : public QDialog {
public:
    explicit TfrmResizeCanvas(QWidget* parent = nullptr);
    ~TfrmResizeCanvas() override;

    // Sees every key before the focused control: Escape cancels from any of them. True when the
    // key was used.
    bool FormKeyDown(QKeyEvent* event);

    TAdjustLabel* AdjustLabel1; // "Width (pixels):"
    TAdjustLabel* AdjustLabel2; // "Height (pixels):"
    TNumberEdit* neWidth;
    TNumberEdit* neHeight;
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel

protected:
    void showEvent(QShowEvent* event) override;
};

// The one canvas-size dialog, made at start-up.
extern TfrmResizeCanvas* frmResizeCanvas;

} // namespace ptv
