#include "ptvPreviewDialog.h"

#include "ptvImageFiles.h"
#include "ptvShell.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace ptv {

TPreviewFileDialog::TPreviewFileDialog(QWidget* parent) : QFileDialog(parent) {
    PrepareFileDialog(this);
    Preview = new QLabel(this);
    Preview->setObjectName(QStringLiteral("preview"));
    Preview->setFixedSize(PreviewSide + 2, PreviewSide + 2);
    Preview->setAlignment(Qt::AlignCenter);
    Preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Qt's own dialog lays itself out on a grid: the file list spans its middle rows, and the
    // preview takes a column of its own at their right.
    PreviewInfo = new QLabel(this);
    PreviewInfo->setObjectName(QStringLiteral("previewInfo"));
    PreviewInfo->setFixedWidth(PreviewSide + 2);
    PreviewInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PreviewInfo->setWordWrap(true);
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(Preview);
    stack->addWidget(PreviewInfo);
    stack->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(column, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    // Room for a long path, the list's columns and the preview, as far as the screen allows.
    QSize wanted(960, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(wanted.expandedTo(sizeHint()));
    // The places at the left wide enough for their names.
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
        splitter && splitter->count() == 2)
        splitter->setSizes({150, std::max(200, width() - PreviewSide - 200)});
    // The file the painter points at in the list, or the one whose name is in the name field.
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { ShowPreview(path); });
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
            ShowPreview(text.isEmpty() ? QString() : directory().absoluteFilePath(text));
        });
}

void TPreviewFileDialog::ShowPreview(const QString& path) {
    QSize size;
    int kind = 0;
    const QImage picture =
        path.isEmpty() ? QImage() : ReadPreview(path, QSize(PreviewSide, PreviewSide), &size, &kind);
    if (picture.isNull()) {
        Preview->clear();
        PreviewInfo->clear();
        return;
    }
    Preview->setPixmap(QPixmap::fromImage(picture));
    const char* kinds[] = {"BMP", "JPEG", "PNG"};
    PreviewInfo->setText(
        QStringLiteral("%1 \u00D7 %2 pixels, %3")
            .arg(size.width())
            .arg(size.height())
            .arg(QString::fromLatin1(kinds[std::clamp(kind, int(ikBmp), int(ikPng)) - ikBmp])));
}

} // namespace ptv
