// The BMP path: Qt's reader and our conversion into a 24-bit surface. Any input either loads into a
// surface of its stated size or raises our Exception; nothing else may happen.
#include "FuzzSupport.h"
#include "ptvImageFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::TBitmap bitmap;
    try {
        ptv::LoadBmp(ptv::ScratchFile(data, size, "bmp"), bitmap);
    } catch (const ptv::Exception&) {
        return 0;
    }
    if (bitmap.PixelFormat() != ptv::pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        std::abort();
    return 0;
}
