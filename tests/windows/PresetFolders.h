// The two folders of the preset and paint dialogs, made for one test: the shipped "Presets" in a
// temporary working folder, and the painter's own under a temporary XDG_DATA_HOME, not made yet.
// The working folder and XDG_DATA_HOME go back afterwards.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ptv::test {

struct TPresetFolders {
    QTemporaryDir Root;
    const QString SavedCurrent = QDir::currentPath();
    const QByteArray SavedDataHome = qgetenv("XDG_DATA_HOME");

    TPresetFolders() {
        EXPECT_TRUE(QDir().mkpath(Shipped()));
        EXPECT_TRUE(QDir::setCurrent(Run()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome()));
    }
    ~TPresetFolders() {
        QDir::setCurrent(SavedCurrent);
        qputenv("XDG_DATA_HOME", SavedDataHome);
    }

    QString Run() const { return Root.filePath(QStringLiteral("run")); }
    QString DataHome() const { return Root.filePath(QStringLiteral("data")); }
    QString Shipped() const { return Run() + QStringLiteral("/Presets"); }
    QString Own() const { return DataHome() + QStringLiteral("/pintavel/Presets"); }
};

} // namespace ptv::test
