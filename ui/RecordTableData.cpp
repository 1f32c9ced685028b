// RecordTableModel's cells: what each column shows of a record's row, in every role, while the
// row is read, once it is and where it could not be.
#include <QColor>
#include <string>

#include "BlockLayout.h"
#include "CommandRunner.h"
#include "RecordTableModel.h"
#include "sd/Query.h"
#include "text/TextRules.h"

namespace {

// A cell shows at most this much of its value; the tooltip shows all that is kept.
constexpr int kCellChars = 500;

const QColor kMissingGround(232, 232, 232);
const QColor kPendingText(160, 160, 160);
const QColor kFailedText(200, 0, 0);
// What a cell shows while its row is read, and where it could not be.
const QString kPendingMark = QStringLiteral("\u2026");
const QString kFailedMark = QStringLiteral("!");

QVariant PendingData(int role) {
    switch (role) {
    case Qt::DisplayRole:
        return kPendingMark;
    case Qt::ForegroundRole:
        return kPendingText;
    case RecordTableModel::kPendingRole:
        return true;
    default:
        return {};
    }
}

QVariant FailedData(const QString& reason, int role) {
    switch (role) {
    case Qt::DisplayRole:
        return kFailedMark;
    case Qt::ForegroundRole:
        return kFailedText;
    case Qt::ToolTipRole:
        return reason;
    default:
        return {};
    }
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

} // namespace

QString RecordTableModel::NumberText(std::int64_t record) {
    return QString::fromStdString(WithThousands(static_cast<std::uint64_t>(record)));
}

std::optional<std::string> RecordTableModel::CellBytes(std::int64_t record, const RecordRow* row,
                                                       int column) const {
    if (column == kNumberColumn) {
        return std::to_string(record);
    }
    if (row == nullptr || column == kStructureColumn) {
        return std::nullopt;
    }
    if (column == kTitleColumn) {
        return row->title;
    }
    if (const std::optional<std::size_t> property = PropertyAt(column)) {
        const PropertyCells::Cell* cell =
            row->molfile.empty() ? nullptr : properties_->Find(record, row->molfile);
        if (cell == nullptr || cell->values.size() <= *property) {
            return std::nullopt;
        }
        return cell->values[*property];
    }
    const DataField* field =
        row->Field(fieldNames_[static_cast<std::size_t>(column - kFirstFieldColumn)]);
    if (field == nullptr) {
        return std::nullopt;
    }
    return field->value;
}

// The number column needs no row: it shows at once.
QVariant RecordTableModel::NumberData(int row, int role) const {
    switch (role) {
    case Qt::DisplayRole: {
        const std::int64_t record = RecordAt(row);
        return record == index_->RecordBeingWritten()
                   ? NumberText(record) + QStringLiteral(" (being written)")
                   : NumberText(record);
    }
    case kPresentRole:
        return true;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

// A cell whose row is not read yet shows a grey mark; one whose row could not be read, a red "!"
// with the reason in its tooltip.
QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) {
        return {};
    }
    if (index.column() == kNumberColumn) {
        return NumberData(index.row(), role);
    }
    const std::optional<HeldRow> held = Held(index.row());
    if (!held) {
        return PendingData(role);
    }
    if (held->failure != nullptr) {
        return FailedData(CommandRunner::ErrorBoxText(*held->failure), role);
    }
    if (index.column() == kStructureColumn) {
        return StructureData(index.row(), held->row, role);
    }
    if (const std::optional<std::size_t> property = PropertyAt(index.column())) {
        return PropertyData(index.row(), *property, held->row, role);
    }
    return FieldData(index.row(), index.column(), held->row, role);
}

// Asked only when the view paints the cell, as a picture is: only rows on screen are computed. A
// record without a molfile has no value, as a missing field.
QVariant RecordTableModel::PropertyData(int row, std::size_t property, const RecordRow* record,
                                        int role) const {
    if (record == nullptr || record->molfile.empty()) {
        return role == Qt::BackgroundRole ? QVariant(kMissingGround) : QVariant();
    }
    const PropertyCells::Cell* cell = properties_->Find(RecordAt(row), record->molfile);
    if (cell == nullptr) {
        return PendingData(role);
    }
    if (!cell->reason.isEmpty()) {
        return FailedData(cell->reason, role);
    }
    switch (role) {
    case Qt::DisplayRole:
        return property < cell->values.size() ? CellText(cell->values[property]) : QString();
    case kPresentRole:
        return true;
    case Qt::TextAlignmentRole:
        if (PropertyCells::Numeric(PropertyNames()[property])) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    default:
        return {};
    }
}

QVariant RecordTableModel::FieldData(int row, int column, const RecordRow* record, int role) const {
    const std::optional<std::string> bytes = CellBytes(RecordAt(row), record, column);
    switch (role) {
    case Qt::DisplayRole:
        return bytes ? QVariant(CellText(*bytes)) : QVariant();
    case Qt::ToolTipRole:
        if (bytes && bytes->find('\n') != std::string::npos) {
            return DecodeForScreen(*bytes);
        }
        return {};
    case kPresentRole:
        return bytes.has_value();
    case Qt::BackgroundRole:
        if (column >= kFirstFieldColumn && !bytes) {
            return kMissingGround;
        }
        return {};
    default:
        return {};
    }
}

// The picture asked for only when the view paints the cell: only rows on screen are drawn.
QVariant RecordTableModel::StructureData(int row, const RecordRow* record, int role) const {
    if ((role != Qt::DecorationRole && role != Qt::ToolTipRole) || record == nullptr) {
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
