// The keys the line view answers itself: scrolling, the selection and the clipboard.
#include <QApplication>
#include <array>

#include "LineTextView.h"

// Answers the view's keys from one table: keyPressEvent runs the entry that a key matches, and
// KeyUses turns the same entries into Help's list, so an entry added here is both handled and
// listed. Entries that extend the selection move only the cursor, through MoveCursorTo, and leave
// the anchor in place. Neighbours with the same text become one use in Help, so such pairs must
// stay next to each other.
std::span<const WidgetKey<LineTextView>> LineTextView::Keys() {
    using View = LineTextView;
    // Static, because the returned span only points at the table. The size must change with the
    // entries: a size too large would leave entries with a null text and act at the end.
    static constexpr std::array<WidgetKey<View>, 18> kKeys{{
        {QKeySequence::Copy, "Copy the selection", [](View& view) { view.Copy(); }},
        {QKeySequence::SelectAll, "Select all", [](View& view) { view.SelectAll(); }},
        {QKeySequence::MoveToPreviousLine, "Scroll a line up or down",
         [](View& view) { view.ScrollRows(-1); }},
        {QKeySequence::MoveToNextLine, "Scroll a line up or down",
         [](View& view) { view.ScrollRows(1); }},
        {QKeySequence::MoveToPreviousPage, "Scroll a page up or down",
         [](View& view) { view.ScrollRows(-view.RowsPerPage()); }},
        {QKeySequence::MoveToNextPage, "Scroll a page up or down",
         [](View& view) { view.ScrollRows(view.RowsPerPage()); }},
        {QKeySequence::MoveToStartOfDocument, "Scroll to the start or the end",
         [](View& view) { view.ScrollToStart(); }},
        {QKeySequence::MoveToEndOfDocument, "Scroll to the start or the end",
         [](View& view) { view.ScrollToEnd(); }},
        {QKeySequence::SelectPreviousChar, "Select a character more or less",
         [](View& view) { view.MoveCursorTo(view.rows_.PreviousCharacter(view.cursor_)); }},
        {QKeySequence::SelectNextChar, "Select a character more or less",
         [](View& view) { view.MoveCursorTo(view.rows_.NextCharacter(view.cursor_)); }},
        {QKeySequence::SelectPreviousLine, "Select a row up or down",
         [](View& view) { view.MoveCursorTo(view.RowsFromCursor(-1)); }},
        {QKeySequence::SelectNextLine, "Select a row up or down",
         [](View& view) { view.MoveCursorTo(view.RowsFromCursor(1)); }},
        {QKeySequence::SelectPreviousPage, "Select a page up or down",
         [](View& view) { view.MoveCursorTo(view.RowsFromCursor(-view.RowsPerPage())); }},
        {QKeySequence::SelectNextPage, "Select a page up or down",
         [](View& view) { view.MoveCursorTo(view.RowsFromCursor(view.RowsPerPage())); }},
        {QKeySequence::SelectStartOfLine, "Select to the row's start or end",
         [](View& view) { view.MoveCursorTo(view.rows_.RowStartOf(view.cursor_)); }},
        {QKeySequence::SelectEndOfLine, "Select to the row's start or end",
         [](View& view) { view.MoveCursorTo(view.rows_.RowEndOf(view.cursor_)); }},
        {QKeySequence::SelectStartOfDocument, "Select to the start or the end",
         [](View& view) { view.MoveCursorTo({}); }},
        {QKeySequence::SelectEndOfDocument, "Select to the start or the end",
         [](View& view) { view.MoveCursorTo(view.rows_.EndPosition()); }},
    }};
    return kKeys;
}

QList<KeyUse> LineTextView::KeyUses() {
    QList<KeyUse> uses = UsesOfKeys(Keys());
    // The wheel is no standard key, so it is added by hand. Key 0 leaves only the modifier's name
    // in front of "Wheel".
    uses.append({QStringLiteral("Zoom in or out"),
                 {QKeySequence(QKeyCombination(kZoomWheelModifier, Qt::Key(0)))
                      .toString(QKeySequence::NativeText) +
                  QStringLiteral("Wheel")}});
    return uses;
}

TextPosition LineTextView::RowsFromCursor(long rows) const {
    // x is taken afresh from the cursor on each call, so a step onto a shorter row also sets the x
    // that the next step starts from.
    const qreal x = rows_.XOf(cursor_);
    return rows_.AtXInRow(rows_.MoveRows(rows_.RowStartOf(cursor_), rows), x);
}

// An empty model, between the core's clear and its first append, has nothing to move over.
void LineTextView::keyPressEvent(QKeyEvent* event) {
    // The count is tested first, so that no entry runs on an empty model.
    if (lines_.Count() == 0 || !RunKey(Keys(), *this, *event)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}
