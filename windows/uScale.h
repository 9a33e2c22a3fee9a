// The scale dialog: asks for the picture's new size, in pixels or in percent of the present size,
// whether the proportions are kept, and the filter that resamples it. Each showing starts from the
// picture's present size; the filter follows the size (Box for a smaller picture, Lanczos-3 for a
// larger one) until the painter picks one. Sizes are held to 1-5000 pixels, as for a new canvas.
// Opens at the mouse pointer. User-interface thread only.
#pragma once

#include "AdjustLabel.h"
#include "NumberEdit.h"
#include "ptvResample.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ptv {

class TfrmScaleImage : public QDialog {
public:
    explicit TfrmScaleImage(QWidget* parent = nullptr);

    // Shows the dialog for a picture of width x height: true when the painter pressed OK.
    bool Ask(int width, int height);
    // Starts the fields from a picture of width x height (Ask does it before showing).
    void Start(int width, int height);

    // The size asked for, in pixels within the limits.
    int ScaledWidth() const;
    int ScaledHeight() const;
    TResampleFilter Filter() const;

    static constexpr int MaxSize = 5000;

    TAdjustLabel* lbWidth;  // "Width:"
    TAdjustLabel* lbHeight; // "Height:"
    TNumberEdit* neWidth;
    TNumberEdit* neHeight;
    QComboBox* cbUnit; // "pixels", "percent"
    QCheckBox* cbKeepProportions;
    QComboBox* cbFilter;  // "Box", "Bicubic", "Lanczos-3", in TResampleFilter's order
    QLabel* lbResult;     // the size in pixels the picture will have
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool InPercent() const;
    // A side's pixels for a field's number in the unit shown.
    int Pixels(double value, int original) const;
    void SetLimits();
    // One field changed: the other follows when the proportions are kept, and the result and the
    // filter follow both.
    void SizeEdited(TNumberEdit* edited);
    void UnitChanged();
    void ShowResult();

    int FWidth = 1, FHeight = 1; // the picture's present size
    bool FPercent = false;       // the unit the fields hold
    bool FFilterChosen = false;  // the painter picked a filter in this showing
    bool FSyncing = false;       // the dialog itself is writing the fields
};

} // namespace ptv
