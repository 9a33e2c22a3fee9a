// Image files by kind: BMP, JPEG and PNG read into and written from a colour surface, each format
// in a unit of its own (ptvBmpFile, ptvJpegFile, ptvPngFile) beside their shared part
// (ptvImageKind). Every failure raises an Exception with a short reason and leaves the surface as
// it was; sizes are checked before anything is allocated; files are written to a temporary file
// in the target's folder and renamed over it only when complete. User-interface thread only, but
// for the BMP encoder.
#pragma once

#include "ptvBmpFile.h"
#include "ptvImageKind.h"
#include "ptvJpegFile.h"
#include "ptvPngFile.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace ptv {

// By kind; any other kind reads or writes nothing.
void LoadImageFile(const QString& fileName, int kind, TBitmap& bitmap, const TReadBounds& bounds = {});
void SaveImageFile(const QString& fileName, int kind, const TBitmap& bitmap);

// A small picture of an image file fitted into box, for a preview: read by the kind its first
// bytes tell, through the same readers as Open (a file Open refuses shows nothing), within bounds
// of file size and pixels that keep the dialog from waiting, a JPEG at a reduced scale. Never
// raises and never reports: a file too large, damaged or of another kind gives a null image.
// With a preview, fullSize (when given) receives the picture's size in the file and kind its kind.
QImage ReadPreview(const QString& fileName, QSize box, QSize* fullSize = nullptr, int* kind = nullptr);

} // namespace ptv
