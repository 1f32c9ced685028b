// The in-memory line view: capacity, NUL refusal and the 4096-byte cut of get.
#include "LineView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Errors.h"

namespace {
// A cleared view gives back memory only past this size, so a run of small records reuses it.
constexpr std::size_t kRetainedTextBytes = std::size_t{16} << 20;
} // namespace

void MemoryLineView::FreeBytes::operator()(char* bytes) const {
    std::free(bytes);
}

MemoryLineView::MemoryLineView(std::size_t textCapacity) : textCapacity_(textCapacity) {}

void MemoryLineView::Clear() {
    ++revision_;
    byteCount_ = 0;
    if (byteRoom_ > kRetainedTextBytes) {
        bytes_.reset();
        byteRoom_ = 0;
        std::vector<std::size_t>().swap(starts_);
    } else {
        starts_.clear();
    }
}

void MemoryLineView::MakeRoom(std::size_t extra) {
    if (extra <= byteRoom_ - byteCount_) {
        return;
    }
    const std::size_t room = std::max(byteCount_ + extra, 2 * byteRoom_);
    char* grown = static_cast<char*>(std::realloc(bytes_.get(), room));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    (void)bytes_.release();
    bytes_.reset(grown);
    byteRoom_ = room;
}

void MemoryLineView::Append(std::string_view line) {
    const std::size_t used = TextUsed();
    const bool fits = used <= textCapacity_ && line.size() + 2 <= textCapacity_ - used;
    const bool holdsNul = !line.empty() && std::memchr(line.data(), '\0', line.size()) != nullptr;
    if (!fits || holdsNul) {
        throw EOutOfResources("RichEdit line insertion error");
    }
    MakeRoom(line.size());
    starts_.push_back(byteCount_);
    if (!line.empty()) {
        std::memcpy(bytes_.get() + byteCount_, line.data(), line.size());
    }
    byteCount_ += line.size();
    ++revision_;
}

std::string_view MemoryLineView::Line(std::size_t i) const {
    const std::size_t start = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : byteCount_;
    return {bytes_.get() + start, end - start};
}

std::string_view MemoryLineView::Get(std::size_t i) const {
    return Line(i).substr(0, kMaxGetLength);
}
