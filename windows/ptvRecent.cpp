#include "ptvRecent.h"

#include "ptvFileReader.h"
#include "ptvWaysIn.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace ptv {

namespace {

const QString Key = QStringLiteral("Recent/Pictures");

} // namespace

TRecentPictures::TRecentPictures(QString storePath) : FStorePath(std::move(storePath)) {}

QStringList TRecentPictures::List() {
    Load();
    return FList;
}

void TRecentPictures::Add(const QString& path) {
    Load();
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Dropping the matching entry first moves a re-added picture to the front instead of listing
    // it twice: adding B to A, B, C gives B, A, C.
    FList.removeIf([&](const QString& known) { return SameFile(known, absolute); });
    FList.prepend(absolute);
    if (FList.size() > Capacity)
        FList.resize(Capacity);
    Save();
}

void TRecentPictures::Remove(const QString& path) {
    Load();
    if (FList.removeIf([&](const QString& known) { return SameFile(known, path); }) > 0)
        Save();
}

void TRecentPictures::Clear() {
    Load();
    FList.clear();
    Save();
}

void TRecentPictures::Load() {
    if (FLoaded)
        return;
    FLoaded = true;
    // QSettings opens its file as it stands: a FIFO in the store's place would keep the File menu
    // waiting for a writer. Such a store is passed over, and left alone by Save.
    if (TFileReader(FStorePath).NotRegular())
        return;
    const QSettings store(FStorePath, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        return;
    const QVariant value = store.value(Key);
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QString)
        return;
    for (const QString& path : value.toStringList()) {
        if (FList.size() == Capacity)
            break;
        const bool known =
            std::any_of(FList.begin(), FList.end(), [&](const QString& k) { return k == path; });
        if (!known && QDir::isAbsolutePath(path) && path == QDir::cleanPath(path))
            FList.push_back(path);
    }
}

void TRecentPictures::Save() const {
    if (TFileReader(FStorePath).NotRegular()) // see Load
        return;
    QSettings store(FStorePath, QSettings::IniFormat);
    store.setValue(Key, FList);
    store.sync(); // a failed write leaves the old list; the painter's work goes on either way
}

QString RecentStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pintavel/recent.ini");
}

TRecentPictures& RecentPictures() {
    static TRecentPictures list(RecentStorePath());
    return list;
}

} // namespace ptv
