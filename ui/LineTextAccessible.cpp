// The line view's accessible text: character offsets over the byte model, caret, selection,
// boundaries and places on screen.
#include "LineTextAccessible.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <string_view>

#include "LineTextView.h"

namespace {

// UTF-16 units of bytes as the screen decodes them.
std::int64_t Units(std::string_view bytes, bool utf8) {
    // Outside UTF-8 each byte counts as one unit, so byte offsets and unit offsets are the same
    // number.
    if (!utf8) {
        return std::int64_t(bytes.size());
    }
    std::int64_t units = 0;
    for (const char byte : bytes) {
        // Continuation bytes add nothing. The 8 bytes of "a€😀" (1 + 3 + 4) give 1 + 1 + 2 = 4
        // units.
        const auto b = static_cast<unsigned char>(byte);
        // A lead byte starts one unit, or two where it starts a character beyond U+FFFF.
        units += int((b & 0xC0) != 0x80) + int(b >= 0xF0);
    }
    return units;
}

// The byte offset of the character that holds UTF-16 unit `unit`, or the one after it where the
// unit is the second half of a pair.
std::size_t ByteOfUnit(std::string_view bytes, bool utf8, std::int64_t unit) {
    if (!utf8) {
        return std::size_t(std::min<std::int64_t>(unit, std::int64_t(bytes.size())));
    }
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Only lead bytes are tested, so a returned offset never falls inside a character. For
        // "😀b" and unit 1, the first lead byte raises seen to 2, and the next one, at byte 4, is
        // the answer.
        if ((b & 0xC0) == 0x80) {
            continue;
        }
        if (seen >= unit) {
            return i;
        }
        seen += 1 + int(b >= 0xF0);
    }
    return bytes.size();
}

// Offsets are counted in 64 bits, but Qt's text interface speaks int. Larger offsets stick at
// INT_MAX instead of wrapping to negative ones.
int ToInt(std::int64_t offset) {
    return int(std::clamp<std::int64_t>(offset, 0, INT_MAX));
}

// Qt offers its factories a class name and an object. The name is compared as a string, so
// renaming the view class means changing it here too. A null answer leaves the object to other
// factories.
QAccessibleInterface* Create(const QString& className, QObject* object) {
    if (className == QLatin1String("LineTextView") && object->isWidgetType()) {
        return new LineTextAccessible(static_cast<LineTextView*>(object));
    }
    return nullptr;
}

} // namespace

LineTextAccessible::LineTextAccessible(LineTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void LineTextAccessible::Install() {
    // Every view's constructor calls this, and the static's initialiser runs the lambda on the
    // first call only.
    static const bool installed = [] {
        QAccessible::installFactory(Create);
        return true;
    }();
    (void)installed;
}

LineTextView& LineTextAccessible::View() const {
    // The cast holds because the constructor accepts nothing but a LineTextView.
    return *static_cast<LineTextView*>(widget());
}

void* LineTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        // The result travels as void*, so the cast to the exact base must happen here: with two
        // base classes the text interface need not lie at the object's own address. Without this
        // answer textInterface() is null and the view announces no caret.
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineTextAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // The role is EditableText, so this flag is what tells a reader that the text cannot be typed
    // into.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LineTextAccessible::text(QAccessible::Text t) const {
    // The content goes out only through the offset-based text(), which limits its length.
    return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t);
}

// ---- offsets ----

std::int64_t LineTextAccessible::UnitsOf(std::size_t line, std::size_t bytes) const {
    const std::string_view text = View().Lines().Line(line);
    // Callers pass SIZE_MAX for the whole line; the clamp turns that into the line's size.
    return Units(text.substr(0, std::min(bytes, text.size())), View().Rows().IsUtf8(line));
}

// Counts the first `groups` groups of lines, as far as the lines reach.
void LineTextAccessible::CountGroups(std::size_t groups) const {
    const MemoryLineView& lines = View().Lines();
    if (lines.Revision() != countedRevision_ || groupStarts_.empty()) {
        countedRevision_ = lines.Revision();
        groupStarts_.assign(1, 0);
    }
    groups = std::min(groups, (lines.Count() + kGroupLines - 1) / kGroupLines);
    while (groupStarts_.size() < groups) {
        // Walks the last group that has a start in order to find the start of the next. That group
        // is full, because a further one exists, so the inner loop stays within the lines.
        const std::size_t first = (groupStarts_.size() - 1) * kGroupLines;
        std::int64_t offset = groupStarts_.back();
        for (std::size_t line = first; line < first + kGroupLines; ++line) {
            // The extra unit is the LF that joins the line to the next.
            offset += UnitsOf(line, SIZE_MAX) + 1;
        }
        groupStarts_.push_back(offset);
    }
}

std::int64_t LineTextAccessible::OffsetOf(TextPosition position) const {
    if (View().Lines().Count() == 0) {
        return 0;
    }
    const std::size_t group = position.line / kGroupLines;
    CountGroups(group + 1);
    std::int64_t offset = groupStarts_[group];
    for (std::size_t line = group * kGroupLines; line < position.line; ++line) {
        offset += UnitsOf(line, SIZE_MAX) + 1;
    }
    return offset + UnitsOf(position.line, position.offset);
}

TextPosition LineTextAccessible::PositionAt(std::int64_t offset) const {
    const MemoryLineView& lines = View().Lines();
    if (lines.Count() == 0 || offset <= 0) {
        return {};
    }
    const std::size_t allGroups = (lines.Count() + kGroupLines - 1) / kGroupLines;
    // Counts until the last known start lies beyond the offset or every group has one. Doubling
    // reaches a distant offset in few turns, while a near one leaves later lines uncounted. A
    // stale revision also enters the loop, so that CountGroups resets it.
    while (groupStarts_.empty() || lines.Revision() != countedRevision_ ||
           (groupStarts_.back() <= offset && groupStarts_.size() < allGroups)) {
        CountGroups(std::max<std::size_t>(1, groupStarts_.size() * 2));
    }
    // The first start beyond the offset is one past the wanted group. The starts begin at 0 and
    // the offset is positive here, so the subtraction cannot go below group 0.
    const auto after = std::upper_bound(groupStarts_.begin(), groupStarts_.end(), offset);
    const std::size_t group = std::size_t(after - groupStarts_.begin()) - 1;
    std::int64_t start = groupStarts_[group];
    for (std::size_t line = group * kGroupLines; line < lines.Count(); ++line) {
        const std::int64_t units = UnitsOf(line, SIZE_MAX);
        if (offset <= start + units) {
            return {line, ByteOfUnit(lines.Line(line), View().Rows().IsUtf8(line), offset - start)};
        }
        start += units + 1;
    }
    // An offset past the text lands at its end.
    return View().Rows().EndPosition();
}

std::int64_t LineTextAccessible::Total() const {
    // The first call after a change counts every line; later calls walk only the last group again.
    return OffsetOf(View().Rows().EndPosition());
}

// ---- text ----

int LineTextAccessible::characterCount() const {
    return ToInt(Total());
}

QString LineTextAccessible::text(int startOffset, int endOffset) const {
    if (endOffset <= startOffset) {
        return {};
    }
    const int end =
        int(std::min<std::int64_t>(endOffset, std::int64_t(startOffset) + kMaxTextLength));
    return View().TextBetween(PositionAt(startOffset), PositionAt(end));
}

// The span of the boundary type that holds offset. Lines are the rows on screen, as the caret
// moves through them; a paragraph is one line of the view.
LineTextAccessible::Span LineTextAccessible::SpanAt(std::int64_t offset,
                                                    QAccessible::TextBoundaryType boundary) const {
    if (View().Lines().Count() == 0) {
        return {0, 0};
    }
    const RowNavigator& rows = View().Rows();
    const TextPosition position = PositionAt(offset);
    const auto rowSpan = [&] {
        const TextPosition start = rows.RowStartOf(position);
        const auto next = rows.NextRow(start);
        return Span{OffsetOf(start), next ? OffsetOf(*next) : Total()};
    };
    const auto lineSpan = [&] {
        const std::size_t size = View().Lines().Line(position.line).size();
        const bool last = position.line + 1 >= View().Lines().Count();
        return Span{OffsetOf({position.line, 0}), OffsetOf({position.line, size}) + int(!last)};
    };
    const auto finderSpan = [&](Span outer, QTextBoundaryFinder::BoundaryType type) {
        const QString text = this->text(ToInt(outer.first), ToInt(outer.second));
        const qsizetype at = std::clamp<qsizetype>(offset - outer.first, 0, text.size());
        QTextBoundaryFinder finder(type, text);
        finder.setPosition(at);
        const qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        finder.setPosition(at);
        const qsizetype end = finder.toNextBoundary();
        return Span{outer.first + std::max<qsizetype>(0, start),
                    outer.first + (end < 0 ? text.size() : end)};
    };
    switch (boundary) {
    case QAccessible::CharBoundary:
        return {offset, OffsetOf(rows.NextCharacter(position))};
    case QAccessible::WordBoundary:
        return finderSpan(rowSpan(), QTextBoundaryFinder::Word);
    case QAccessible::SentenceBoundary:
        return finderSpan(lineSpan(), QTextBoundaryFinder::Sentence);
    case QAccessible::LineBoundary:
        return rowSpan();
    case QAccessible::ParagraphBoundary:
        return lineSpan();
    case QAccessible::NoBoundary:
        return {0, Total()};
    }
    return {offset, offset};
}

QString LineTextAccessible::Answer(Span span, int* startOffset, int* endOffset) const {
    *startOffset = ToInt(span.first);
    *endOffset = ToInt(span.second);
    return text(*startOffset, *endOffset);
}

QString LineTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    return Answer(SpanAt(offset, boundaryType), startOffset, endOffset);
}

QString LineTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    const Span at = SpanAt(offset, boundaryType);
    if (at.first <= 0) {
        return Answer({0, 0}, startOffset, endOffset);
    }
    return Answer(SpanAt(at.first - 1, boundaryType), startOffset, endOffset);
}

QString LineTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    const Span at = SpanAt(offset, boundaryType);
    if (PositionAt(at.second) == View().Rows().EndPosition()) {
        return Answer({at.second, at.second}, startOffset, endOffset);
    }
    return Answer(SpanAt(at.second, boundaryType), startOffset, endOffset);
}

QString LineTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

// ---- caret and selection ----

int LineTextAccessible::cursorPosition() const {
    return ToInt(OffsetOf(View().Cursor()));
}

void LineTextAccessible::setCursorPosition(int position) {
    const TextPosition place = PositionAt(position);
    View().Select(place, place);
}

int LineTextAccessible::selectionCount() const {
    return View().Anchor() == View().Cursor() ? 0 : 1;
}

void LineTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = ToInt(OffsetOf(std::min(View().Anchor(), View().Cursor())));
        *endOffset = ToInt(OffsetOf(std::max(View().Anchor(), View().Cursor())));
    }
}

void LineTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void LineTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        View().Select(View().Cursor(), View().Cursor());
    }
}

void LineTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        View().Select(PositionAt(startOffset), PositionAt(endOffset));
    }
}

// ---- places on screen ----

QRect LineTextAccessible::characterRect(int offset) const {
    const QRect shown = View().CharacterRect(PositionAt(offset));
    if (shown.isEmpty()) {
        return {};
    }
    return {View().viewport()->mapToGlobal(shown.topLeft()), shown.size()};
}

int LineTextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = View().viewport()->mapFromGlobal(point);
    if (!View().viewport()->rect().contains(local)) {
        return -1;
    }
    return ToInt(OffsetOf(View().PositionAt(local)));
}

void LineTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    View().ScrollTo(PositionAt(endIndex));
    View().ScrollTo(PositionAt(startIndex));
}
