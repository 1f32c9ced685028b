// Decoding of one block for the screen and its wrapping with QTextLayout.
#include "BlockLayout.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "LineBlocks.h"

namespace {

// Decodes valid UTF-8, recording where each UTF-16 unit's character starts in the bytes.
QString DecodeUtf8(std::string_view bytes, std::vector<std::size_t>* offsetOfChar) {
    QString text;
    // A character never makes more UTF-16 units than it has bytes (four bytes make two units), so
    // the byte count is room enough. The offset list needs one entry more, for the end.
    text.reserve(static_cast<qsizetype>(bytes.size()));
    if (offsetOfChar != nullptr) {
        offsetOfChar->reserve(bytes.size() + 1);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = data[i];
        // Bounded by the block, should the bytes not be the valid UTF-8 they were said to be.
        const std::size_t length = std::min<std::size_t>(lead < 0x80   ? 1
                                                         : lead < 0xE0 ? 2
                                                         : lead < 0xF0 ? 3
                                                                       : 4,
                                                         bytes.size() - i);
        // The lead byte gives its low bits and each later byte adds six more: E2 82 AC starts as
        // 0x2, becomes 0x82 and ends as 0x20AC.
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        const int units = code >= 0x10000 ? 2 : 1;
        if (units == 2) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        // Both halves of a surrogate pair get their character's offset, which keeps the list in
        // step with text: the bytes 61 F0 9F 98 80 62 give 0, 1, 1, 5 and, with the end, 6.
        if (offsetOfChar != nullptr) {
            offsetOfChar->insert(offsetOfChar->end(), units, i);
        }
        i += length;
    }
    if (offsetOfChar != nullptr) {
        offsetOfChar->push_back(bytes.size());
    }
    return text;
}

} // namespace

QString DecodeForScreen(std::string_view bytes, bool utf8, std::vector<std::size_t>* offsetOfChar) {
    if (utf8) {
        return DecodeUtf8(bytes, offsetOfChar);
    }
    // Latin-1 makes one unit of each byte, so index and offset are equal and offsetOfChar is left
    // untouched. BlockLayout takes an empty list for this case; the UTF-8 path stores at least the
    // end, even for an empty block.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString DecodeForScreen(std::string_view bytes) {
    return DecodeForScreen(bytes, LineBlocks::IsValidUtf8(bytes));
}

BlockLayout::BlockLayout(std::string_view bytes, bool utf8, const QFont& font, qreal width,
                         qreal rowHeight)
    : byteCount_(bytes.size()) {
    const QString text = DecodeForScreen(bytes, utf8, &offsetOfChar_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setText(text);
    layout_.setFont(font);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    layout_.beginLayout();
    // The width decides how much text a line takes, so it must be set before the next createLine.
    // rowCount_ is still the line's own index when the position is set: with a rowHeight of 20 the
    // third row sits at 40.
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, rowCount_ * rowHeight));
        ++rowCount_;
    }
    layout_.endLayout();
    // A layout without lines still counts as one row, so the row methods test lineCount(), not
    // rowCount_, before they call lineAt.
    rowCount_ = std::max(rowCount_, 1);
}

int BlockLayout::CharIndexOf(std::size_t offset) const {
    if (offsetOfChar_.empty()) {
        return static_cast<int>(offset);
    }
    // With the offsets 0, 1, 1, 5, 6, offset 1 gives index 1, the first half of the pair, and
    // offset 3, inside that character, gives index 3, the start of the next.
    const auto found = std::lower_bound(offsetOfChar_.begin(), offsetOfChar_.end(), offset);
    return static_cast<int>(found - offsetOfChar_.begin());
}

std::size_t BlockLayout::OffsetOfChar(int charIndex) const {
    if (offsetOfChar_.empty()) {
        return static_cast<std::size_t>(charIndex);
    }
    // charIndex must lie between 0 and the text's length; the end entry serves the latter.
    return offsetOfChar_[static_cast<std::size_t>(charIndex)];
}

std::size_t BlockLayout::RowStart(int row) const {
    if (row >= layout_.lineCount()) {
        return 0;
    }
    return OffsetOfChar(layout_.lineAt(row).textStart());
}

int BlockLayout::RowOf(std::size_t offset) const {
    const int charIndex = CharIndexOf(offset);
    int low = 0;
    int high = layout_.lineCount() - 1;
    while (low < high) {
        // Rounding up lets both branches shrink the range: for low 0 and high 1, rounding down
        // would give 0 and could loop for ever. An offset where a row starts belongs to that row,
        // not to the one before.
        const int middle = (low + high + 1) / 2;
        if (layout_.lineAt(middle).textStart() <= charIndex) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return std::max(low, 0);
}

std::size_t BlockLayout::OffsetAtX(int row, qreal x) const {
    if (row >= layout_.lineCount()) {
        return byteCount_;
    }
    const QTextLine line = layout_.lineAt(row);
    int charIndex = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // A wrapped row ends before its trailing space, so the click stays on this row.
    const int rowEnd = line.textStart() + line.textLength();
    // The last row is exempt, so a click beyond its text can reach the block's end.
    // previousCursorPosition steps back over a whole character, never into a surrogate pair.
    if (row + 1 < layout_.lineCount() && charIndex >= rowEnd) {
        charIndex = layout_.previousCursorPosition(rowEnd);
    }
    return OffsetOfChar(charIndex);
}

qreal BlockLayout::XOfOffset(std::size_t offset) const {
    if (layout_.lineCount() == 0) {
        return 0;
    }
    return layout_.lineAt(RowOf(offset)).cursorToX(CharIndexOf(offset));
}

std::size_t BlockLayout::NextOffset(std::size_t offset) const {
    // Cursor positions pass over combining marks too: from an "e" followed by CC 81 the step goes
    // from 0 to 3.
    return OffsetOfChar(layout_.nextCursorPosition(CharIndexOf(offset)));
}

std::size_t BlockLayout::PreviousOffset(std::size_t offset) const {
    return OffsetOfChar(layout_.previousCursorPosition(CharIndexOf(offset)));
}

void BlockLayout::Draw(QPainter& painter, QPointF origin, std::size_t selectedFrom,
                       std::size_t selectedTo, const QPalette& palette, const QRectF& clip) const {
    QList<QTextLayout::FormatRange> selections;
    // An empty or reversed range highlights nothing. Otherwise both ends are turned into UTF-16
    // indices, as the layout counts units and not bytes.
    if (selectedFrom < selectedTo) {
        QTextLayout::FormatRange range;
        range.start = CharIndexOf(selectedFrom);
        range.length = CharIndexOf(selectedTo) - range.start;
        range.format.setBackground(palette.highlight());
        range.format.setForeground(palette.highlightedText());
        selections.append(range);
    }
    layout_.draw(&painter, origin, selections, clip);
}
