// Reading on at a growing file's end, a line at a time as each one ends.
#include "view/TextTail.h"

#include <algorithm>

void TextTail::Start(std::int32_t count, std::int64_t linesBefore) {
    count_ = std::max<std::int32_t>(count, 0);
    linesRead_ = linesBefore;
    lines_.clear();
    unended_.clear();
    hasUnended_ = false;
}

void TextTail::Keep(std::string_view line) {
    ++linesRead_;
    if (count_ == 0) {
        return;
    }
    if (lines_.size() == static_cast<std::size_t>(count_)) {
        lines_.pop_front();
    }
    lines_.emplace_back(line);
}

// A CR that ends the bytes held ends its line already: an LF after it, still to come, belongs to
// that line end, and the file passes it.
void TextTail::ReadOn(InputFile& file, std::size_t longest) {
    hasUnended_ = false;
    unended_.clear();
    for (;;) {
        const std::string_view held = file.Held();
        if (file.FindLineEnd(held, 0) < held.size()) {
            const std::optional<std::string_view> line = file.ReadLineUpTo(longest);
            Keep(line.value_or(LineView::kRefusedLine));
            continue;
        }
        if (!file.ReadMoreWouldWait() && file.ReadMore()) {
            continue;
        }
        // A read makes room, which may move the bytes held.
        const std::string_view unended = file.Held();
        if (!unended.empty()) {
            hasUnended_ = true;
            unended_ = unended.substr(0, std::min(unended.size(), longest));
        }
        return;
    }
}

void TextTail::Show(LineView& view) const {
    if (count_ == 0) {
        return;
    }
    const std::size_t room = static_cast<std::size_t>(count_) - (hasUnended_ ? 1 : 0);
    const std::size_t skipped = lines_.size() > room ? lines_.size() - room : 0;
    for (auto line = lines_.begin() + static_cast<std::ptrdiff_t>(skipped); line != lines_.end();
         ++line) {
        view.Append(*line);
    }
    if (hasUnended_) {
        view.Append(unended_);
    }
}

std::int64_t TextTail::LastLineShown() const {
    if (count_ == 0) {
        return 0;
    }
    return linesRead_ + (hasUnended_ ? 1 : 0);
}

std::int64_t TextTail::FirstLineShown() const {
    const std::int64_t last = LastLineShown();
    const std::int64_t shown = std::min<std::int64_t>(
        static_cast<std::int64_t>(lines_.size()) + (hasUnended_ ? 1 : 0), count_);
    return shown == 0 ? 0 : last - shown + 1;
}
