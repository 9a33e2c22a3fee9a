#include "ptvWaysIn.h"

#include "ptvImageKind.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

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
    // The literals are joined at compile time, so PTV_VERSION must itself be a string literal.
    return QStringLiteral("Pintavel " PTV_VERSION "\n");
}

QString LocalPathOf(const QString& argument, const QString& workingFolder) {
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QUrl url(argument);
        // The host is cleared because toLocalFile would otherwise put it in front, giving
        // "//localhost/..." instead of a plain path.
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        if (!url.isValid() || !url.host().isEmpty())
            return argument; // another machine's file: a name no local file has
        return QDir::cleanPath(url.toLocalFile());
    }
    // An absolute argument ignores workingFolder; "../b.png" taken in "/home/a" becomes
    // "/home/b.png".
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

bool SameFile(const QString& a, const QString& b) {
    const QFileInfo first(a), second(b);
    // Qt returns an empty canonical path for a file that does not exist, so one missing file is
    // enough to fall back to comparing the names.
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
    for (const QString& path : paths) {
        const TFileReader file(path); // a FIFO among them is passed over, not waited on
        if (file.IsOpen() && (SniffImageKind(file) != 0 || ImageKindOfName(path) != 0))
            pictures.push_back(path);
    }
    return pictures;
}

namespace {

// The clipboard's encoded pictures, PNG first: it keeps every pixel and is what most programs offer.
QStringList ImageFormats(const QMimeData* data) {
    QStringList formats;
    if (data != nullptr)
        for (const QString& format : data->formats())
            if (format.startsWith(QLatin1String("image/")))
                formats.push_back(format);
    std::stable_partition(formats.begin(), formats.end(),
                          [](const QString& format) { return format == QLatin1String("image/png"); });
    return formats;
}

// Refused before anything of the picture is decoded or made.
void GuardClipboardSize(int width, int height) {
    if (width > MaxImageSide || height > MaxImageSide)
        throw Exception(Format("The picture on the clipboard is %d x %d pixels, more than the %d on a side "
                               "that a canvas can have.",
                               width, height, MaxImageSide));
}

} // namespace

bool ClipboardHasImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // This looks at the offered formats without decoding them, so ClipboardImage can still return
    // a null image after a true here.
    return data != nullptr && (data->hasImage() || !ImageFormats(data).isEmpty());
}

// The encoded formats are read here rather than by QClipboard::image(), which decodes them under
// Qt's allocation limit and gives nothing for a picture above it: the size comes from the header
// first, and the limit is raised to that picture's need for its decoding alone.
QImage ClipboardImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    bool offered = false; // bytes of a picture were there, whether or not they decode
    QSize unread;         // a picture whose header was sound but whose pixels could not be had
    for (const QString& format : ImageFormats(data)) {
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty())
            continue;
        offered = true;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer); // by the contents: the format's name is only the sender's word
        const QSize size = reader.size();
        QImage image;
        if (size.isValid()) {
            GuardClipboardSize(size.width(), size.height());
            const TAllocationLimit limit(size.width(), size.height(), 8); // 16-bit channels take 8
            if (reader.read(&image))
                return image;
            unread = size;
        } else if (reader.read(&image)) {
            return image; // a reader that tells no size first
        }
    }
    if (unread.isValid())
        throw Exception(Format("The picture on the clipboard, of %d x %d pixels, cannot be read: it is "
                               "damaged, or there is not enough memory for it.",
                               unread.width(), unread.height()));
    if (offered) // Qt's own image() would decode the same bytes
        throw Exception(
            "The picture on the clipboard cannot be read: it is damaged, or of a kind the program "
            "does not read.");
    return QGuiApplication::clipboard()->image(); // put there as an image in this process
}

void CanvasOfImage(const QImage& image, TBitmap& canvas) {
    GuardClipboardSize(image.width(), image.height());
    // RGB32 keeps 0xFF in its alpha byte, so it composites as it is; no copy of a large picture.
    const bool straightAlready =
        image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
    const QImage straight = straightAlready ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull() && !image.isNull())
        throw Exception(Format("There is not enough memory for the picture on the clipboard, of %d x %d "
                               "pixels.",
                               image.width(), image.height()));
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(straight.width(), straight.height());
    // ARGB32 lies in memory as blue, green, red, alpha on the little-endian machines the program
    // is built for.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    for (int y = 0; y < straight.height(); ++y)
        CompositeOnWhite(straight.constScanLine(y), canvas.ScanLine(y), straight.width());
}

} // namespace ptv
