// The in-memory line view: capacity, NUL refusal and the 4096-byte cut of get.
#include "LineView.h"

#include <cstring>

#include "Errors.h"

namespace {
// A cleared view gives back memory only past this size, so a run of small records reuses it.
constexpr std::size_t kRetainedTextBytes = std::size_t{16} << 20;
} // namespace

MemoryLineView::MemoryLineView(std::size_t textCapacity) : textCapacity_(textCapacity) {}

void MemoryLineView::Clear() {
    if (text_.capacity() > kRetainedTextBytes) {
        std::string().swap(text_);
        std::vector<std::size_t>().swap(starts_);
    } else {
        text_.clear();
        starts_.clear();
    }
}

void MemoryLineView::Append(std::string_view line) {
    const std::size_t used = TextUsed();
    const bool fits = used <= textCapacity_ && line.size() + 2 <= textCapacity_ - used;
    const bool holdsNul = !line.empty() && std::memchr(line.data(), '\0', line.size()) != nullptr;
    if (!fits || holdsNul) {
        throw EOutOfResources("RichEdit line insertion error");
    }
    const std::size_t start = text_.size();
    text_.append(line);
    try {
        starts_.push_back(start);
    } catch (...) {
        text_.resize(start);
        throw;
    }
}

std::string_view MemoryLineView::Line(std::size_t i) const {
    const std::size_t start = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

std::string_view MemoryLineView::Get(std::size_t i) const {
    return Line(i).substr(0, kMaxGetLength);
}
