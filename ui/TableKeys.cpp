// The keys the Table window answers: the grid's rows and the query line.
#include <QAction>
#include <QKeyEvent>
#include <array>

#include "QueryBar.h"
#include "TableWindow.h"

// Holds one list of the grid's keys that serves both to act on key presses and to describe them to
// the user. eventFilter runs a press on the view against the list, and KeyPlaces joins it with the
// view's actions and the query bar's keys. Entries without a function carry just a key and its
// wording.
std::span<const WidgetKey<TableWindow>> TableWindow::GridKeys() {
    static constexpr std::array<WidgetKey<TableWindow>, 9> kKeys{{
        // Where the view would only move its current cell.
        {QKeySequence::MoveToStartOfDocument, "Choose the first or the last row",
         [](TableWindow& table) { table.ChooseRow(0); }},
        {QKeySequence::MoveToEndOfDocument, "Choose the first or the last row",
         [](TableWindow& table) {
             // Never negative here, as eventFilter runs these keys only when there are rows.
             table.ChooseRow(table.model_->rowCount() - 1);
             emit table.LastRowChosen();
         }},
        {QKeySequence::MoveToPreviousLine, "Choose the row above or below", nullptr},
        {QKeySequence::MoveToNextLine, "Choose the row above or below", nullptr},
        {QKeySequence::MoveToPreviousPage, "Choose the row a page up or down", nullptr},
        {QKeySequence::MoveToNextPage, "Choose the row a page up or down", nullptr},
        {QKeySequence::SelectPreviousLine, "Select a row more, up or down", nullptr},
        {QKeySequence::SelectNextLine, "Select a row more, up or down", nullptr},
        {QKeySequence::SelectAll, "Select every row", nullptr},
    }};
    // The array is static, so the returned span stays valid.
    return kKeys;
}

QList<KeyPlace> TableWindow::KeyPlaces() const {
    return {{QStringLiteral("In the Table window"),
             UsesOfActions(view_->actions()) + UsesOfKeys(GridKeys())},
            {QStringLiteral("In the Table window's query line"), bar_->KeyUses()}};
}

bool TableWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type is checked before the cast to QKeyEvent below.
    if (watched == view_ && event->type() == QEvent::KeyPress && model_->rowCount() > 0 &&
        RunKey(GridKeys(), *this, *static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
