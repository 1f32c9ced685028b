// Page-mapped memory: growth by remapping, huge pages where granted, room faulted in at once.
#include "io/Pages.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {
constexpr std::size_t kPageSize = 4096;

std::size_t WholePages(std::size_t size) {
    return (size + kPageSize - 1) / kPageSize * kPageSize;
}
} // namespace

void Pages::Swap(Pages& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
}

void Pages::Reserve(std::size_t needed, std::size_t maxStep, std::size_t limit) {
    if (needed <= size_) {
        return;
    }
    const std::size_t step = std::clamp(size_, kPageSize, maxStep);
    const std::size_t size =
        WholePages(std::max(needed, std::min(size_ + step, std::max(limit, size_))));
    void* grown = data_ == nullptr ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, size_, size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        throw std::bad_alloc();
    }
    PrepareGrowth(static_cast<char*>(grown), size);
    data_ = static_cast<char*>(grown);
    size_ = size;
}

// A fresh page costs a fault on its first touch; a store of a GiB would take a quarter of a
// million. Huge pages, where the system grants them, cut that five-hundredfold, and the new room
// is faulted in one call instead of page by page. Both are hints: where refused, pages come
// one by one on first touch as before.
void Pages::PrepareGrowth(char* grown, std::size_t size) const {
    ::madvise(grown, size, MADV_HUGEPAGE);
    ::madvise(grown + size_, size - size_, MADV_POPULATE_WRITE);
}

void Pages::Shrink(std::size_t kept) noexcept {
    if (kept == 0) {
        Free();
        return;
    }
    const std::size_t size = WholePages(kept);
    if (size >= size_) {
        return;
    }
    // Shrinking in place cannot fail for want of room; should it fail all the same, the room stays.
    if (::mremap(data_, size_, size, 0) != MAP_FAILED) {
        size_ = size;
    }
}

void Pages::Free() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
}
