// What kind of picture a file holds, told by its first bytes, and what kind a file name names by
// its extension. Every way a picture is opened reads the kind from the file itself, so that a
// picture saved under a misleading name still opens; the name decides only what the contents
// cannot (a file too short or unreadable to tell).
#pragma once

#include "ptvImageFiles.h"

#include <QString>

namespace ptv {

// ikBmp, ikJpeg or ikPng by the file's signature ("BM"; FF D8 FF; the eight bytes of PNG), or 0
// when the file cannot be read or starts with none of them.
int SniffImageKind(const QString& fileName);
// ikBmp for .bmp, ikJpeg for .jpg, .jpeg and .jpe, ikPng for .png (any case), else 0.
int ImageKindOfName(const QString& fileName);
// The kind to read a file as: what its first bytes say, else the kind guessed from the name or the
// dialog.
int ImageKindToRead(const QString& fileName, int guessed);

} // namespace ptv
