// What the fuzz targets share: the readers under test take file names, so each input is written
// to a file of its own in memory-backed storage first.
#pragma once

#include "ptvImageKind.h"
#include "ptvShared.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

namespace ptv {

// Writes the input to this process's scratch file (under /dev/shm when it exists, else the
// temporary folder) and returns its name. The file is rewritten for every input.
QString ScratchFile(const std::uint8_t* data, std::size_t size, const char* extension);

// Runs an image reader on the input within bounds: it must either load a 24-bit surface of
// positive size or raise our Exception. Anything else aborts, which the fuzzer reports.
void CheckImageReader(void (*load)(const QString& fileName, TBitmap& bitmap, const TReadBounds& bounds),
                      const std::uint8_t* data, std::size_t size, const char* extension,
                      const TReadBounds& bounds = {});

} // namespace ptv
