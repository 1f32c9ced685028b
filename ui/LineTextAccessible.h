// The line view's accessible text: its lines as one text of characters, for screen readers.
//
// Lines are joined by LF, and each line counts the UTF-16 units the screen decodes it to. Offsets
// are found through a running count kept for every kGroupLines-th line, built only as far as an
// offset asks, so a reader that looks at the start never walks the whole store.
#pragma once

#include <QAccessibleWidget>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "TextPosition.h"

class LineTextView;

class LineTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The longest text one answer hands out.
    static constexpr int kMaxTextLength = 1 << 20;
    static constexpr std::size_t kGroupLines = 256;

    explicit LineTextAccessible(LineTextView* view);
    // Makes Qt's accessibility ask this class for every line view.
    static void Install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    using Span = std::pair<std::int64_t, std::int64_t>;

    LineTextView& View() const;
    std::int64_t UnitsOf(std::size_t line, std::size_t bytes) const;
    void CountGroups(std::size_t groups) const;
    std::int64_t OffsetOf(TextPosition position) const;
    TextPosition PositionAt(std::int64_t offset) const;
    std::int64_t Total() const;
    Span SpanAt(std::int64_t offset, QAccessible::TextBoundaryType boundary) const;
    QString Answer(Span span, int* startOffset, int* endOffset) const;

    // The running count's lines: their revision, and the offset of every kGroupLines-th line.
    mutable std::size_t countedRevision_ = 0;
    mutable std::vector<std::int64_t> groupStarts_;
};
