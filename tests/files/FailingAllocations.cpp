// The test program's own operator new: while FailAllocationsFrom is above 0, an allocation of that
// many bytes or more fails as a machine out of memory would fail it, so that a test can show what
// the program does then. Everything else allocates as ever.
#include "FileTestSupport.h"

#include <cstdlib>
#include <new>

std::atomic<std::size_t> FailAllocationsFrom{0};

void* operator new(std::size_t size) {
    const std::size_t limit = FailAllocationsFrom.load(std::memory_order_relaxed);
    if (limit > 0 && size >= limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
