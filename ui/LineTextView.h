// RichEdit1's widget: paints the lines of its byte model; knows nothing of files.
//
// Only what is on screen is decoded and laid out. The scroll place is a line index plus the byte
// offset of the first shown row inside that line; the scroll bar maps lines linearly and is an
// estimate, since wrapped heights are never computed for the whole text.
#pragma once

#include <QAbstractScrollArea>

#include <compare>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "LineView.h"

class BlockLayout;

// A place in the text: a line and a byte offset inside it, at a character boundary.
struct TextPosition {
    std::size_t line = 0;
    std::size_t offset = 0;
    auto operator<=>(const TextPosition&) const = default;
};

class LineTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LineTextView(QWidget* parent = nullptr);
    ~LineTextView() override;

    // The LineView the core writes to.
    MemoryLineView& Lines() { return lines_; }
    const MemoryLineView& Lines() const { return lines_; }
    // Shows the model's current lines from the top; call after the core changed them.
    void Refresh();

    // The selected text as shown on screen, lines joined by LF.
    QString SelectedText() const;
    // The place where the first shown row starts.
    TextPosition TopPosition() const { return top_; }
    // The text place under a point of the viewport.
    TextPosition PositionAt(QPoint point) const;

public slots:
    void Copy();
    void SelectAll();
    void ScrollToStart();
    void ScrollToEnd();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct CachedLayout {
        TextPosition blockStart;
        std::string bytes;
        bool utf8;
        std::shared_ptr<const BlockLayout> layout;
    };

    // The laid-out block that shows a position, and the row of it.
    struct Placed {
        std::size_t blockStart;
        std::shared_ptr<const BlockLayout> layout;
        int row;
    };

    bool Fits(TextPosition position) const;
    void SyncWithModel();

    bool IsUtf8(std::size_t line) const;
    std::shared_ptr<const BlockLayout> Layout(std::size_t line, std::size_t blockStart) const;
    void ForgetLayouts();
    int RowHeight() const;
    int RowsPerPage() const;

    Placed Place(TextPosition position) const;
    TextPosition EndPosition() const;
    TextPosition RowStartOf(TextPosition position) const;
    std::optional<TextPosition> NextRow(TextPosition rowStart) const;
    std::optional<TextPosition> PreviousRow(TextPosition rowStart) const;
    TextPosition MoveRows(TextPosition rowStart, long rows) const;
    TextPosition AtXInRow(TextPosition rowStart, qreal x) const;
    qreal XOf(TextPosition position) const;
    TextPosition NextCharacter(TextPosition position) const;
    TextPosition PreviousCharacter(TextPosition position) const;
    TextPosition RowEndOf(TextPosition position) const;

    TextPosition ComputeLastTop() const;
    int ValueOf(TextPosition position) const;
    TextPosition PositionFromValue(int value) const;
    void UpdateScrollBar();
    void SetTop(TextPosition top);
    void ScrollRows(long rows);
    void OnScrollBarAction(int action);

    bool ScrollByKey(QKeyEvent* event);
    bool SelectByKey(QKeyEvent* event);
    void MoveCursorTo(TextPosition position);
    void EnsureVisible(TextPosition position);
    void Relayout();

    MemoryLineView lines_;
    std::size_t shownRevision_ = 0;
    TextPosition top_;
    TextPosition lastTop_;
    int scale_ = 1;
    bool syncingScrollBar_ = false;
    TextPosition anchor_;
    TextPosition cursor_;
    int wheelRemainder_ = 0;
    mutable std::deque<CachedLayout> layouts_;
    mutable std::unordered_map<std::size_t, bool> longLineUtf8_;
};
