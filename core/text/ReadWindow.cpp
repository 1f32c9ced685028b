// The read-ahead buffer: growing for a long line, giving room back, and the LF owed to a CR.
#include "text/ReadWindow.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "text/LineEnds.h"

namespace {

// A long line makes the window grow in steps of at most this much beyond what it needs.
constexpr std::size_t kMaxGrowth = std::size_t{32} << 20;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

} // namespace

char ReadWindow::At(std::size_t offset) const {
    assert(offset < Size());
    return buffer_.Data()[begin_ + offset];
}

void ReadWindow::Consume(std::size_t n) {
    assert(n <= Size());
    begin_ += std::min(n, Size());
}

void ReadWindow::OweLineFeed() {
    assert(Size() == 0);
    lineFeedOwed_ = true;
}

char* ReadWindow::MakeRoom(std::size_t size) {
    // Once nothing of a long line is held, the room it made the buffer take goes back.
    if (Size() == 0 && buffer_.Size() > 4 * size) {
        begin_ = end_ = 0;
        buffer_.Shrink(2 * size);
    }
    if (buffer_.Size() - end_ < size) {
        const std::size_t kept = Size();
        if (kept > 0 && begin_ > 0) {
            std::memmove(buffer_.Data(), buffer_.Data() + begin_, kept);
        }
        begin_ = 0;
        end_ = kept;
        buffer_.Reserve(kept + size, kMaxGrowth, kNoLimit);
    }
    return buffer_.Data() + end_;
}

void ReadWindow::GiveBackRoom(std::size_t spare) {
    const std::size_t kept = Size();
    if (buffer_.Size() <= kept + spare) {
        return;
    }
    if (kept > 0 && begin_ > 0) {
        std::memmove(buffer_.Data(), buffer_.Data() + begin_, kept);
    }
    begin_ = 0;
    end_ = kept;
    buffer_.Shrink(kept + spare);
}

void ReadWindow::Hold(std::size_t got) {
    assert(got <= buffer_.Size() - end_);
    const std::size_t fresh = end_;
    end_ += got;
    if (lineFeedOwed_ && got > 0) {
        lineFeedOwed_ = false;
        // Owed only while nothing is held, so the fresh bytes start at the read position.
        if (buffer_.Data()[fresh] == LineEnds::kLineFeed) {
            ++begin_;
        }
    }
}

void ReadWindow::Clear(bool lineFeedOwed) {
    begin_ = end_ = 0;
    lineFeedOwed_ = lineFeedOwed;
}
