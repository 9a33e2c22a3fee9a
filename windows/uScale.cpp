/*
 * Turns the numbers in two size fields into a picture size in pixels and keeps the fields, the
 * unit, the result line and the filter in step. Ask resets everything through Start and runs the
 * dialog; the getters then work the size out from the fields on demand. Edits and unit changes
 * arrive as signals and end in ShowResult. FSyncing marks writes made by the dialog itself, and
 * FPercent holds the unit of the numbers now in the fields, which during a unit change still
 * differs from the combo box.
 */
#include "uScale.h"

#include "ptvShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace ptv {

TfrmScaleImage::TfrmScaleImage(QWidget* parent) : QDialog(parent, DialogFlags) {
    SetDialogFace(this, QStringLiteral("Scale image"), QSize(262, 206));

    neWidth = new TNumberEdit(this);
    neWidth->setGeometry(104, 16, 81, 22);
    neHeight = new TNumberEdit(this);
    neHeight->setGeometry(104, 48, 81, 22);
    cbUnit = new QComboBox(this);
    cbUnit->addItems({QStringLiteral("pixels"), QStringLiteral("percent")});
    cbUnit->setGeometry(192, 32, 62, 22);

    lbWidth = new TAdjustLabel(QStringLiteral("Width:"), this);
    lbWidth->setGeometry(16, 20, 69, 14);
    lbWidth->SetAttachedEdit(neWidth);
    lbHeight = new TAdjustLabel(QStringLiteral("Height:"), this);
    lbHeight->setGeometry(16, 52, 72, 14);
    lbHeight->SetAttachedEdit(neHeight);

    cbKeepProportions = new QCheckBox(QStringLiteral("Keep proportions"), this);
    cbKeepProportions->setGeometry(16, 78, 160, 20);
    cbKeepProportions->setChecked(true);
    WidenToCaption(cbKeepProportions);

    auto* filterLabel = new QLabel(QStringLiteral("Resampling:"), this);
    filterLabel->setGeometry(16, 110, 80, 14);
    WidenToCaption(filterLabel);
    cbFilter = new QComboBox(this);
    cbFilter->addItems({QStringLiteral("Box"), QStringLiteral("Bicubic"), QStringLiteral("Lanczos-3")});
    cbFilter->setGeometry(104, 106, 100, 22);

    lbResult = new QLabel(this);
    lbResult->setGeometry(16, 138, 238, 14);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(16, 166, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(112, 166, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // textChanged also fires when code sets the text, so SizeEdited has to tell the dialog's own
    // writes apart by FSyncing.
    connect(neWidth, &QLineEdit::textChanged, this, [this] { SizeEdited(neWidth); });
    connect(neHeight, &QLineEdit::textChanged, this, [this] { SizeEdited(neHeight); });
    connect(cbUnit, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(); });
    connect(cbKeepProportions, &QCheckBox::toggled, this, [this](bool on) {
        // Turning the proportions on makes the width lead: the height is recalculated from it at
        // once.
        if (on)
            SizeEdited(neWidth);
    });
    // Only the painter's own choice holds the filter; the dialog's changes follow the size.
    connect(cbFilter, &QComboBox::activated, this, [this] { FFilterChosen = true; });

    setTabOrder(neWidth, neHeight);
    setTabOrder(neHeight, cbUnit);
    setTabOrder(cbUnit, cbKeepProportions);
    setTabOrder(cbKeepProportions, cbFilter);
    setTabOrder(cbFilter, Button1);
    setTabOrder(Button1, Button2);

    // The form sees the keys first: a focused control never gets the chance to keep Escape.
    auto* preview = new TKeyPreview(this, [this](QKeyEvent* event) {
        if (event->key() != Qt::Key_Escape)
            return false;
        reject();
        return true;
    });
    preview->Watch({neWidth, neHeight, cbUnit, cbKeepProportions, cbFilter, Button1, Button2});
    // Comes last because Start writes to the fields, the result label and the filter box.
    Start(640, 480);
}

bool TfrmScaleImage::Ask(int width, int height) {
    Start(width, height);
    return exec() == QDialog::Accepted;
}

void TfrmScaleImage::Start(int width, int height) {
    // At least 1, since SetLimits, SizeEdited and UnitChanged divide by these.
    FWidth = std::max(width, 1);
    FHeight = std::max(height, 1);
    FFilterChosen = false;
    // Without this, writing the width would make SizeEdited rewrite the height while the fields
    // are half set.
    FSyncing = true;
    // The unit box is not reset, so the unit of the last showing carries over.
    FPercent = InPercent();
    SetLimits();
    neWidth->SetValue(FPercent ? 100 : FWidth);
    neHeight->SetValue(FPercent ? 100 : FHeight);
    FSyncing = false;
    ShowResult();
}

bool TfrmScaleImage::InPercent() const {
    return cbUnit->currentIndex() == 1;
}

// In percent, 33 of an original 640 gives 211.2, so 211 pixels; 0.01 percent gives 0.064, which
// rounds to 0 and is raised to 1. In pixels the original plays no part.
int TfrmScaleImage::Pixels(double value, int original) const {
    const double pixels = FPercent ? original * value / 100 : value;
    return std::clamp(NearestInt(pixels), 1, MaxSize);
}

int TfrmScaleImage::ScaledWidth() const {
    return Pixels(neWidth->GetValue(), FWidth);
}

int TfrmScaleImage::ScaledHeight() const {
    return Pixels(neHeight->GetValue(), FHeight);
}

TResampleFilter TfrmScaleImage::Filter() const {
    // The list order must match the enum; the clamp turns the index -1 of an empty selection into
    // 0.
    return TResampleFilter(std::clamp(cbFilter->currentIndex(), 0, 2));
}

// In percent, the limits are those of the pixels: no field can ask for more than 5000 pixels.
void TfrmScaleImage::SetLimits() {
    if (FPercent) {
        neWidth->SetMin(0.01);
        // For a width of 640 the maximum is 781.25 percent, which is exactly 5000 pixels.
        neWidth->SetMax(100.0 * MaxSize / FWidth);
        neHeight->SetMin(0.01);
        neHeight->SetMax(100.0 * MaxSize / FHeight);
    } else {
        for (TNumberEdit* field : {neWidth, neHeight}) {
            field->SetMin(1);
            field->SetMax(MaxSize);
        }
    }
}

void TfrmScaleImage::SizeEdited(TNumberEdit* edited) {
    if (FSyncing)
        return;
    if (cbKeepProportions->isChecked()) {
        FSyncing = true;
        TNumberEdit* other = edited == neWidth ? neHeight : neWidth;
        double value = edited->GetValue();
        // For a 640 x 480 picture, a width of 320 gives 320 * 480 / 640 = 240. In percent both
        // sides simply take the same number.
        if (!FPercent) // the other side in the picture's proportions, to the nearest pixel
            value = edited == neWidth ? double(value) * FHeight / FWidth : double(value) * FWidth / FHeight;
        other->SetValue(FPercent ? value : std::max(NearestInt(value), 1));
        FSyncing = false;
    }
    ShowResult();
}

void TfrmScaleImage::UnitChanged() {
    // Read before FPercent changes: 320 pixels of 640 must become 50 percent, but under the new
    // unit the 320 would count as 320 percent, or 2048 pixels.
    const int width = ScaledWidth(), height = ScaledHeight();
    FPercent = InPercent();
    FSyncing = true;
    SetLimits();
    neWidth->SetValue(FPercent ? 100.0 * width / FWidth : width);
    neHeight->SetValue(FPercent ? 100.0 * height / FHeight : height);
    FSyncing = false;
    ShowResult();
}

// The size in pixels, and the filter for it while the painter has picked none: an enlargement
// takes Lanczos-3, a reduction (or the same size) Box.
void TfrmScaleImage::ShowResult() {
    const int width = ScaledWidth(), height = ScaledHeight();
    lbResult->setText(QStringLiteral("New size: %1 \u00D7 %2 pixels (now %3 \u00D7 %4)")
                          .arg(width)
                          .arg(height)
                          .arg(FWidth)
                          .arg(FHeight));
    // One larger side is enough: 640 x 480 to 800 x 240 takes Lanczos-3. setCurrentIndex does not
    // emit activated, so this choice never counts as the painter's.
    if (!FFilterChosen)
        cbFilter->setCurrentIndex(width > FWidth || height > FHeight ? rfLanczos3 : rfBox);
}

// Every showing starts in the width field with its text selected, so that typing replaces it.
void TfrmScaleImage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Guarded([this] { PlaceFormAtCursor(this); });
    neWidth->setFocus(Qt::OtherFocusReason);
    neWidth->selectAll();
}

} // namespace ptv
