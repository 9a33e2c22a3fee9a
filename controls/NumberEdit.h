// TNumberEdit: a one-line field that holds a number and keeps it within limits. The number has no
// storage besides the text: Value reads the text and limits it, SetValue writes it back in the
// general format. The field's change event is QLineEdit::textChanged, which fires only when
// SetValue really changes the text.
//
// FloatToStr and TryStrToFloat are the one formatter and parser of numbers shown to the painter
// and written to presets: general format, at most 15 significant digits, the decimal separator of
// the locale (QLocale()).
#pragma once

#include <QLineEdit>
#include <QString>

namespace ptv {

// 70 -> "70", -10 -> "-10", 0.5 -> "0.5" (or "0,5"), 1e20 -> "1E20", 1e-7 -> "1E-7".
QString FloatToStr(double value);
// Blanks around the number, a sign and an exponent with E or e are accepted; the separator must be
// the locale's. False, with value untouched, for anything else, including numbers beyond double.
bool TryStrToFloat(const QString& text, double& value);

class TNumberEdit : public QLineEdit {
public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    // The limits apply only when Min < Max; Min = Max = 0 means no limits.
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    void SetMin(double min) { FMin = min; }
    void SetMax(double max) { FMax = max; }

    double ClampValue(double x) const;
    // The text as a number, limited. A text that is no number reads as 0 (limited as well).
    double GetValue() const;
    // Writes the limited number; the text is replaced only when it differs.
    void SetValue(double x);

protected:
    // A key that a command owns application-wide (a shortcut with Qt::ApplicationShortcut) is the
    // command's, never the field's: Ctrl+Z undoes the painting, not the typing, and Shift+Del is
    // no cut here. Delete alone stays the field's.
    bool event(QEvent* event) override;
    // Leaving the field for another control rewrites its text in the normal form within the
    // limits; the whole window losing the focus (another window, a pop-up menu) is no leaving.
    void focusOutEvent(QFocusEvent* event) override;
    // Typing lets through signs, digits, the locale's decimal separator and control characters
    // (backspace, tab, escape, delete, clipboard shortcuts) but Enter; everything else is
    // discarded.
    void keyPressEvent(QKeyEvent* event) override;

private:
    double FMin = 0;
    double FMax = 0;
};

} // namespace ptv
