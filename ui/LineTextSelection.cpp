// The line view's selection: the text selected, the clipboard, the mouse and the context menu,
// the cursor kept in sight and told to screen readers.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <new>

#include "BlockLayout.h"
#include "LineTextAccessible.h"
#include "LineTextView.h"

// Holds the selection as two places, anchor_ and cursor_, which may stand in either order, so code
// that needs a range sorts them first. Keys, mouse and Select change them, repaint and call
// AnnounceCursor to tell screen readers; moves through MoveCursorTo also scroll the cursor into
// sight. Copy, SelectAll, Select and ScrollTo begin with SyncWithModel, which resets both places
// if the lines have changed.
QString LineTextView::SelectedText() const {
    return TextBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

QString LineTextView::TextBetween(TextPosition from, TextPosition to) const {
    QString text;
    for (std::size_t line = from.line; line <= to.line && line < lines_.Count(); ++line) {
        const std::string_view bytes = lines_.Line(line);
        const std::size_t end = line == to.line ? std::min(to.offset, bytes.size()) : bytes.size();
        const std::size_t start = line == from.line ? std::min(from.offset, end) : 0;
        if (line != from.line) {
            text.append(QLatin1Char('\n'));
        }
        // The encoding is asked for the line, not for the part taken, so a part decodes by the
        // same choice as its whole line.
        text.append(DecodeForScreen(bytes.substr(start, end - start), rows_.IsUtf8(line)));
    }
    return text;
}

void LineTextView::Copy() {
    SyncWithModel();
    if (anchor_ == cursor_) {
        return;
    }
    // The decoded copy of a large selection may not fit in memory; the beep then reports the
    // failed copy, and the selection stays.
    try {
        QApplication::clipboard()->setText(SelectedText());
    } catch (const std::bad_alloc&) {
        QApplication::beep();
    }
}

void LineTextView::SelectAll() {
    SyncWithModel();
    anchor_ = {};
    // Unlike MoveCursorTo, this does not scroll, so the view stays where the user was reading.
    cursor_ = rows_.EndPosition();
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::MoveCursorTo(TextPosition position) {
    cursor_ = position;
    EnsureVisible(position);
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::Select(TextPosition anchor, TextPosition cursor) {
    SyncWithModel();
    if (Fits(anchor) && Fits(cursor)) {
        anchor_ = anchor;
        MoveCursorTo(cursor);
    }
}

void LineTextView::ScrollTo(TextPosition position) {
    SyncWithModel();
    if (Fits(position)) {
        EnsureVisible(position);
    }
}

// Screen readers follow the caret and the selection through the view's accessible text.
void LineTextView::AnnounceCursor() {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    QAccessibleTextInterface* text = self != nullptr ? self->textInterface() : nullptr;
    if (text == nullptr) {
        return;
    }
    const int cursor = text->cursorPosition();
    int start = cursor;
    int end = cursor;
    // Without a selection both ends stay at the cursor, so the event reports an empty range.
    if (text->selectionCount() > 0) {
        text->selection(0, &start, &end);
    }
    QAccessibleTextSelectionEvent selection(this, start, end);
    selection.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent moved(this, cursor);
    QAccessible::updateAccessibility(&moved);
}

void LineTextView::EnsureVisible(TextPosition position) {
    const TextPosition row = rows_.RowStartOf(position);
    if (row < top_) {
        SetTop(row);
        return;
    }
    TextPosition shown = top_;
    // The walk is at most a page long, however far away the target is. With 40 rows to a page, a
    // row not reached in 39 steps lies below the page and becomes its last row.
    for (int k = 1; k < RowsPerPage() && shown < row; ++k) {
        const auto next = rows_.NextRow(shown);
        if (!next) {
            break;
        }
        shown = *next;
    }
    if (shown < row) {
        SetTop(rows_.MoveRows(row, -(RowsPerPage() - 1)));
    }
}

void LineTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TextPosition position = PositionAt(event->position().toPoint());
    // With Shift the anchor stays, so the click extends the selection to the new place.
    if (!event->modifiers().testFlag(Qt::ShiftModifier)) {
        anchor_ = position;
    }
    cursor_ = position;
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (point.y() < 0) {
        ScrollRows(-1);
    } else if (point.y() >= viewport()->height()) {
        ScrollRows(1);
    }
    const int bottom = std::max(0, viewport()->height() - 1);
    // Outside the viewport the cursor takes the row at the nearer edge, after the scroll above:
    // with a height of 400, a y of 450 becomes 399.
    cursor_ = PositionAt({point.x(), std::clamp(point.y(), 0, bottom)});
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

void LineTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, &LineTextView::Copy);
    // This action lives only as long as the menu, so the shortcut is mainly its label; with the
    // menu closed, keyPressEvent answers the key.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(anchor_ != cursor_);
    QAction* selectAll = menu.addAction(tr("Select &All"), this, &LineTextView::SelectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    // The commands its window offers here.
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    menu.exec(event->globalPos());
}
