// The table model's rows: from the index, in the order and filter set, their records read by the
// row feed into the cache, and copied from there; columns and cells are in the files beside.
#include "RecordTableModel.h"

#include <algorithm>
#include <limits>

#include "Errors.h"

namespace {

// Qt counts rows in int, so records past 2147483647 get no row. The minimum is taken in 64 bits,
// before the cast, so the cast cannot overflow.
int ClampToRows(std::int64_t count) {
    return static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

// A record with no row of its own in the order.
constexpr std::uint32_t kNotOrdered = std::numeric_limits<std::uint32_t>::max();

// Each record's row in order, by record number less one: the pictures and the selection look
// rows up by record, and a search of the order for each would cross every record.
std::vector<std::uint32_t> RowsOf(const std::vector<std::uint32_t>& order) {
    // Sized by the largest record number, not by the count: the order {3, 1} gives {1,
    // kNotOrdered, 0}. Record numbers must start at 1, since the slot is the number less one.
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
    : QAbstractTableModel(parent), pictures_(new StructureCells(this)),
      properties_(new PropertyCells([this] { return pictures_->HelperProgram(); }, this)) {
    connect(pictures_, &StructureCells::Drawn, this, [this](std::int64_t record) {
        const int row = RowOf(record);
        if (row >= 0) {
            const QModelIndex cell = index(row, kStructureColumn);
            emit dataChanged(cell, cell, {Qt::DecorationRole, Qt::ToolTipRole});
        }
    });
    connect(properties_, &PropertyCells::Computed, this, [this](std::int64_t record) {
        const int row = RowOf(record);
        if (row >= 0 && propertiesShown_) {
            const int first = kFirstFieldColumn + static_cast<int>(fieldNames_.size());
            emit dataChanged(index(row, first), index(row, columnCount() - 1));
        }
    });
}

void RecordTableModel::Show(const std::string& path, std::shared_ptr<const RecordIndex> index) {
    if (path == path_ && index == index_) {
        return;
    }
    beginResetModel();
    growing_ = false;
    names_.reset();
    copy_.reset();
    feed_.reset();
    cache_ = RecordRowCache();
    namesSeeded_ = false;
    namesFailureTold_ = false;
    fieldNames_.clear();
    order_.clear();
    rowOf_.clear();
    matches_ = nullptr;
    shown_.clear();
    pictures_->Clear();
    properties_->Clear();
    rows_ = 0;
    path_ = index ? path : std::string();
    index_ = std::move(index);
    if (index_) {
        // Each read chunk is taken on the window's thread, through its event loop.
        feed_ = std::make_unique<RecordRowFeed>(
            rowSource_ ? rowSource_ : RecordRowFeed::FileSource(path_, index_), [this] {
                QMetaObject::invokeMethod(
                    this, [this] { RowsRead(); }, Qt::QueuedConnection);
            });
        feed_->Ask(1);
        const auto grow = [this] {
            QMetaObject::invokeMethod(
                this, [this] { Grow(); }, Qt::QueuedConnection);
        };
        names_ = std::make_unique<FieldNamePass>(path_, RecordPass::Notices{grow, grow});
    }
    endResetModel();
    if (index_) {
        growing_ = true;
        Grow();
    }
}

// The first rows hold the first names the pass finds, in the same order: taken from them as soon
// as they are read, the first screen has its columns without waiting for the pass.
void RecordTableModel::SeedFieldNames(const RowChunk& first) {
    namesSeeded_ = true;
    FieldNames seeded;
    for (const RecordRow& row : first.rows) {
        for (const DataField& field : row.fields) {
            seeded.Add(field.name);
        }
        // The pass meets names past a row's cut before the next row's.
        if (row.cut) {
            break;
        }
    }
    if (seeded.Names().size() > fieldNames_.size()) {
        AddFieldNames({seeded.Names().begin() + static_cast<std::ptrdiff_t>(fieldNames_.size()),
                       seeded.Names().end()});
    }
}

void RecordTableModel::AddFieldNames(const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    const int first = kFirstFieldColumn + static_cast<int>(fieldNames_.size());
    beginInsertColumns({}, first, first + static_cast<int>(names.size()) - 1);
    fieldNames_.insert(fieldNames_.end(), names.begin(), names.end());
    endInsertColumns();
}

// The rows read since are held, and their cells shown: in file order the chunk's rows, sorted
// wherever they stand.
void RecordTableModel::RowsRead() {
    if (!feed_) {
        return;
    }
    std::vector<RowChunk> chunks = feed_->TakeRead();
    for (RowChunk& chunk : chunks) {
        const std::int64_t first = chunk.first;
        if (first == 1 && !namesSeeded_) {
            SeedFieldNames(chunk);
        }
        cache_.Add(std::move(chunk));
        TakeForCopy(first);
        if (order_.empty() && !Filtered() && rows_ > 0) {
            const int top = ClampToRows(first - 1);
            const int bottom = ClampToRows(std::min<std::int64_t>(
                first - 1 + RecordRowCache::kChunkRows - 1, std::int64_t{rows_} - 1));
            if (top <= bottom) {
                emit dataChanged(index(top, 0), index(bottom, columnCount() - 1));
            }
        }
    }
    if ((!order_.empty() || Filtered()) && !chunks.empty() && rows_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    }
    if (!chunks.empty()) {
        AskForCopy();
        EndCopyIfDone();
    }
}

void RecordTableModel::IndexProgressed() {
    Grow();
}

// The names pass tells of its progress; the index's pass through the window's IndexProgressed.
void RecordTableModel::Grow() {
    if (!index_) {
        return;
    }
    const bool indexEnded = index_->Ended();
    const bool namesEnded = names_->Ended();
    AddFieldNames(names_->NamesFrom(fieldNames_.size()));
    if (names_->Now() == RecordPass::State::Failed && !namesFailureTold_) {
        namesFailureTold_ = true;
        emit NamesFailed(names_->Failure());
    }
    if (Filtered()) {
        growing_ = !(indexEnded && namesEnded);
        return;
    }
    const int known = std::max(ClampToRows(index_->Total().value_or(index_->RecordsKnown())),
                               static_cast<int>(order_.size()));
    if (known > rows_) {
        beginInsertRows({}, rows_, known - 1);
        rows_ = known;
        endInsertRows();
    }
    growing_ = !(indexEnded && namesEnded);
}

// The table is flat: a cell has no rows or columns beneath it, so a valid parent gives 0.
int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

std::int64_t RecordTableModel::RecordAt(int row) const {
    const auto at = static_cast<std::size_t>(row);
    if (Filtered()) {
        return at < shown_.size() ? std::int64_t{shown_[at]} : 0;
    }
    return at < order_.size() ? std::int64_t{order_[at]} : std::int64_t{row} + 1;
}

// Filtered, the rows are the matches ascending by their rank in the order.
int RecordTableModel::RowOf(std::int64_t record) const {
    if (Filtered()) {
        if (record < 1 || record > std::numeric_limits<std::uint32_t>::max()) {
            return -1;
        }
        const auto wanted = static_cast<std::uint32_t>(record);
        const auto at = std::ranges::lower_bound(shown_, RankOf(wanted), {},
                                                 [this](std::uint32_t r) { return RankOf(r); });
        return at != shown_.end() && *at == wanted ? static_cast<int>(at - shown_.begin()) : -1;
    }
    if (record < 1 || record > rows_) {
        return -1;
    }
    const auto at = static_cast<std::size_t>(record - 1);
    return at < rowOf_.size() && rowOf_[at] != kNotOrdered ? static_cast<int>(rowOf_[at])
                                                           : static_cast<int>(record - 1);
}

std::optional<HeldRow> RecordTableModel::Held(int row) const {
    if (!feed_) {
        return HeldRow{};
    }
    const std::int64_t record = RecordAt(row);
    std::optional<HeldRow> held = cache_.Find(record);
    if (!held) {
        feed_->Ask(RecordRowCache::ChunkStart(record));
    }
    return held;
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
    if (Filtered()) {
        std::ranges::sort(shown_);
        SortShown();
    }
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(
            this->index(RowOf(records[static_cast<std::size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    Grow();
}

std::uint32_t RecordTableModel::RankOf(std::uint32_t record) const {
    const std::size_t at = record - std::size_t{1};
    return at < rowOf_.size() && rowOf_[at] != kNotOrdered ? rowOf_[at] : record - 1;
}

void RecordTableModel::SortShown() {
    if (!order_.empty()) {
        std::ranges::stable_sort(shown_, {}, [this](std::uint32_t r) { return RankOf(r); });
    }
}

void RecordTableModel::Filter(const MatchSet* matches) {
    if (matches == nullptr && !Filtered()) {
        return;
    }
    beginResetModel();
    matches_ = matches;
    shown_.clear();
    rows_ = 0;
    endResetModel();
    if (Filtered()) {
        MatchesGrew();
    } else {
        Grow();
    }
}

// In file order the new matches come after every row; in another order they are placed among
// the rows, which a reset shows.
void RecordTableModel::MatchesGrew() {
    if (!Filtered()) {
        return;
    }
    const std::size_t taken = shown_.size();
    std::vector<std::uint32_t> found = matches_->Numbers(taken, matches_->Count() - taken);
    if (found.empty()) {
        return;
    }
    if (order_.empty()) {
        beginInsertRows({}, rows_, rows_ + static_cast<int>(found.size()) - 1);
        shown_.insert(shown_.end(), found.begin(), found.end());
        rows_ = ClampToRows(static_cast<std::int64_t>(shown_.size()));
        endInsertRows();
        return;
    }
    beginResetModel();
    shown_.insert(shown_.end(), found.begin(), found.end());
    SortShown();
    rows_ = ClampToRows(static_cast<std::int64_t>(shown_.size()));
    endResetModel();
}

void RecordTableModel::Copy(const QModelIndexList& cells) {
    if (Copying() || !feed_) {
        return;
    }
    copy_ = std::make_unique<CellCopy>(cells, *this);
    AskForCopy();
    EndCopyIfDone();
}

// One chunk at a time, in file order: the file is read forward, the chunks on screen are read in
// between, and a cancelled copy leaves nothing for the feed to read.
void RecordTableModel::AskForCopy() {
    while (copy_) {
        const std::optional<std::int64_t> next = copy_->NextToAsk();
        if (!next) {
            return;
        }
        if (cache_.Find(*next)) {
            TakeForCopy(*next);
        } else {
            feed_->Ask(*next);
        }
    }
}

void RecordTableModel::TakeForCopy(std::int64_t first) {
    if (copy_) {
        copy_->Take(first, [this](std::int64_t record) { return cache_.Find(record); });
    }
}

// The copy is let go before it is told of: a slot may start the next one.
void RecordTableModel::EndCopyIfDone() {
    if (!copy_) {
        return;
    }
    if (copy_->Failure().empty() && !copy_->Done()) {
        emit CopyProgressed(copy_->Percent());
        return;
    }
    const std::unique_ptr<CellCopy> ended = std::move(copy_);
    if (ended->Failure().empty()) {
        emit Copied(ended->Text());
    } else {
        emit CopyFailed(std::make_exception_ptr(Exception(ended->Failure())));
    }
}
