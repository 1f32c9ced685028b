// The table model: rows from the index, columns from the field names pass, cells from the row
// cache, decoded for the screen.
#include "RecordTableModel.h"

#include <QColor>
#include <algorithm>
#include <limits>
#include <set>

#include "BlockLayout.h"
#include "TextRules.h"

namespace {

// How often the table looks for the records and field names found since.
constexpr int kGrowthIntervalMs = 50;
// A cell shows at most this much of its value; the tooltip shows all that is kept.
constexpr int kCellChars = 500;

const QColor kMissingGround(232, 232, 232);

int ClampToRows(std::int64_t count) {
    return static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

QString CellText(const std::string& bytes) {
    QString text = DecodeForScreen(bytes);
    text.replace(u'\n', QStringLiteral(" %1 ").arg(RecordTableModel::kLineMark));
    // A NUL, the stand-in for a line too long to read among them, shows as its symbol.
    text.replace(QChar(0), QChar(0x2400));
    if (text.size() > kCellChars) {
        text.truncate(kCellChars);
        text += QChar(0x2026);
    }
    return text;
}

// A cell of tab-separated text: one line, no tab.
QString CopyCell(QString text) {
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

// A record with no row of its own in the order.
constexpr std::uint32_t kNotOrdered = std::numeric_limits<std::uint32_t>::max();

// Each record's row in order, by record number less one: the pictures and the selection look
// rows up by record, and a search of the order for each would cross every record.
std::vector<std::uint32_t> RowsOf(const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> rows;
    if (!order.empty()) {
        rows.assign(*std::ranges::max_element(order), kNotOrdered);
    }
    for (std::size_t row = 0; row < order.size(); ++row) {
        rows[order[row] - std::size_t{1}] = static_cast<std::uint32_t>(row);
    }
    return rows;
}

} // namespace

RecordTableModel::RecordTableModel(QObject* parent)
    : QAbstractTableModel(parent), pictures_(new StructureCells(this)) {
    connect(pictures_, &StructureCells::Drawn, this, [this](std::int64_t record) {
        const int row = RowOf(record);
        if (row >= 0) {
            const QModelIndex cell = index(row, kStructureColumn);
            emit dataChanged(cell, cell, {Qt::DecorationRole, Qt::ToolTipRole});
        }
    });
    growth_.setInterval(kGrowthIntervalMs);
    connect(&growth_, &QTimer::timeout, this, [this] { Grow(); });
}

void RecordTableModel::Show(const std::string& path, std::shared_ptr<const RecordIndex> index) {
    if (path == path_ && index == index_) {
        return;
    }
    beginResetModel();
    growth_.stop();
    names_.reset();
    cache_.reset();
    fieldNames_.clear();
    order_.clear();
    rowOf_.clear();
    pictures_->Clear();
    rows_ = 0;
    path_ = index ? path : std::string();
    index_ = std::move(index);
    if (index_) {
        cache_ = std::make_unique<RecordRowCache>(path_, index_);
        names_ = std::make_unique<FieldNamePass>(path_);
        SeedFieldNames();
    }
    endResetModel();
    if (index_) {
        Grow();
        growth_.start();
    }
}

// The first rows hold the first names the pass finds, in the same order: taken from them at
// once, the first screen has its columns without waiting for the pass.
void RecordTableModel::SeedFieldNames() {
    FieldNames seeded;
    try {
        for (std::int64_t record = 1; record <= RecordRowCache::kChunkRows; ++record) {
            const RecordRow* row = cache_->Row(record);
            if (row == nullptr) {
                break;
            }
            for (const DataField& field : row->fields) {
                seeded.Add(field.name);
            }
            // The pass meets names past a row's cut before the next row's.
            if (row->cut) {
                break;
            }
        }
    } catch (const std::exception&) {
        // The pass finds what can be read.
    }
    fieldNames_ = seeded.Names();
}

bool RecordTableModel::Growing() const {
    return growth_.isActive();
}

void RecordTableModel::Grow() {
    const bool indexEnded = index_->Ended();
    const bool namesEnded = names_->Ended();
    const std::vector<std::string> found = names_->NamesFrom(fieldNames_.size());
    if (!found.empty()) {
        const int first = columnCount();
        beginInsertColumns({}, first, first + static_cast<int>(found.size()) - 1);
        fieldNames_.insert(fieldNames_.end(), found.begin(), found.end());
        endInsertColumns();
    }
    const int known = std::max(ClampToRows(index_->Total().value_or(index_->RecordsKnown())),
                               static_cast<int>(order_.size()));
    if (known > rows_) {
        beginInsertRows({}, rows_, known - 1);
        rows_ = known;
        endInsertRows();
    }
    if (indexEnded && namesEnded) {
        growth_.stop();
    }
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFirstFieldColumn + static_cast<int>(fieldNames_.size());
}

QString RecordTableModel::NumberText(std::int64_t record) {
    return QString::fromStdString(WithThousands(static_cast<std::uint64_t>(record)));
}

std::int64_t RecordTableModel::RecordAt(int row) const {
    const auto at = static_cast<std::size_t>(row);
    return at < order_.size() ? std::int64_t{order_[at]} : std::int64_t{row} + 1;
}

int RecordTableModel::RowOf(std::int64_t record) const {
    if (record < 1 || record > rows_) {
        return -1;
    }
    const auto at = static_cast<std::size_t>(record - 1);
    return at < rowOf_.size() && rowOf_[at] != kNotOrdered ? static_cast<int>(rowOf_[at])
                                                           : static_cast<int>(record - 1);
}

// A row that cannot be read shows empty cells; the window never stops for it.
const RecordRow* RecordTableModel::Row(int row) const {
    if (!cache_) {
        return nullptr;
    }
    try {
        return cache_->Row(RecordAt(row));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<std::string> RecordTableModel::CellBytes(int row, int column) const {
    if (column == kNumberColumn) {
        return std::to_string(RecordAt(row));
    }
    const RecordRow* record = Row(row);
    if (record == nullptr) {
        return std::nullopt;
    }
    if (column == kTitleColumn) {
        return record->title;
    }
    if (column == kStructureColumn) {
        return std::nullopt;
    }
    const DataField* field =
        record->Field(fieldNames_[static_cast<std::size_t>(column - kFirstFieldColumn)]);
    if (field == nullptr) {
        return std::nullopt;
    }
    return field->value;
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) {
        return {};
    }
    if (index.column() == kStructureColumn) {
        return StructureData(index.row(), role);
    }
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kNumberColumn) {
            return NumberText(RecordAt(index.row()));
        }
        if (const std::optional<std::string> bytes = CellBytes(index.row(), index.column())) {
            return CellText(*bytes);
        }
        return {};
    case Qt::ToolTipRole:
        if (const std::optional<std::string> bytes = CellBytes(index.row(), index.column());
            bytes && bytes->find('\n') != std::string::npos) {
            return DecodeForScreen(*bytes);
        }
        return {};
    case kPresentRole:
        return CellBytes(index.row(), index.column()).has_value();
    case Qt::BackgroundRole:
        if (index.column() >= kFirstFieldColumn && !CellBytes(index.row(), index.column())) {
            return kMissingGround;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == kNumberColumn) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    default:
        return {};
    }
}

// The picture asked for only when the view paints the cell: only rows on screen are drawn.
QVariant RecordTableModel::StructureData(int row, int role) const {
    if (role != Qt::DecorationRole && role != Qt::ToolTipRole) {
        return {};
    }
    const RecordRow* record = Row(row);
    if (record == nullptr) {
        return {};
    }
    if (record->molfile.empty()) {
        return role == Qt::ToolTipRole ? QStringLiteral("The record holds no molfile to draw.")
                                       : QVariant();
    }
    const StructureCells::Cell* cell = pictures_->Find(RecordAt(row), record->molfile);
    if (cell == nullptr) {
        return {};
    }
    if (role == Qt::DecorationRole) {
        return cell->pixmap;
    }
    return cell->reason.isEmpty() ? QVariant() : cell->reason;
}

// A name too long for its column shows whole in its tooltip.
QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section == kNumberColumn) {
        return QStringLiteral("No.");
    }
    if (section == kTitleColumn) {
        return QStringLiteral("Title");
    }
    if (section == kStructureColumn) {
        return QStringLiteral("Structure");
    }
    const auto field = static_cast<std::size_t>(section - kFirstFieldColumn);
    return field < fieldNames_.size() ? DecodeForScreen(fieldNames_[field]) : QVariant();
}

std::optional<SortColumn> RecordTableModel::SortKeyOf(int column) const {
    if (column == kTitleColumn) {
        return SortColumn{true, {}};
    }
    const auto field = static_cast<std::size_t>(column - kFirstFieldColumn);
    if (column < kFirstFieldColumn || field >= fieldNames_.size()) {
        return std::nullopt;
    }
    return SortColumn{false, fieldNames_[field]};
}

void RecordTableModel::SetOrder(std::vector<std::uint32_t> order) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int64_t> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        records.push_back(RecordAt(index.row()));
    }
    order_ = std::move(order);
    rowOf_ = RowsOf(order_);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(
            this->index(RowOf(records[static_cast<std::size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    Grow();
}

QString RecordTableModel::CopyText(const QModelIndexList& cells) const {
    std::set<int> rows;
    std::set<int> columns;
    std::set<std::pair<int, int>> chosen;
    for (const QModelIndex& cell : cells) {
        if (cell.column() == kStructureColumn) {
            continue;
        }
        rows.insert(cell.row());
        columns.insert(cell.column());
        chosen.emplace(cell.row(), cell.column());
    }
    QStringList lines;
    QStringList header;
    for (const int column : columns) {
        header << CopyCell(headerData(column, Qt::Horizontal).toString());
    }
    lines << header.join(u'\t');
    for (const int row : rows) {
        QStringList line;
        for (const int column : columns) {
            const std::optional<std::string> bytes =
                chosen.contains({row, column}) ? CellBytes(row, column) : std::nullopt;
            line << (bytes ? CopyCell(DecodeForScreen(*bytes)) : QString());
        }
        lines << line.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}
