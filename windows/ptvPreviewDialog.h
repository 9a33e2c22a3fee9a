// The Open dialog with a picture preview: beside the file list, a thumbnail of the file the
// painter has selected, read in a bounded time and size (a file too large or damaged shows none,
// without a word). User-interface thread only.
#pragma once

#include <QFileDialog>

class QLabel;

namespace ptv {

class TPreviewFileDialog : public QFileDialog {
public:
    static constexpr int PreviewSide = 200;

    explicit TPreviewFileDialog(QWidget* parent = nullptr);

    // The thumbnail; empty while no picture is selected.
    QLabel* Preview;

private:
    void ShowPreview(const QString& path);
};

} // namespace ptv
