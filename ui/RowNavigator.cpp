// Row navigation over the line view's lines, laying out only the blocks it passes.
#include "RowNavigator.h"

#include <algorithm>

#include "BlockLayout.h"
#include "LineBlocks.h"

namespace {
// Laid-out blocks kept: a screen's worth and the rows scrolled through lately.
constexpr std::size_t kCachedLayouts = 128;
// Shorter lines are validated on every use; longer ones once until forgotten.
constexpr std::size_t kValidateOnceLength = 4096;
} // namespace

// Only a reference is kept, so the lines must outlive the navigator.
RowNavigator::RowNavigator(const MemoryLineView& lines) : lines_(lines) {}

RowNavigator::~RowNavigator() = default;

// Cached layouts are not keyed by font, width or row height, so without the clearing an old one
// would be returned for the new frame. What is known of long lines' encoding depends on bytes
// alone and stays.
void RowNavigator::SetFrame(const QFont& font, qreal width, qreal rowHeight) {
    font_ = font;
    width_ = width;
    rowHeight_ = rowHeight;
    layouts_.clear();
}

// Layouts are checked against the bytes on use, but the encoding of a long line is remembered by
// line number alone, so after a change it would be wrong without this.
void RowNavigator::Forget() {
    layouts_.clear();
    longLineUtf8_.clear();
}

// The whole line decides, not a block, so all blocks of a line are decoded the same way. A line of
// 4095 bytes is validated on each call, one of 4096 once.
bool RowNavigator::IsUtf8(std::size_t line) const {
    const std::string_view bytes = lines_.Line(line);
    if (bytes.size() < kValidateOnceLength) {
        return LineBlocks::IsValidUtf8(bytes);
    }
    const auto found = longLineUtf8_.find(line);
    if (found != longLineUtf8_.end()) {
        return found->second;
    }
    return longLineUtf8_[line] = LineBlocks::IsValidUtf8(bytes);
}

// blockStart must be the start of a block, as Place finds it. The method is const but fills the
// cache, so calls from two threads at once would race.
std::shared_ptr<const BlockLayout> RowNavigator::Layout(std::size_t line,
                                                        std::size_t blockStart) const {
    const TextPosition key{line, blockStart};
    const std::string_view bytes = lines_.Line(line);
    const std::size_t blockEnd = LineBlocks::BlockEndFrom(bytes, blockStart);
    const std::string_view block = bytes.substr(blockStart, blockEnd - blockStart);
    const bool utf8 = IsUtf8(line);
    // The bytes are compared too: the lines may have been replaced without a Forget yet.
    const auto found = std::find_if(layouts_.begin(), layouts_.end(), [&](const CachedLayout& c) {
        // The encoding is compared as well, because a change elsewhere in the line can alter it
        // while this block's bytes stay the same.
        return c.blockStart == key && c.utf8 == utf8 && c.bytes == block;
    });
    if (found != layouts_.end()) {
        return found->layout;
    }
    auto layout = std::make_shared<const BlockLayout>(block, utf8, font_, width_, rowHeight_);
    // The layout made first goes first, however lately it was used. A caller still holding it
    // keeps it alive through the shared pointer.
    if (layouts_.size() >= kCachedLayouts) {
        layouts_.pop_front();
    }
    // The bytes are copied, since block only points into the lines, which may be replaced.
    layouts_.push_back({key, std::string(block), utf8, layout});
    return layout;
}

// The layout counts from its block's start: offset 1010 in a block that starts at 1000 is byte 10
// there. The other methods add blockStart back to get an offset in the line.
RowNavigator::Placed RowNavigator::Place(TextPosition position) const {
    const std::size_t blockStart =
        LineBlocks::BlockStartAt(lines_.Line(position.line), position.offset);
    auto layout = Layout(position.line, blockStart);
    const int row = layout->RowOf(position.offset - blockStart);
    return {blockStart, std::move(layout), row};
}

TextPosition RowNavigator::EndPosition() const {
    if (lines_.Count() == 0) {
        return {};
    }
    const std::size_t last = lines_.Count() - 1;
    // One past the last byte of the last line, where a caret after all text stands.
    return {last, lines_.Line(last).size()};
}

TextPosition RowNavigator::RowStartOf(TextPosition position) const {
    if (lines_.Count() == 0) {
        return {};
    }
    const Placed placed = Place(position);
    return {position.line, placed.blockStart + placed.layout->RowStart(placed.row)};
}

// Needs at least one line. Within a block, a row's end is the same position as the next row's
// start, so passing it back to Place finds the next row.
TextPosition RowNavigator::RowEndOf(TextPosition position) const {
    const Placed placed = Place(position);
    const bool lastRow = placed.row + 1 == placed.layout->RowCount();
    const std::size_t end =
        lastRow ? placed.layout->ByteCount() : placed.layout->RowStart(placed.row + 1);
    return {position.line, placed.blockStart + end};
}

// Looks first in the same block, then at the next block of the line, then at the next line, so at
// most one block is laid out per call.
std::optional<TextPosition> RowNavigator::NextRow(TextPosition rowStart) const {
    if (lines_.Count() == 0) {
        return std::nullopt;
    }
    const Placed placed = Place(rowStart);
    if (placed.row + 1 < placed.layout->RowCount()) {
        return TextPosition{rowStart.line,
                            placed.blockStart + placed.layout->RowStart(placed.row + 1)};
    }
    if (const auto next =
            LineBlocks::NextBlockStart(lines_.Line(rowStart.line), placed.blockStart)) {
        return TextPosition{rowStart.line, *next};
    }
    if (rowStart.line + 1 < lines_.Count()) {
        return TextPosition{rowStart.line + 1, 0};
    }
    return std::nullopt;
}

std::optional<TextPosition> RowNavigator::PreviousRow(TextPosition rowStart) const {
    if (lines_.Count() == 0) {
        return std::nullopt;
    }
    const Placed placed = Place(rowStart);
    if (placed.row > 0) {
        return TextPosition{rowStart.line,
                            placed.blockStart + placed.layout->RowStart(placed.row - 1)};
    }
    if (placed.blockStart > 0) {
        // The byte before this block belongs to the block before, and RowStartOf goes back to the
        // start of the row that holds it.
        return RowStartOf({rowStart.line, placed.blockStart - 1});
    }
    if (rowStart.line > 0) {
        const std::size_t line = rowStart.line - 1;
        // The end of the line above lies in its last row, so only its last block is laid out,
        // however long the line.
        return RowStartOf({line, lines_.Line(line).size()});
    }
    return std::nullopt;
}

// The sign of rows picks one of the two loops. Asked for 5 rows down with 2 left, it stops at the
// last row. The cost grows with the rows moved, not with the length of the lines.
TextPosition RowNavigator::MoveRows(TextPosition rowStart, long rows) const {
    for (; rows > 0; --rows) {
        const auto next = NextRow(rowStart);
        if (!next) {
            break;
        }
        rowStart = *next;
    }
    for (; rows < 0; ++rows) {
        const auto previous = PreviousRow(rowStart);
        if (!previous) {
            break;
        }
        rowStart = *previous;
    }
    return rowStart;
}

// Any position in the row serves as rowStart, since Place finds the row from it.
TextPosition RowNavigator::AtXInRow(TextPosition rowStart, qreal x) const {
    if (lines_.Count() == 0) {
        return {};
    }
    const Placed placed = Place(rowStart);
    return {rowStart.line, placed.blockStart + placed.layout->OffsetAtX(placed.row, x)};
}

qreal RowNavigator::XOf(TextPosition position) const {
    if (lines_.Count() == 0) {
        return 0;
    }
    const Placed placed = Place(position);
    return placed.layout->XOfOffset(position.offset - placed.blockStart);
}

// Needs an existing line and an offset within it or at its end. From the end it goes to the start
// of the next line; at the end of the last line it stays.
TextPosition RowNavigator::NextCharacter(TextPosition position) const {
    const std::string_view bytes = lines_.Line(position.line);
    if (position.offset == bytes.size()) {
        return position.line + 1 < lines_.Count() ? TextPosition{position.line + 1, 0} : position;
    }
    // A newline inside a line is stepped over as one byte, without asking the layout. The end was
    // tested above, so this byte exists.
    if (bytes[position.offset] == '\n') {
        return {position.line, position.offset + 1};
    }
    const Placed placed = Place(position);
    return {position.line,
            placed.blockStart + placed.layout->NextOffset(position.offset - placed.blockStart)};
}

// The mirror of NextCharacter: from the start of a line it goes to the end of the one above, and
// at the very start it stays.
TextPosition RowNavigator::PreviousCharacter(TextPosition position) const {
    const std::string_view bytes = lines_.Line(position.line);
    if (position.offset == 0) {
        return position.line > 0
                   ? TextPosition{position.line - 1, lines_.Line(position.line - 1).size()}
                   : position;
    }
    if (bytes[position.offset - 1] == '\n') {
        return {position.line, position.offset - 1};
    }
    // The character before a forced break lies in the block before it.
    const Placed placed = Place({position.line, position.offset - 1});
    // With blocks starting at 100 and 200, position 200 is placed by byte 199, so the first block
    // is asked for what precedes its offset 100. Placed by 200 itself, the offset would be 0, with
    // nothing before it.
    return {position.line,
            placed.blockStart + placed.layout->PreviousOffset(position.offset - placed.blockStart)};
}
