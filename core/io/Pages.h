// Memory mapped from the system in whole pages: it grows and shrinks by remapping, never by a copy
// at twice the size, and goes back to the system when freed.
#pragma once

#include <cstddef>

class Pages {
public:
    Pages() = default;
    ~Pages() { Free(); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    void Swap(Pages& other) noexcept;
    char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // Makes room for at least needed bytes, in steps of at most maxStep beyond it; no room is taken
    // past limit unless needed. Throws std::bad_alloc.
    void Reserve(std::size_t needed, std::size_t maxStep, std::size_t limit);
    // Gives back the room past kept bytes, rounded up to a page; the first kept bytes stay.
    void Shrink(std::size_t kept) noexcept;
    void Free() noexcept;

private:
    void PrepareGrowth(char* grown, std::size_t size) const;

    char* data_ = nullptr;
    std::size_t size_ = 0;
};
