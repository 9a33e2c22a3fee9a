#include "ptvWaysIn.h"

#include "ptvImageKind.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace ptv {

TCommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder) {
    TCommandLine line;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            const bool help = argument == QLatin1String("-h") || argument == QLatin1String("--help");
            const bool version = argument == QLatin1String("-v") || argument == QLatin1String("--version");
            if (argument == QLatin1String("--new-instance"))
                line.NewInstance = true;
            else if (!help && !version)
                line.OtherOptions = true;
            else if (line.Action == TCommandLine::caRun)
                line.Action = help ? TCommandLine::caHelp : TCommandLine::caVersion;
        } else if (!argument.isEmpty()) {
            line.Files.push_back(LocalPathOf(argument, workingFolder));
        }
    }
    return line;
}

QString HelpText() {
    return QStringLiteral(
        "Usage: pintavel [FILE...]\n"
        "Paint with a natural-media brush of soft fibres that carries a band of 64 colours.\n"
        "\n"
        "Each FILE, a BMP, JPEG or PNG picture given as a path or a file:// URI, opens as a\n"
        "document once the program has started; the last one given is the active one.\n"
        "When Pintavel already runs for you on this display, they open there instead,\n"
        "and this start ends; a picture open already only comes to the front. A start\n"
        "without FILE brings the running Pintavel to the front and ends.\n"
        "\n"
        "  --new-instance  start another Pintavel even when one runs already; pictures\n"
        "                  later starts hand over still go to the first one\n"
        "  -h, --help      show this text and exit\n"
        "  -v, --version   show the program's version and exit\n"
        "  --              end of options: every argument after it names a file\n");
}

QString VersionText() {
    return QStringLiteral("Pintavel " PTV_VERSION "\n");
}

QString LocalPathOf(const QString& argument, const QString& workingFolder) {
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QUrl url(argument);
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        if (!url.isValid() || !url.host().isEmpty())
            return argument; // another machine's file: a name no local file has
        return QDir::cleanPath(url.toLocalFile());
    }
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

bool SameFile(const QString& a, const QString& b) {
    const QFileInfo first(a), second(b);
    const QString canonicalA = first.canonicalFilePath(), canonicalB = second.canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(QDir::cleanPath(url.toLocalFile()));
    return files;
}

QStringList PicturesAmong(const QStringList& paths) {
    QStringList pictures;
    for (const QString& path : paths)
        if (QFileInfo(path).isFile() && ImageKindToRead(path, ImageKindOfName(path)) != 0)
            pictures.push_back(path);
    return pictures;
}

namespace {

QStringList ImageFormats(const QMimeData* data) {
    QStringList formats;
    if (data != nullptr)
        for (const QString& format : data->formats())
            if (format.startsWith(QLatin1String("image/")))
                formats.push_back(format);
    return formats;
}

} // namespace

bool ClipboardHasImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && (data->hasImage() || !ImageFormats(data).isEmpty());
}

QImage ClipboardImage() {
    QImage image = QGuiApplication::clipboard()->image();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    for (const QString& format : ImageFormats(data)) {
        if (!image.isNull())
            break;
        image = QImage::fromData(data->data(format));
    }
    return image;
}

void CanvasOfImage(const QImage& image, TBitmap& canvas) {
    if (image.width() > MaxImageSide || image.height() > MaxImageSide)
        throw Exception(Format("The picture on the clipboard is %d x %d pixels, more than the %d on a side "
                               "that a canvas can have.",
                               image.width(), image.height(), MaxImageSide));
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32); // alpha not premultiplied
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(straight.width(), straight.height());
    // ARGB32 lies in memory as blue, green, red, alpha on the little-endian machines the program
    // is built for.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    for (int y = 0; y < straight.height(); ++y)
        CompositeOnWhite(straight.constScanLine(y), canvas.ScanLine(y), straight.width());
}

} // namespace ptv
