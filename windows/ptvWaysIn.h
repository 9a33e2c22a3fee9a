// The ways pictures come into the program besides the Open dialog: the names on the command line,
// files dropped on its windows, and a picture on the clipboard. Each yields local paths or a
// canvas; the frame opens them (uMainWaysIn.cpp). The command line is read twice: for --help and
// --version before QApplication exists (so that they need no display), for the files after Qt has
// taken its own options out. Otherwise user-interface thread only.
#pragma once

#include "ptvShared.h"

#include <QString>
#include <QStringList>

class QImage;
class QMimeData;

namespace ptv {

// What a start asks for.
struct TCommandLine {
    enum TAction { caRun, caHelp, caVersion };
    TAction Action = caRun;
    QStringList Files;         // absolute local paths, in the order given
    bool OtherOptions = false; // options of no meaning here (Qt's own, such as -display)
    bool NewInstance = false;  // --new-instance: a program of its own, beside one running already
};

// The arguments after the program's name. "-h"/"--help" and "-v"/"--version" ask for their text
// only (the first one given counts); "--new-instance" asks for a program of its own; "--" ends the
// options, so that a file named like one can be
// given; any other argument starting with "-" is left alone. Every other argument names a file, as a
// path (relative ones taken in workingFolder) or as a file:// URI.
TCommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder);
QString HelpText();
QString VersionText();

// The absolute local path an argument names: a file:// URI becomes its path (one naming another
// machine stays as it is, a name no local file has), anything else is taken as a path, relative to
// workingFolder.
QString LocalPathOf(const QString& argument, const QString& workingFolder);

// Whether two names are the same file on disk (links followed); names of files that do not exist
// compare as absolute, cleaned paths.
bool SameFile(const QString& a, const QString& b);

// The local files a drop carries, in order; none when it carries no local file.
QStringList DroppedFiles(const QMimeData* data);
// The pictures among them: regular files whose first bytes are those of a BMP, JPEG or PNG
// picture, or that are named as one. Nothing waits on a FIFO among them.
QStringList PicturesAmong(const QStringList& paths);

// Whether the system clipboard holds a picture, and the picture: the first of its image/...
// formats that decodes (PNG first), or else Qt's image (one put there as an image in this
// process). Any size a canvas can have is read; a picture larger than that raises with the
// canvas's message before any of it is decoded, and one whose pixels cannot be had (damaged, or
// no memory for them) raises saying so. A null image when there is no picture.
bool ClipboardHasImage();
QImage ClipboardImage();
// A picture from the clipboard as a canvas: its alpha, if any, composited onto white as a PNG
// file's is. Raises, with a message saying so, for a picture too large for a canvas.
void CanvasOfImage(const QImage& image, TBitmap& canvas);

} // namespace ptv
