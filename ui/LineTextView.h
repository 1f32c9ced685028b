// RichEdit1's widget: paints the lines of its byte model; knows nothing of files.
//
// Only what is on screen is decoded and laid out. The scroll place is a line index plus the byte
// offset of the first shown row inside that line.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <cstddef>
#include <span>
#include <utility>

#include "KeyUses.h"
#include "RowNavigator.h"
#include "ScrollMap.h"
#include "TextPosition.h"
#include "text/LineView.h"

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
    // The text from one place to a later one as shown on screen, lines joined by LF.
    QString TextBetween(TextPosition from, TextPosition to) const;
    // The place where the first shown row starts.
    TextPosition TopPosition() const { return top_; }
    // The text place under a point of the viewport.
    TextPosition PositionAt(QPoint point) const;

    // Marks count lines from first with a highlight and scrolls them into sight, the first one
    // first; the next change of the lines drops the mark.
    void MarkLines(std::size_t first, std::size_t count);
    // The marked lines as [first, end); empty when none.
    std::pair<std::size_t, std::size_t> MarkedLines() const { return marked_; }

    // The selection runs from the anchor to the cursor; they are equal when nothing is selected.
    TextPosition Anchor() const { return anchor_; }
    TextPosition Cursor() const { return cursor_; }
    // Selects from anchor to cursor, both at character boundaries, and scrolls the cursor into
    // sight.
    void Select(TextPosition anchor, TextPosition cursor);
    // Scrolls so that the row of position is in sight.
    void ScrollTo(TextPosition position);
    // The character at position as the viewport shows it; empty when it is not on screen.
    QRect CharacterRect(TextPosition position) const;
    const RowNavigator& Rows() const { return rows_; }

    // Zoom in, zoom out and back to the window's size, with their shortcuts; they act on this
    // view wherever the focus is in its window once a menu or the window holds them.
    QList<QAction*> ZoomActions() const { return zoomActions_; }
    // Steps of zoom from the window's font size, 0 for that size itself.
    int Zoom() const { return zoom_; }
    void SetZoom(int steps);

    // Shows the text in the system's fixed-width font, at the zoom's size, or in the window's.
    QAction* FixedWidthAction() const { return fixedWidthAction_; }
    void SetFixedWidth(bool fixed);

    static constexpr int kMinZoom = -4;
    static constexpr int kMaxZoom = 14;

    // The keys the view answers itself, in the order Help lists them.
    static std::span<const WidgetKey<LineTextView>> Keys();
    // Those keys and the zoom by the wheel, as Help lists them.
    static QList<KeyUse> KeyUses();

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
    bool Fits(TextPosition position) const;
    void SyncWithModel();

    void Reframe();
    int RowHeight() const;
    int RowsPerPage() const;

    TextPosition ComputeLastTop() const;
    int ValueOf(TextPosition position) const;
    TextPosition PositionFromValue(int value) const;
    void UpdateScrollBar();
    void SetTop(TextPosition top);
    void ScrollRows(long rows);
    void OnScrollBarAction(int action);

    // The place rows away from the cursor's row, as near its x as that row allows.
    TextPosition RowsFromCursor(long rows) const;
    void MoveCursorTo(TextPosition position);
    void EnsureVisible(TextPosition position);
    void Relayout();
    void AddFontActions();
    void ApplyFont();
    void AnnounceCursor();

    MemoryLineView lines_;
    RowNavigator rows_{lines_};
    ScrollMap scroll_;
    std::size_t shownRevision_ = 0;
    TextPosition top_;
    TextPosition lastTop_;
    bool syncingScrollBar_ = false;
    TextPosition anchor_;
    TextPosition cursor_;
    int wheelRemainder_ = 0;
    int zoomWheelRemainder_ = 0;
    int zoom_ = 0;
    QList<QAction*> zoomActions_;
    bool fixedWidth_ = false;
    QAction* fixedWidthAction_ = nullptr;
    std::pair<std::size_t, std::size_t> marked_;

    static constexpr Qt::KeyboardModifier kZoomWheelModifier = Qt::ControlModifier;
};
