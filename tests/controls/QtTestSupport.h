// Helpers shared by the widget test programs.
#pragma once

#include <QLocale>

// Runs a test body under another default locale and puts the old one back.
struct TLocaleScope {
    QLocale Saved;
    explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(Saved); }
};
