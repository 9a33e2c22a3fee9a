// The print options dialog: the way to the printer setup, the print resolution and the footer
// line. Made once at start-up and shown modally by the frame's Print command, which then reads
// Footer() and neDpi; every value, the footer field's state and the chosen printer stay from one
// use to the next. Opens at the mouse pointer. User-interface thread only.
//
// The footer field has two states, told apart by its font colour alone: grey (0x808080) with the
// text "<Enter footer text here>" means no footer; black means its text, whatever it reads.
#pragma once

#include "AdjustLabel.h"
#include "NumberEdit.h"
#include "ptvShared.h"

#include <QDialog>
#include <QPrinter>

#include <memory>

#include <functional>

class QLineEdit;
class QPrintDialog;
class QPushButton;

namespace ptv {

class TfrmPrint : public QDialog {
public:
    explicit TfrmPrint(QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // The field starts as the placeholder: the rule for leaving it, applied once.
    void FormCreate();
    // Runs the printer setup on Printer; what is chosen there applies to all later printing.
    void Button1Click();
    // Entering a grey field empties it in black; leaving it empty brings the placeholder back.
    void eFooterEnter();
    void eFooterExit();

    // The font colour of the footer field, 0x00BBGGRR.
    TColor FooterColor() const;
    // What the print command prints below each page: nothing while the field is grey, else its
    // text as typed (blanks, or the placeholder's words typed in black, included).
    QString Footer() const;

    // The printer of every print job; the setup dialog changes it. Made when first wanted: asking
    // the print system for its printers takes longer than the rest of the window.
    QPrinter& Printer();

    QPushButton* Button1;       // "Printer settings..."
    TAdjustLabel* AdjustLabel1; // "Resolution (dpi):"
    TNumberEdit* neDpi;
    QLineEdit* eFooter;
    QPushButton* Button2; // OK
    QPushButton* Button3; // Cancel
    // The printer setup, made at its first use (it asks the print system for its printers).
    QPrintDialog* psd = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QPrinter> FPrinter;
    void SetFooterColor(TColor color);
};

// The one print options dialog, made at start-up.
extern TfrmPrint* frmPrint;

// Where the printer setup goes: its exec() unless a test has put a recorder here.
extern std::function<void(QPrintDialog& dialog)> PrinterSetupSink;

} // namespace ptv
