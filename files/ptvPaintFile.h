// Paint files (".pnt"): the 64 colours of a paint as exactly 256 bytes, slot 0 first, each slot a
// little-endian TColor (red, green, blue, then the slot's fourth byte). No header, no version, no
// checksum. User-interface thread only.
//
// A paint changes only when a whole paint was read, and a save goes to a temporary file renamed
// over the target once complete, so no failure leaves half a paint in the editor or on disk.
#pragma once

#include "ptvBrushes.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace ptv {

constexpr std::size_t PaintFileSize = 256;

// The paint held by the first 256 bytes of data; bytes after them are ignored. With fewer than
// 256 bytes raises "Stream read error" and the paint stays as it was.
void ReadPaint(const std::uint8_t* data, std::size_t size, TPaintColors& paint);
// The 256 bytes of a paint.
std::array<std::uint8_t, PaintFileSize> WritePaint(const TPaintColors& paint);

// Reads the paint in a file. Raises "Cannot open file "<name>". <reason>" when the file cannot be
// opened and "Stream read error" when it holds fewer than 256 bytes; in both cases the paint
// stays as it was.
void LoadPaintFile(const QString& fileName, TPaintColors& paint);
// Writes the paint as a file, creating it or replacing it whole. Raises "Cannot create file
// "<name>". <reason>" when the file cannot be made and "Stream write error" when the bytes do not
// all reach it; a file that was there before is then left as it was.
void SavePaintFile(const QString& fileName, const TPaintColors& paint);

} // namespace ptv
