// The in-memory line view: capacity, NUL refusal and the 4096-byte cut of get.
#include "text/LineView.h"

#include <cstring>
#include <string>

#include "Errors.h"
#include "text/TextRules.h"

// Keeps lines for a view that has a limited number of characters. A line is refused when it costs
// more than the room left or holds a NUL. The base class searches, takes and cuts lines one by one
// through Count, Get, Clear and Append, while the in-memory view works on its whole store where it
// can. LinesForView charges the same cost in advance and ends with a NUL line, so that a later
// TakeLines fails there.
std::size_t LineView::FindLine(std::size_t from, std::string_view upperText) const {
    const std::size_t count = Count();
    for (std::size_t i = from; i < count; ++i) {
        if (ContainsUpperAscii(Get(i), upperText)) {
            return i;
        }
    }
    return count;
}

void LineView::TakeLines(LineStore& lines) {
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        Append(lines.Line(i));
    }
    // Not reached when Append throws, so lines then still holds everything.
    lines.Clear();
}

void LineView::CutLinesToGetLength() {
    // Copies, because what Get returned is valid only until Clear.
    std::vector<std::string> cut;
    for (std::size_t i = 0; i < Count(); ++i) {
        cut.emplace_back(Get(i));
    }
    Clear();
    for (const std::string& line : cut) {
        Append(line);
    }
}

MemoryLineView::MemoryLineView(std::size_t textCapacity)
    : textCapacity_(textCapacity), lines_(textCapacity) {}

void MemoryLineView::Clear() {
    ++revision_;
    lines_.Clear();
}

void MemoryLineView::Append(std::string_view line) {
    const bool fits = LineCost(line.size()) <= TextRoom();
    const bool holdsNul = !line.empty() && std::memchr(line.data(), '\0', line.size()) != nullptr;
    if (!fits || holdsNul) {
        throw EOutOfResources("RichEdit line insertion error");
    }
    lines_.Append(line);
    ++revision_;
}

// An empty view takes the store whole when every line would go in; otherwise line by line, so
// that the refused line is the same.
void MemoryLineView::TakeLines(LineStore& lines) {
    const std::string_view bytes = lines.Bytes();
    // Halving the room left avoids overflow from doubling the count: capacity 10 with 4 bytes
    // leaves 6, so 3 lines fit.
    const bool fits = lines.ByteCount() <= textCapacity_ &&
                      lines.Count() <= (textCapacity_ - lines.ByteCount()) / 2;
    const bool holdsNul =
        !bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
    if (Count() != 0 || !fits || holdsNul) {
        LineView::TakeLines(lines);
        return;
    }
    lines_.Swap(lines);
    lines.Clear();
    ++revision_;
}

std::size_t MemoryLineView::TextRoom() const {
    const std::size_t used = TextUsed();
    return used <= textCapacity_ ? textCapacity_ - used : 0;
}

std::size_t MemoryLineView::FindLine(std::size_t from, std::string_view upperText) const {
    // A hit must end within the first 4096 bytes, or Get would not show it.
    return lines_.FindLine(from, upperText, kMaxGetLength);
}

void MemoryLineView::CutLinesToGetLength() {
    lines_.CutLines(kMaxGetLength);
    ++revision_;
}

std::string_view MemoryLineView::Get(std::size_t i) const {
    return Line(i).substr(0, kMaxGetLength);
}

void LinesForView::Start(std::size_t room) {
    lines_.Clear();
    startRoom_ = room_ = room;
    refused_ = false;
}

void LinesForView::Append(std::string_view line) {
    // Later lines are dropped even if they would fit, as the view stops at the refused one.
    if (refused_) {
        return;
    }
    if (LineView::LineCost(line.size()) > room_) {
        AppendRefused();
        return;
    }
    lines_.Append(line);
    room_ -= LineView::LineCost(line.size());
}

void LinesForView::AppendRefused() {
    if (!refused_) {
        lines_.Append(LineView::kRefusedLine);
        refused_ = true;
    }
}
