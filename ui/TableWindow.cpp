// The Table window: the table view over the record model, the sort pass with its progress and
// Cancel, the copy as tab-separated text, and the selection link with the main window.
#include "TableWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "BlockLayout.h"
#include "CancelProgress.h"
#include "CommandRunner.h"
#include "Errors.h"
#include "HelperRunner.h"
#include "QueryBar.h"
#include "TableCopy.h"
#include "WindowPlacement.h"
#include "text/TextRules.h"

namespace {

constexpr int kMaxColumnWidth = 240;
// Around a structure picture in its cell.
constexpr int kCellPadding = 2;

// Qt's header cuts a long name at both ends; this one keeps its start and end, and the name's
// tooltip shows it whole.
class ElidingHeader : public QHeaderView {
public:
    explicit ElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // As the table view's own header does.
        setHighlightSections(true);
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
        int room = sectionSize(logicalIndex) - 2 * margin;
        if (option->sortIndicator != QStyleOptionHeader::None) {
            room -= style()->pixelMetric(QStyle::PM_HeaderMarkSize, option, this) + margin;
        }
        option->text = fontMetrics().elidedText(option->text, Qt::ElideMiddle, room);
    }
};

} // namespace

TableWindow::TableWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), model_(new RecordTableModel(this)), bar_(new QueryBar(this)),
      view_(new QTableView(this)), structures_(new QAction(QStringLiteral("&Structures"), this)),
      properties_(new QAction(QStringLiteral("&Properties"), this)),
      namesFailure_(new QLabel(this)), copy_(new TableCopy(*this, *model_)) {
    setObjectName(QStringLiteral("Table"));
    setWindowTitle(QStringLiteral("Table"));

    view_->setObjectName(QStringLiteral("TableView"));
    view_->setHorizontalHeader(new ElidingHeader(view_));
    view_->setModel(model_);
    view_->verticalHeader()->hide();
    // Rows of one height: the view never measures a row it does not show.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setDefaultSectionSize(120);
    view_->horizontalHeader()->setMaximumSectionSize(kMaxColumnWidth);
    view_->horizontalHeader()->setSectionsClickable(true);
    // A header click sorts; it does not select the column, which would choose another record.
    QObject::disconnect(view_->horizontalHeader(), SIGNAL(sectionPressed(int)), view_, nullptr);
    QObject::disconnect(view_->horizontalHeader(), SIGNAL(sectionEntered(int)), view_, nullptr);
    view_->horizontalHeader()->setSortIndicatorShown(false);
    view_->setWordWrap(false);
    // Arrows and clicks move a row; Shift and Ctrl make a selection of many rows.
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    layout->addWidget(view_);
    namesFailure_->setObjectName(QStringLiteral("TableNamesFailure"));
    namesFailure_->setWordWrap(true);
    namesFailure_->hide();
    layout->addWidget(namesFailure_);

    auto* copy = new QAction(QStringLiteral("&Copy"), view_);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
    view_->addAction(copy);
    auto* copyRecords = new QAction(QStringLiteral("Copy &Records"), view_);
    copyRecords->setObjectName(QStringLiteral("CopyRecords"));
    connect(copyRecords, &QAction::triggered, this, &TableWindow::CopyRecordsAsked);
    view_->addAction(copyRecords);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);

    structures_->setObjectName(QStringLiteral("TableStructures"));
    structures_->setCheckable(true);
    connect(structures_, &QAction::toggled, this, [this](bool shown) { ShowStructures(shown); });
    view_->addAction(structures_);
    view_->horizontalHeader()->addAction(structures_);
    view_->horizontalHeader()->setContextMenuPolicy(Qt::ActionsContextMenu);
    view_->setColumnWidth(RecordTableModel::kStructureColumn,
                          StructureCells::kPictureSize.width() + 2 * kCellPadding);
    model_->Pictures().SetWanted([this](std::int64_t record) { return OnScreen(record); });
    structures_->setChecked(true);

    properties_->setObjectName(QStringLiteral("TableProperties"));
    properties_->setCheckable(true);
    connect(properties_, &QAction::toggled, this, [this](bool shown) { ShowProperties(shown); });
    view_->addAction(properties_);
    view_->horizontalHeader()->addAction(properties_);
    model_->Properties().SetWanted([this](std::int64_t record) { return RowOnScreen(record); });

    auto* hydrogens = new QAction(QStringLiteral("Show &Hydrogens"), view_);
    hydrogens->setObjectName(QStringLiteral("TableHydrogens"));
    hydrogens->setCheckable(true);
    connect(hydrogens, &QAction::toggled, this, [this](bool all) {
        model_->Pictures().ShowAllHydrogens(all);
        view_->viewport()->update();
    });
    view_->addAction(hydrogens);

    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortBy(column); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectionChanged(); });
    // The record on show may be among the rows the index has just found.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        FitNumberColumn();
        if (following_ > 0 && !view_->currentIndex().isValid()) {
            SelectRecord(following_);
        }
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (following_ > 0) {
            SelectRecord(following_);
        }
    });
    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] {
        OfferFieldNames();
        ShowQueryState();
        SortAgain();
    });
    connect(bar_, &QueryBar::RunAsked, this, [this](const QString& text) { RunQuery(text); });
    connect(bar_, &QueryBar::ClearAsked, this, [this] { ClearQuery(); });
    connect(bar_, &QueryBar::CancelAsked, this, [this] {
        if (query_) {
            query_->Stop();
            QueryEnded();
        }
    });
    connect(model_, &RecordTableModel::NamesFailed, this,
            [this](const std::exception_ptr& failure) { ShowNamesFailure(failure); });
    connect(copy_, &TableCopy::Failed, this, &TableWindow::Failed);
}

TableWindow::~TableWindow() {
    sort_.reset();
    model_->Filter(nullptr);
    query_.reset();
}

void TableWindow::ShowStructures(bool shown) {
    structures_->setChecked(shown);
    view_->setColumnHidden(RecordTableModel::kStructureColumn, !shown);
    // Rows stay of one height: as high as a picture while the pictures show.
    view_->verticalHeader()->setDefaultSectionSize(shown ? StructureCells::kPictureSize.height() +
                                                               2 * kCellPadding
                                                         : view_->fontMetrics().height() + 6);
}

void TableWindow::ShowProperties(bool shown) {
    properties_->setChecked(shown);
    model_->ShowProperties(shown);
}

std::vector<std::string> TableWindow::PropertyColumnsInView() const {
    std::vector<std::string> names;
    const int first =
        RecordTableModel::kFirstFieldColumn + static_cast<int>(model_->FieldColumnNames().size());
    const std::vector<std::string> shown = model_->PropertyColumnNames();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!view_->isColumnHidden(first + static_cast<int>(i))) {
            names.push_back(shown[i]);
        }
    }
    return names;
}

std::unique_ptr<StructureOracle> TableWindow::Helpers() const {
    return std::make_unique<HelperRunner>(model_->Pictures().HelperProgram().toStdString());
}

// Whether the record's row is in sight with its structure cell.
bool TableWindow::OnScreen(std::int64_t record) const {
    return StructuresShown() && RowOnScreen(record);
}

bool TableWindow::RowOnScreen(std::int64_t record) const {
    if (!isVisible()) {
        return false;
    }
    const int row = model_->RowOf(record);
    const int top = view_->rowAt(0);
    const int bottom = view_->rowAt(view_->viewport()->height() - 1);
    return row >= 0 && top >= 0 && row >= top && (bottom < 0 || row <= bottom);
}

// The number column is as wide as the largest record number, measured as the view measures a
// cell; the view would read every row to measure them itself.
void TableWindow::FitNumberColumn() {
    QStyleOptionViewItem cell;
    cell.initFrom(view_);
    cell.font = view_->font();
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.text = RecordTableModel::NumberText(model_->rowCount());
    const int gridLine = view_->showGrid() ? 1 : 0;
    const int width =
        view_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), view_).width();
    view_->setColumnWidth(
        RecordTableModel::kNumberColumn,
        std::max(view_->horizontalHeader()->sectionSizeHint(0), width + gridLine));
}

void TableWindow::ShowBeside(const QWidget& main, const QWidget& view) {
    WindowPlacement::ShowToolWindow(*this, kWantedSize, main, view);
}

// The same file grown or reloaded keeps its sort and its query, run again over every record.
void TableWindow::Follow(const std::string& path, std::shared_ptr<const RecordIndex> index) {
    if (path == model_->Path() && index == model_->Index()) {
        return;
    }
    const bool sameFile = !path.empty() && path == model_->Path();
    sortAgain_.reset();
    const int sortColumn = sortColumn_;
    const Qt::SortOrder sortOrder = sortOrder_;
    const QString queryText = query_ ? queryText_ : QString();
    if (sort_) {
        sort_->Stop();
        EndSort();
    }
    copy_->Cancel();
    // The query bar keeps its text, to run again on the new file.
    const bool queried = query_ != nullptr;
    model_->Filter(nullptr);
    query_.reset();
    SetHighlight({});
    querying_ = false;
    ShowQueryState();
    if (queried) {
        emit MatchesChanged();
    }
    sortColumn_ = RecordTableModel::kNumberColumn;
    ShowSortIndicator();
    chosen_ = 0;
    following_ = 0;
    namesFailure_->hide();
    model_->Show(path, std::move(index));
    if (!sameFile) {
        return;
    }
    if (!queryText.isEmpty()) {
        RunQuery(queryText);
    }
    if (sortColumn != RecordTableModel::kNumberColumn) {
        sortAgain_ = {sortColumn, sortOrder};
        SortAgain();
    }
}

// A field's column is back once the names pass met it again.
void TableWindow::SortAgain() {
    if (!sortAgain_ || sortAgain_->first >= model_->columnCount()) {
        return;
    }
    const auto [column, order] = *std::exchange(sortAgain_, std::nullopt);
    // SortBy sorts the other way by the column sorted up last.
    if (order == Qt::DescendingOrder) {
        sortColumn_ = column;
        sortOrder_ = Qt::AscendingOrder;
    }
    SortBy(column);
}

// Background work: the window says so under the table, never in a box.
void TableWindow::ShowNamesFailure(const std::exception_ptr& failure) {
    namesFailure_->setText(QStringLiteral("Columns may be missing: ") +
                           CommandRunner::ErrorBoxText(MessageOf(failure)));
    namesFailure_->show();
}

// The record's row already current keeps the selection it is part of, so that the main window
// following a Shift or Ctrl click does not take the other rows off.
void TableWindow::SelectRecord(std::int64_t record) {
    following_ = record;
    const int row = model_->RowOf(record);
    if (row < 0 ||
        (view_->currentIndex().row() == row && view_->selectionModel()->isRowSelected(row))) {
        return;
    }
    selecting_ = true;
    chosen_ = record;
    ChooseRow(row);
    selecting_ = false;
}

// The user chose a row when the selection moved to it: the view also sets a current row of its
// own on taking the focus, without selecting it, and that chooses nothing.
void TableWindow::SelectionChanged() {
    const QModelIndex current = view_->currentIndex();
    if (selecting_ || !current.isValid() || !view_->selectionModel()->isSelected(current)) {
        return;
    }
    const std::int64_t record = model_->RecordAt(current.row());
    if (record != chosen_) {
        chosen_ = record;
        emit RecordChosen(record);
    }
}

void TableWindow::SortBy(int column) {
    if (sort_ || !model_->Index() || column == RecordTableModel::kStructureColumn) {
        return;
    }
    const std::optional<SortColumn> key = model_->SortKeyOf(column);
    if (!key) {
        sortColumn_ = RecordTableModel::kNumberColumn;
        ShowSortIndicator();
        model_->SetOrder({});
        return;
    }
    const bool descending = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder;
    sortingColumn_ = column;
    sortingOrder_ = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The pass tells of its progress and its end from its thread, through the event loop.
    const auto later = [this](void (TableWindow::*step)()) {
        return [this, step] {
            QMetaObject::invokeMethod(
                this, [this, step] { (this->*step)(); }, Qt::QueuedConnection);
        };
    };
    // A property column is computed by the structure helpers, as a query computes it.
    std::shared_ptr<StructureOracle> helpers;
    if (!key->property.empty()) {
        helpers = Helpers();
    }
    sort_ = std::make_unique<SortPass>(
        model_->Path(), model_->Index(), *key, descending, InputFile::kDefaultBlockSize,
        RecordPass::Notices{later(&TableWindow::ShowSortProgress), later(&TableWindow::CheckSort)},
        std::move(helpers));
    progress_ = new CancelProgress(*this,
                                   {QStringLiteral("SortProgress"), windowTitle(),
                                    QStringLiteral("Sorting the records..."), Qt::WindowModal},
                                   CancelProgress::kBackgroundDelay);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        sort_->Stop();
        CheckSort();
    });
}

void TableWindow::ShowSortProgress() {
    if (sort_) {
        progress_->ShowPercent(sort_->PercentRead());
    }
}

// A sort that did not end keeps the order and the arrow of the one before, and a failed one tells
// why. A new order shows from its top; the selection stays on its records.
void TableWindow::CheckSort() {
    if (!sort_ || !sort_->Ended()) {
        return;
    }
    if (sort_->Now() == RecordPass::State::Done) {
        sortColumn_ = sortingColumn_;
        sortOrder_ = sortingOrder_;
        model_->SetOrder(sort_->Order());
        view_->scrollToTop();
    }
    ShowSortIndicator();
    const std::exception_ptr failure = sort_->Failure();
    EndSort();
    if (failure) {
        emit Failed(failure);
    }
}

// The header's own click moves the arrow before the sort has run.
void TableWindow::ShowSortIndicator() {
    QHeaderView& header = *view_->horizontalHeader();
    header.setSortIndicatorShown(sortColumn_ != RecordTableModel::kNumberColumn);
    header.setSortIndicator(sortColumn_, sortOrder_);
}

void TableWindow::EndSort() {
    sort_.reset();
    if (progress_ != nullptr) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
    emit SortEnded();
}

// The new pass's set is shown before the last one's goes.
void TableWindow::RunQuery(const QString& text) {
    if (!model_->Index()) {
        return;
    }
    std::optional<RecordQuery> query;
    try {
        query.emplace(text.toStdString());
    } catch (const EQueryError& refused) {
        bar_->ShowRefusal(QString::fromStdString(refused.Message()), refused.Column());
        return;
    }
    queryFields_ = query->FieldNames();
    queryText_ = text;
    // A notice of a pass already replaced tells of nothing.
    const auto later = [this, run = ++queryRuns_](void (TableWindow::*step)()) {
        return [this, run, step] {
            QMetaObject::invokeMethod(
                this,
                [this, run, step] {
                    if (run == queryRuns_) {
                        (this->*step)();
                    }
                },
                Qt::QueuedConnection);
        };
    };
    // A query that asks of the molecules has the structure helpers answer it, the same program
    // as draws the table's pictures.
    std::shared_ptr<StructureOracle> helpers;
    if (!query->Question().Empty()) {
        helpers = oracleMaker_ ? oracleMaker_() : Helpers();
    }
    SetHighlight(query->Question().patterns.empty() ? std::string()
                                                    : query->Question().patterns.front());
    auto pass = std::make_unique<QueryPass>(
        model_->Path(), std::move(*query), model_->Index(), InputFile::kDefaultBlockSize,
        std::move(helpers),
        RecordPass::Notices{later(&TableWindow::QueryProgressed), later(&TableWindow::QueryEnded)},
        nullptr, screened_);
    model_->Filter(&pass->Matches());
    query_ = std::move(pass);
    querying_ = true;
    bar_->Remember(text);
    view_->scrollToTop();
    ShowQueryState();
    emit MatchesChanged();
}

void TableWindow::ClearQuery() {
    model_->Filter(nullptr);
    query_.reset();
    SetHighlight({});
    querying_ = false;
    bar_->Edit().clear();
    ShowQueryState();
    if (following_ > 0) {
        SelectRecord(following_);
    }
    emit MatchesChanged();
}

// The pictures in the cells redraw with the new highlight as the view asks for them again.
void TableWindow::SetHighlight(const std::string& pattern) {
    if (pattern == highlight_) {
        return;
    }
    highlight_ = pattern;
    model_->Pictures().SetHighlight(pattern);
    view_->viewport()->update();
    emit HighlightChanged(pattern);
}

void TableWindow::QueryProgressed() {
    if (!query_) {
        return;
    }
    model_->MatchesGrew();
    ShowQueryState();
    emit MatchesChanged();
}

// A pass that failed keeps what it found before, and the user is told why.
void TableWindow::QueryEnded() {
    querying_ = false;
    QueryProgressed();
    if (query_ && query_->Now() == RecordPass::State::Failed) {
        emit Failed(query_->Failure());
    }
}

void TableWindow::ShowQueryState() {
    if (!query_) {
        bar_->ShowProgress(-1);
        bar_->ShowCount({}, {});
        return;
    }
    const bool ended = !querying_;
    bar_->ShowProgress(ended ? -1 : query_->PercentRead());
    const std::shared_ptr<const RecordIndex>& index = model_->Index();
    const std::int64_t total = index ? index->Total().value_or(index->RecordsKnown()) : 0;
    QString count = QString::fromStdString(WithThousands(query_->Matches().Count())) +
                    QStringLiteral(" of ") +
                    QString::fromStdString(WithThousands(static_cast<std::uint64_t>(total))) +
                    QStringLiteral(" records match");
    const RecordPass::State state = query_->Now();
    if (!ended || state != RecordPass::State::Done) {
        count += QStringLiteral(" so far");
    }
    count += QueryBar::UnansweredNote(query_->Structures());
    bar_->ShowCount(count, ended && state == RecordPass::State::Stopped
                               ? QStringLiteral("Cancelled.")
                               : UnknownFieldsNote());
}

// A name no record has so far is no error: it matches nothing, and the window says so.
QString TableWindow::UnknownFieldsNote() const {
    QStringList unknown;
    for (const std::string& name : queryFields_) {
        if (std::ranges::find(model_->ColumnNames(), name) == model_->ColumnNames().end()) {
            unknown << DecodeForScreen(name);
        }
    }
    if (unknown.isEmpty()) {
        return {};
    }
    return QStringLiteral("No record so far has a field named <%1>.")
        .arg(unknown.join(QStringLiteral(">, <")));
}

void TableWindow::OfferFieldNames() {
    QStringList names;
    for (const std::string& name : model_->ColumnNames()) {
        names << DecodeForScreen(name);
    }
    bar_->OfferFieldNames(names);
}

void TableWindow::CopySelection() {
    copy_->Start(view_->selectionModel()->selectedIndexes());
}

bool TableWindow::Copying() const {
    return copy_->Running();
}

std::vector<std::int64_t> TableWindow::SelectedRecords() const {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::ranges::sort(rows, {}, &QModelIndex::row);
    std::vector<std::int64_t> records;
    records.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& row : rows) {
        records.push_back(model_->RecordAt(row.row()));
    }
    return records;
}

void TableWindow::ChooseRow(int row) {
    const QModelIndex current = view_->currentIndex();
    const QModelIndex cell =
        model_->index(row, current.isValid() ? current.column() : RecordTableModel::kNumberColumn);
    view_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    view_->scrollTo(cell);
}

// A closed table reads nothing: its passes stop and the file is let go.
void TableWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Follow({}, nullptr);
    emit Closed();
}
