#include "uPrint.h"

#include "ptvShell.h"

#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

namespace ptv {

TfrmPrint* frmPrint = nullptr;
std::function<void(QPrintDialog& dialog)> PrinterSetupSink;

namespace {

constexpr TColor clGray = 0x808080;
constexpr TColor clBlack = 0;
const char* const FooterPlaceholder = "<Enter footer text here>";

QColor ToQColor(TColor color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The focus moving between the dialog's own controls, as against the whole window losing or
// regaining it (another window, a context menu, the dialog hidden or shown again): only the
// first enters or leaves the footer.
bool WithinTheDialog(const QFocusEvent* event) {
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace

TfrmPrint::TfrmPrint(QWidget* parent) : QDialog(parent, DialogFlags) {
    SetDialogFace(this, QStringLiteral("Print image"), QSize(225, 149));

    Button1 = new QPushButton(QStringLiteral("&Printer settings..."), this);
    Button1->setGeometry(16, 16, 145, 25);
    // The dialog opens with the focus here, and Qt makes a focused button the default: Enter would
    // open the setup where the painter means to print. It opens by a click, Space or Alt+P.
    Button1->setAutoDefault(false);
    neDpi = new TNumberEdit(this);
    neDpi->setGeometry(128, 48, 81, 22);
    neDpi->SetMin(50);
    neDpi->SetMax(5000);
    neDpi->SetValue(200);
    AdjustLabel1 = new TAdjustLabel(QStringLiteral("Resolution (dpi):"), this);
    AdjustLabel1->setGeometry(16, 52, 78, 14);
    WidenToCaption(AdjustLabel1);
    AdjustLabel1->SetIncrement(1);
    AdjustLabel1->SetAttachedEdit(neDpi);
    eFooter = new QLineEdit(this);
    eFooter->setGeometry(16, 80, 193, 22);
    eFooter->setToolTip(QStringLiteral("Enter footer text here"));
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setGeometry(40, 112, 75, 25);
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setGeometry(136, 112, 75, 25);

    setTabOrder(Button1, neDpi);
    setTabOrder(neDpi, eFooter);
    setTabOrder(eFooter, Button2);
    setTabOrder(Button2, Button3);
    // The first showing starts on the first control in the tab order, where Qt would pick the
    // default button; later ones where the painter left the focus.
    Button1->setFocus(Qt::OtherFocusReason);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    eFooter->installEventFilter(this);

    frmPrint = this;
    Guarded([this] { FormCreate(); });
}

TfrmPrint::~TfrmPrint() {
    if (frmPrint == this)
        frmPrint = nullptr;
}

void TfrmPrint::FormCreate() {
    eFooterExit();
}

void TfrmPrint::Button1Click() {
    if (!psd) {
        psd = new QPrintDialog(&Printer(), this);
        psd->setWindowTitle(QStringLiteral("Printer settings"));
        // Only the printer and its options: the page range and copies belong to no setup.
        psd->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        // The dialog sets up the printer here; it prints nothing.
        if (auto* buttons = psd->findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
    }
    // Accepting applies the choices to Printer; cancelling changes nothing.
    if (PrinterSetupSink)
        PrinterSetupSink(*psd);
    else
        psd->exec();
}

void TfrmPrint::eFooterEnter() {
    if (FooterColor() != clGray)
        return;
    SetFooterColor(clBlack);
    eFooter->clear();
}

void TfrmPrint::eFooterExit() {
    if (!eFooter->text().isEmpty()) // blanks are text, and stay
        return;
    SetFooterColor(clGray);
    eFooter->setText(QString::fromLatin1(FooterPlaceholder));
}

QPrinter& TfrmPrint::Printer() {
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *FPrinter;
}

TColor TfrmPrint::FooterColor() const {
    const QColor color = eFooter->palette().color(QPalette::Text);
    return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

QString TfrmPrint::Footer() const {
    return FooterColor() == clGray ? QString() : eFooter->text();
}

void TfrmPrint::SetFooterColor(TColor color) {
    QPalette palette = eFooter->palette();
    palette.setColor(QPalette::Text, ToQColor(color));
    eFooter->setPalette(palette);
}

void TfrmPrint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event); // centres over the parent the first time; the pointer wins
    Guarded([this] { PlaceFormAtCursor(this); });
}

bool TfrmPrint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eFooter) {
        if (event->type() == QEvent::FocusIn && WithinTheDialog(static_cast<QFocusEvent*>(event)))
            Guarded([this] { eFooterEnter(); });
        else if (event->type() == QEvent::FocusOut && WithinTheDialog(static_cast<QFocusEvent*>(event)))
            Guarded([this] { eFooterExit(); });
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ptv
