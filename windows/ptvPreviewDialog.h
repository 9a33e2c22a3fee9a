// The Open dialog with a picture preview: beside the file list, a thumbnail of the file the
// painter has selected with its size and kind, read in a bounded time and size (a file too large
// or damaged shows none, without a word). It opens large enough for a long path, the list's
// columns and the preview. User-interface thread only.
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
    // Under it, the picture's size and kind, as its first bytes tell: "640 × 480 pixels, PNG".
    QLabel* PreviewInfo;

private:
    void ShowPreview(const QString& path);
};

} // namespace ptv
