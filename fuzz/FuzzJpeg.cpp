// The JPEG reader over libjpeg: any input either loads into a 24-bit surface or raises our
// Exception; libjpeg's own error exits never run.
#include "FuzzSupport.h"
#include "ptvImageFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::TBitmap bitmap;
    try {
        ptv::LoadJpeg(ptv::ScratchFile(data, size, "jpg"), bitmap);
    } catch (const ptv::Exception&) {
        return 0;
    }
    if (bitmap.PixelFormat() != ptv::pf24bit || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        std::abort();
    return 0;
}
