// Row navigation over the line view's lines: screen rows, characters, and the layouts behind them.
//
// Rows are found by laying out only the blocks around a place, so a move costs the same in a
// huge line as in a short one. Needs a font but no widget.
#pragma once

#include <QFont>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "TextPosition.h"
#include "text/LineView.h"

class BlockLayout;

class RowNavigator {
public:
    // The laid-out block that shows a place, and the row of it.
    struct Placed {
        std::size_t blockStart;
        std::shared_ptr<const BlockLayout> layout;
        int row;
    };

    explicit RowNavigator(const MemoryLineView& lines);
    ~RowNavigator();
    RowNavigator(const RowNavigator&) = delete;
    RowNavigator& operator=(const RowNavigator&) = delete;

    // Lays out with font, wrapping at width; forgets every layout made before.
    void SetFrame(const QFont& font, qreal width, qreal rowHeight);
    // Forgets what was learnt from the lines; call after they changed.
    void Forget();

    bool IsUtf8(std::size_t line) const;
    std::shared_ptr<const BlockLayout> Layout(std::size_t line, std::size_t blockStart) const;
    // Needs at least one line.
    Placed Place(TextPosition position) const;

    TextPosition EndPosition() const;
    TextPosition RowStartOf(TextPosition position) const;
    TextPosition RowEndOf(TextPosition position) const;
    std::optional<TextPosition> NextRow(TextPosition rowStart) const;
    std::optional<TextPosition> PreviousRow(TextPosition rowStart) const;
    // Moves by rows (down when positive), stopping at the first or the last row.
    TextPosition MoveRows(TextPosition rowStart, long rows) const;
    // The character boundary in the row nearest to x.
    TextPosition AtXInRow(TextPosition rowStart, qreal x) const;
    qreal XOf(TextPosition position) const;
    TextPosition NextCharacter(TextPosition position) const;
    TextPosition PreviousCharacter(TextPosition position) const;

private:
    struct CachedLayout {
        TextPosition blockStart;
        std::string bytes;
        bool utf8;
        std::shared_ptr<const BlockLayout> layout;
    };

    const MemoryLineView& lines_;
    QFont font_;
    qreal width_ = 0;
    qreal rowHeight_ = 1;
    mutable std::deque<CachedLayout> layouts_;
    mutable std::unordered_map<std::size_t, bool> longLineUtf8_;
};
