// The Table window: every record of the SD file open as a row of its data fields, sortable by a
// column, its selection linked with the record the main window shows.
#pragma once

#include <QTableView>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "KeyUses.h"
#include "RecordTableModel.h"
#include "sd/QueryPass.h"

class QLabel;
class QueryBar;
class TableCopy;
class CancelProgress;

class TableWindow : public QWidget {
    Q_OBJECT
public:
    explicit TableWindow(QWidget* parent);
    ~TableWindow() override;

    static constexpr QSize kWantedSize{720, 480};

    // Shows the window beside main, or over its view where the screen has no room beside it.
    void ShowBeside(const QWidget& main, const QWidget& view);
    // Shows the records of path through index; a null index (no SD file) empties the table.
    void Follow(const std::string& path, std::shared_ptr<const RecordIndex> index);
    // Selects the record's row and scrolls it into sight, without telling RecordChosen.
    void SelectRecord(std::int64_t record);
    // What a click on the column's header does: the number column shows the file order, any
    // other sorts by that column, ascending, or descending when it is sorted ascending already.
    void SortBy(int column);
    bool Sorting() const { return sort_ != nullptr; }
    // Puts the selected cells on the clipboard as tab-separated text, once their rows are read;
    // a failure to read one is told by Failed.
    void CopySelection();
    bool Copying() const;
    // The records of the selected rows, in the table's order.
    std::vector<std::int64_t> SelectedRecords() const;
    // Shows or hides the structure column, for the rest of the session; shown at first.
    void ShowStructures(bool shown);
    bool StructuresShown() const {
        return !view_->isColumnHidden(RecordTableModel::kStructureColumn);
    }
    // Adds or removes the computed property columns; not shown at first.
    void ShowProperties(bool shown);
    // The property columns in view, in order, for a saved table.
    std::vector<std::string> PropertyColumnsInView() const;
    // Structure helpers of the program the table's own use, for work outside the window.
    std::unique_ptr<StructureOracle> Helpers() const;
    // The pattern whose matches the pictures highlight: the query's first substructure pattern;
    // empty for none.
    const std::string& Highlight() const { return highlight_; }

    // Shows only the records that match text, as they are found; a text that does not parse is
    // refused in the bar and changes nothing.
    void RunQuery(const QString& text);
    // Shows every record again.
    void ClearQuery();
    // The records the query run last matched, in file order, growing while its pass runs (see
    // Querying); null without a query.
    const MatchSet* Matches() const { return query_ ? &query_->Matches() : nullptr; }
    // Until the window has taken the end of the query's pass.
    bool Querying() const { return querying_; }
    // Who answers the structure terms of the queries run from now on: the structure helpers
    // unless set.
    using OracleMaker = std::function<std::shared_ptr<StructureOracle>()>;
    void SetStructureOracle(OracleMaker maker) { oracleMaker_ = std::move(maker); }

    // The keys the grid answers itself, in the order Help lists them.
    static std::span<const WidgetKey<TableWindow>> GridKeys();
    // The grid's and the query line's keys, as Help lists them.
    QList<KeyPlace> KeyPlaces() const;

    QueryBar& Bar() { return *bar_; }
    QTableView& View() { return *view_; }
    RecordTableModel& Model() { return *model_; }

signals:
    // The user chose the row of record.
    void RecordChosen(std::int64_t record);
    // The user chose the last row by the key to the table's end, after RecordChosen.
    void LastRowChosen();
    // A sort ended: done, cancelled or failed.
    void SortEnded();
    // The sort failed and left the order as it was.
    void Failed(const std::exception_ptr& failure);
    // A query was run or removed, or its matches grew or it ended.
    void MatchesChanged();
    // The user asked for the selected rows' records on the clipboard.
    void CopyRecordsAsked();
    // The user closed the window.
    void Closed();
    // The pattern to highlight changed.
    void HighlightChanged(const std::string& pattern);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitNumberColumn();
    // Makes row the current and only selected row, in sight.
    void ChooseRow(int row);
    bool OnScreen(std::int64_t record) const;
    bool RowOnScreen(std::int64_t record) const;
    void SetHighlight(const std::string& pattern);
    void ShowNamesFailure(const std::exception_ptr& failure);
    void ShowSortProgress();
    void CheckSort();
    void ShowSortIndicator();
    void EndSort();
    void SortAgain();
    void SelectionChanged();
    void QueryProgressed();
    void QueryEnded();
    void ShowQueryState();
    QString UnknownFieldsNote() const;
    void OfferFieldNames();

    RecordTableModel* model_;
    QueryBar* bar_;
    std::unique_ptr<QueryPass> query_;
    // What the structure queries' screen learnt of the file's records, for the next query.
    std::shared_ptr<ScreenStore> screened_ = std::make_shared<ScreenStore>();
    // The queries run, to tell the notices of the one running from those of one replaced.
    std::uint64_t queryRuns_ = 0;
    // The text of the query running or run.
    QString queryText_;
    bool querying_ = false;
    // The query's field names, each once.
    std::vector<std::string> queryFields_;
    OracleMaker oracleMaker_;
    QTableView* view_;
    QAction* structures_;
    QAction* properties_;
    std::string highlight_;
    // Why the field names pass stopped, where it failed.
    QLabel* namesFailure_;
    TableCopy* copy_;
    std::unique_ptr<SortPass> sort_;
    int sortColumn_ = RecordTableModel::kNumberColumn;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // The sort to run again once its column is back, after the file grew or was reloaded.
    std::optional<std::pair<int, Qt::SortOrder>> sortAgain_;
    // What the running sort sorts by.
    int sortingColumn_ = RecordTableModel::kNumberColumn;
    Qt::SortOrder sortingOrder_ = Qt::AscendingOrder;
    CancelProgress* progress_ = nullptr;
    bool selecting_ = false;
    // The record last chosen or selected to follow the main window.
    std::int64_t chosen_ = 0;
    // The record the main window shows, to select once its row is known.
    std::int64_t following_ = 0;
};
