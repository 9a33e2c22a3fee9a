#include "uResize.h"

#include "ptvShell.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

namespace ptv {

TfrmResizeCanvas* frmResizeCanvas = nullptr;

TfrmResizeCanvas::TfrmResizeCanvas(QWidget* parent) : QDialog(parent, DialogFlags) {
    // Wider than the designed 196 pixels: window managers that draw an icon and three buttons
    // whatever the window asks cut "Resize canvas" short at that width. The frame sets the title
    // before every showing.
    SetDialogFace(this, QString(), QSize(212, 127));

    // Limits before values, so that the start values are limited by them.
    neWidth = new TNumberEdit(this);
    neWidth->setGeometry(104, 16, 81, 22);
    neWidth->SetMin(1);
    neWidth->SetMax(5000);
    neWidth->SetValue(640);
    neHeight = new TNumberEdit(this);
    neHeight->setGeometry(104, 48, 81, 22);
    neHeight->SetMin(1);
    neHeight->SetMax(5000);
    neHeight->SetValue(480);

    AdjustLabel1 = new TAdjustLabel(QStringLiteral("Width (pixels):"), this);
    AdjustLabel1->setGeometry(16, 20, 69, 14);
    WidenToCaption(AdjustLabel1);
    AdjustLabel1->SetIncrement(1);
    AdjustLabel1->SetAttachedEdit(neWidth);
    AdjustLabel2 = new TAdjustLabel(QStringLiteral("Height (pixels):"), this);
    AdjustLabel2->setGeometry(16, 52, 72, 14);
    WidenToCaption(AdjustLabel2);
    AdjustLabel2->SetIncrement(1);
    AdjustLabel2->SetAttachedEdit(neHeight);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(16, 88, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(112, 88, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(neWidth, neHeight);
    setTabOrder(neHeight, Button1);
    setTabOrder(Button1, Button2);

    // The form sees the keys first: a focused control never gets the chance to keep Escape.
    auto* preview = new TKeyPreview(this, [this](QKeyEvent* event) { return FormKeyDown(event); });
    preview->Watch({neWidth, neHeight, Button1, Button2});

    frmResizeCanvas = this;
}

TfrmResizeCanvas::~TfrmResizeCanvas() {
    if (frmResizeCanvas == this)
        frmResizeCanvas = nullptr;
}

bool TfrmResizeCanvas::FormKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return false;
    reject();
    return true;
}

// Every showing starts in the width field with its text selected, so that typing replaces it:
// Ctrl+N, a width, Tab, a height, Enter.
void TfrmResizeCanvas::showEvent(QShowEvent* event) {
    QDialog::showEvent(event); // centres over the parent the first time; the pointer wins
    Guarded([this] { PlaceFormAtCursor(this); });
    neWidth->setFocus(Qt::OtherFocusReason);
    neWidth->selectAll();
}

} // namespace ptv
