// The PNG reader over libpng: any input either loads into a 24-bit surface or raises our
// Exception; libpng's own error handling (which aborts without a jump target) never runs.
#include "FuzzSupport.h"
#include "ptvImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ptv::CheckImageReader(ptv::LoadPng, data, size, "png");
    return 0;
}
