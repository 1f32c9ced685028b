// The Table window: the table view over the record model, its menus, the copy as tab-separated
// text, and the selection link with the main window; the sort and the query are in files beside.
#include "TableWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "CommandRunner.h"
#include "Errors.h"
#include "HelperRunner.h"
#include "QueryBar.h"
#include "TableCopy.h"
#include "WindowPlacement.h"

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
