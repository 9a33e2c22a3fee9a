// The JPEG reader over libjpeg, at full size and at the reduced scale of a preview: any input
// either loads into a 24-bit surface or raises our Exception; libjpeg's own error exits never run.
#include "FuzzSupport.h"
#include "ptvImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::CheckImageReader(ptv::LoadJpeg, data, size, "jpg");
    ptv::CheckImageReader(ptv::LoadJpeg, data, size, "jpg",
                          ptv::TReadBounds{std::int64_t(1) << 22, QSize(64, 64)});
    return 0;
}
