// The pictures opened or saved lately, most recent first, kept between runs in the user's
// configuration folder ($XDG_CONFIG_HOME/pintavel/recent.ini, which QSettings writes whole or not
// at all). The list is read the first time it is needed, never at start-up; a store that cannot
// be read, or holds anything but names of pictures, counts as an empty list and is never an
// error. User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace ptv {

class TRecentPictures {
public:
    static constexpr int Capacity = 10;

    explicit TRecentPictures(QString storePath);

    // Most recent first, at most Capacity names, each an absolute path once.
    QStringList List();
    // The picture goes to the top (moved there when it is on the list already); the list is saved.
    void Add(const QString& path);
    void Remove(const QString& path);
    void Clear();

private:
    void Load();
    void Save() const;

    QString FStorePath;
    QStringList FList;
    bool FLoaded = false;
};

// Where the program keeps its list: recent.ini in the pintavel folder of the user's configuration
// folder.
QString RecentStorePath();
// The program's list.
TRecentPictures& RecentPictures();

} // namespace ptv
