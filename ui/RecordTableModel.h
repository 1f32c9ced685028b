// The table model over the core's record rows: one row per record the index knows, a column per
// data field name found, cells shown from the rows read, the rest asked of the row feed and shown
// once they arrive; the window's thread never reads the file for a cell.
#pragma once

#include <QAbstractTableModel>
#include <QModelIndexList>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CellCopy.h"
#include "PropertyCells.h"
#include "StructureCells.h"
#include "sd/FieldNamePass.h"
#include "sd/MatchSet.h"
#include "sd/RecordRowCache.h"
#include "sd/RecordRowFeed.h"
#include "sd/SortPass.h"

class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kNumberColumn = 0;
    static constexpr int kTitleColumn = 1;
    static constexpr int kStructureColumn = 2;
    static constexpr int kFirstFieldColumn = 3;
    // Whether the record has the cell's field: false for a missing field, true for an empty one.
    static constexpr int kPresentRole = Qt::UserRole;
    // Whether the cell waits for its row to be read.
    static constexpr int kPendingRole = Qt::UserRole + 1;
    // Lines of a value shown in one cell are joined by this mark.
    static constexpr QChar kLineMark = QChar(0x23CE);

    explicit RecordTableModel(QObject* parent = nullptr);

    // Shows the records of path through index; a null index empties the table. The same path
    // and index keep the table as it is.
    void Show(const std::string& path, std::shared_ptr<const RecordIndex> index);
    const std::string& Path() const { return path_; }
    const std::shared_ptr<const RecordIndex>& Index() const { return index_; }
    // True while the index or the field names pass still adds rows or columns.
    bool Growing() const { return growing_; }
    // The index has found more records: rows for them.
    void IndexProgressed();
    // Where the rows of the next Show come from; by default the file through its index.
    void SetRowSource(RecordRowFeed::SourceMaker source) { rowSource_ = std::move(source); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The number column's text of a record: its number with thousands separators.
    static QString NumberText(std::int64_t record);
    // The record a row shows, and the row that shows a record (-1 for none).
    std::int64_t RecordAt(int row) const;
    int RowOf(std::int64_t record) const;
    // The data field names found so far, one column each.
    const std::vector<std::string>& ColumnNames() const { return fieldNames_; }
    // What a column sorts by; none for the number and structure columns.
    std::optional<SortColumn> SortKeyOf(int column) const;
    // Rows in the given order of record numbers; empty for the file order.
    void SetOrder(std::vector<std::uint32_t> order);
    // Shows only the records of matches, in the order of the rows, as many as it holds so far;
    // null shows every record again. matches outlives the filter.
    void Filter(const MatchSet* matches);
    // The match set has grown: rows for its new records.
    void MatchesGrew();
    bool Filtered() const { return matches_ != nullptr; }
    // The names of the field columns, from kFirstFieldColumn on.
    const std::vector<std::string>& FieldColumnNames() const { return fieldNames_; }
    // Copies the cells as tab-separated text, a header line of their columns first, structures
    // left out, from their rows as they arrive: Copied once all are in, CopyFailed where one
    // could not be read. Does nothing while a copy runs; Show drops it.
    void Copy(const QModelIndexList& cells);
    void CancelCopy() { copy_.reset(); }
    bool Copying() const { return copy_ != nullptr; }
    // The bytes of a record's cell, from its row (null where it has none); none for a missing
    // field and for a structure.
    std::optional<std::string> CellBytes(std::int64_t record, const RecordRow* row,
                                         int column) const;
    // Adds or removes the computed property columns, after the field columns.
    void ShowProperties(bool shown);
    // The property columns' names, in order; none while they are not shown.
    std::vector<std::string> PropertyColumnNames() const;
    // The property a column shows, as an index into PropertyNames(); none for the other columns.
    std::optional<std::size_t> PropertyAt(int column) const;
    // What draws the structure column's pictures.
    StructureCells& Pictures() { return *pictures_; }
    // What computes the property columns' values.
    PropertyCells& Properties() { return *properties_; }

signals:
    // The field names pass failed: the columns end where it stopped.
    void NamesFailed(const std::exception_ptr& failure);
    // The copy running has percent of its rows.
    void CopyProgressed(int percent);
    void Copied(const QString& text);
    void CopyFailed(const std::exception_ptr& failure);

private:
    void SeedFieldNames(const RowChunk& first);
    void AddFieldNames(const std::vector<std::string>& names);
    QVariant NumberData(int row, int role) const;
    QVariant StructureData(int row, const RecordRow* record, int role) const;
    QVariant FieldData(int row, int column, const RecordRow* record, int role) const;
    QVariant PropertyData(int row, std::size_t property, const RecordRow* record, int role) const;
    void Grow();
    // The row a record has in the order, filtered or not.
    std::uint32_t RankOf(std::uint32_t record) const;
    void SortShown();
    void RowsRead();
    // What is held of the row's record; none when it is not held, and it is asked for.
    std::optional<HeldRow> Held(int row) const;
    void AskForCopy();
    // Gives the copy the rows it waits for of the chunk from first, where it is held.
    void TakeForCopy(std::int64_t first);
    void EndCopyIfDone();

    std::string path_;
    std::shared_ptr<const RecordIndex> index_;
    RecordRowFeed::SourceMaker rowSource_;
    mutable RecordRowCache cache_;
    std::unique_ptr<RecordRowFeed> feed_;
    std::unique_ptr<CellCopy> copy_;
    bool namesSeeded_ = false;
    bool namesFailureTold_ = false;
    std::unique_ptr<FieldNamePass> names_;
    std::vector<std::string> fieldNames_;
    std::vector<std::uint32_t> order_;
    // The inverse of order_: each record's row.
    std::vector<std::uint32_t> rowOf_;
    const MatchSet* matches_ = nullptr;
    // The matches taken so far, in the order of the rows.
    std::vector<std::uint32_t> shown_;
    StructureCells* pictures_;
    PropertyCells* properties_;
    bool propertiesShown_ = false;
    int rows_ = 0;
    bool growing_ = false;
};
