// The BMP path: Qt's reader and our conversion into a 24-bit surface. Any input either loads into a
// surface of its stated size or raises our Exception; nothing else may happen.
#include "FuzzSupport.h"
#include "ptvImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::CheckImageReader(ptv::LoadBmp, data, size, "bmp");
    return 0;
}
