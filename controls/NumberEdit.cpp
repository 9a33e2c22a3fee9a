#include "NumberEdit.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace ptv {

namespace {

// Whether a command of the program holds this key for every window: any action with an
// application-wide shortcut, wherever it lives, so that a command added later is covered too.
bool IsApplicationShortcut(const QKeyEvent& key) {
    const QKeyCombination pressed(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key()));
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->parentWidget())
            continue; // searched with its parent
        for (const QAction* action : window->findChildren<QAction*>()) {
            if (action->shortcutContext() != Qt::ApplicationShortcut)
                continue;
            for (const QKeySequence& shortcut : action->shortcuts())
                if (shortcut.count() == 1 && shortcut[0] == pressed)
                    return true;
        }
    }
    return false;
}

} // namespace

QString FloatToStr(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        value = 0; // no "-0"
    // to_chars is independent of the C locale, which Qt sets from the environment.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // "1e+20" -> "1E20", "1e-07" -> "1E-7".
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = exponent[0] == '-';
        exponent.erase(0, exponent.find_first_not_of("+-0"));
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
    }
    QString shown = QString::fromLatin1(text);
    shown.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return shown;
}

bool TryStrToFloat(const QString& text, double& value) {
    const QString separator = QLocale().decimalPoint();
    const QString trimmed = text.trimmed();
    // Checked by hand, so that only the forms the fields show are taken: [sign] digits
    // [separator digits] [E [sign] digits], at least one digit before the exponent.
    std::string plain;
    int i = 0;
    const int n = int(trimmed.size());
    auto isDigit = [&](int k) {
        return k < n && trimmed[k] >= QLatin1Char('0') && trimmed[k] <= QLatin1Char('9');
    };
    if (i < n && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-'))) {
        if (trimmed[i] == QLatin1Char('-'))
            plain += '-';
        ++i;
    }
    int digits = 0;
    while (isDigit(i)) {
        plain += char(trimmed[i++].unicode());
        ++digits;
    }
    if (i < n && QStringView(trimmed).mid(i).startsWith(separator)) {
        plain += '.';
        i += int(separator.size());
        while (isDigit(i)) {
            plain += char(trimmed[i++].unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (trimmed[i] == QLatin1Char('e') || trimmed[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        if (i < n && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-')))
            plain += char(trimmed[i++].unicode());
        if (!isDigit(i))
            return false;
        while (isDigit(i))
            plain += char(trimmed[i++].unicode());
    }
    if (i != n)
        return false;
    double parsed = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
    setText(QStringLiteral("0"));
}

double TNumberEdit::ClampValue(double x) const {
    if (FMin >= FMax)
        return x;
    return x < FMin ? FMin : x > FMax ? FMax : x;
}

double TNumberEdit::GetValue() const {
    double value = 0;
    if (!TryStrToFloat(text(), value))
        value = 0;
    return ClampValue(value);
}

void TNumberEdit::SetValue(double x) {
    const QString shown = FloatToStr(ClampValue(x));
    if (shown != text())
        setText(shown);
    update();
}

bool TNumberEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        // Delete alone deletes in the field, whatever command holds the key elsewhere.
        const bool ownDelete =
            key.key() == Qt::Key_Delete && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!ownDelete && IsApplicationShortcut(key)) {
            event->ignore(); // not claimed: the shortcut goes to its command
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason)
        SetValue(GetValue());
    QLineEdit::focusOutEvent(event);
}

void TNumberEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Arrows, Home and the like type nothing, and Ctrl with a key is a shortcut (select all, the
    // clipboard): the edit's own keys.
    if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString separator = QLocale().decimalPoint();
    bool allowed = typed == separator;
    if (!allowed && typed.size() == 1) {
        const char16_t c = typed[0].unicode();
        // DEL (127) is the text X11 gives the Delete key.
        allowed = c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || (c < 32 && c != 13) || c == 127;
    }
    if (allowed) {
        QLineEdit::keyPressEvent(event);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore(); // not typed here, but a dialog's default button still gets it
    } else {
        event->accept(); // discarded
    }
}

} // namespace ptv
