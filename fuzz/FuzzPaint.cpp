// The paint-file reader, through the file as the editor reads it: any input either gives a whole
// paint that writes back as the first 256 bytes it was read from, or raises our Exception and
// leaves the paint as it was.
#include "FuzzSupport.h"
#include "ptvPaintFile.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::TPaintColors paint;
    paint.fill(0x12345678);
    const ptv::TPaintColors before = paint;
    try {
        ptv::LoadPaintFile(ptv::ScratchFile(data, size, "pnt"), paint);
    } catch (const ptv::Exception&) {
        if (paint != before || size >= ptv::PaintFileSize)
            std::abort(); // a refused file changed the paint, or a whole one was refused
        return 0;
    }
    const auto bytes = ptv::WritePaint(paint);
    if (size < ptv::PaintFileSize || !std::equal(bytes.begin(), bytes.end(), data))
        std::abort(); // the paint is not the file's first 256 bytes
    return 0;
}
