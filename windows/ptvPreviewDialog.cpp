#include "ptvPreviewDialog.h"

#include "ptvImageFiles.h"
#include "ptvShell.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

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
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(Preview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    // The file the painter points at in the list, or the one whose name is in the name field.
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { ShowPreview(path); });
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
            ShowPreview(text.isEmpty() ? QString() : directory().absoluteFilePath(text));
        });
}

void TPreviewFileDialog::ShowPreview(const QString& path) {
    const QImage picture = path.isEmpty() ? QImage() : ReadPreview(path, QSize(PreviewSide, PreviewSide));
    if (picture.isNull())
        Preview->clear();
    else
        Preview->setPixmap(QPixmap::fromImage(picture));
}

} // namespace ptv
