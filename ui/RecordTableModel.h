// The table model over the core's record rows: one row per record the index knows, a column per
// data field name found, cells read only when the view asks for them.
#pragma once

#include <QAbstractTableModel>
#include <QModelIndexList>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordTable.h"
#include "StructureCells.h"

class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kNumberColumn = 0;
    static constexpr int kTitleColumn = 1;
    static constexpr int kStructureColumn = 2;
    static constexpr int kFirstFieldColumn = 3;
    // Whether the record has the cell's field: false for a missing field, true for an empty one.
    static constexpr int kPresentRole = Qt::UserRole;
    // Lines of a value shown in one cell are joined by this mark.
    static constexpr QChar kLineMark = QChar(0x23CE);

    explicit RecordTableModel(QObject* parent = nullptr);

    // Shows the records of path through index; a null index empties the table. The same path
    // and index keep the table as it is.
    void Show(const std::string& path, std::shared_ptr<const RecordIndex> index);
    const std::string& Path() const { return path_; }
    const std::shared_ptr<const RecordIndex>& Index() const { return index_; }
    // True while the index or the field names pass still adds rows or columns.
    bool Growing() const;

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
    // What a column sorts by; none for the number and structure columns.
    std::optional<SortColumn> SortKeyOf(int column) const;
    // Rows in the given order of record numbers; empty for the file order.
    void SetOrder(std::vector<std::uint32_t> order);
    // The cells as tab-separated text, a header line of their columns first; structures are left
    // out.
    QString CopyText(const QModelIndexList& cells) const;
    // What draws the structure column's pictures.
    StructureCells& Pictures() { return *pictures_; }

private:
    void SeedFieldNames();
    QVariant StructureData(int row, int role) const;
    void Grow();
    const RecordRow* Row(int row) const;
    // The cell's bytes, none for a missing field.
    std::optional<std::string> CellBytes(int row, int column) const;

    std::string path_;
    std::shared_ptr<const RecordIndex> index_;
    std::unique_ptr<RecordRowCache> cache_;
    std::unique_ptr<FieldNamePass> names_;
    std::vector<std::string> fieldNames_;
    std::vector<std::uint32_t> order_;
    // The inverse of order_: each record's row.
    std::vector<std::uint32_t> rowOf_;
    StructureCells* pictures_;
    int rows_ = 0;
    QTimer growth_;
};
