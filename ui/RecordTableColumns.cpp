// RecordTableModel's columns: the field names found, the property columns, their headers and
// what each sorts by.
#include <string>

#include "BlockLayout.h"
#include "RecordTableModel.h"
#include "sd/Query.h"

// Lays out the table's columns: the fixed ones, then one for each field name found, then the
// property columns while they are shown. Property positions are not stored but worked out from the
// number of field names, so they move right as names are added. PropertyAt turns a column back
// into a property, and headers and sort keys both rely on it.
int RecordTableModel::columnCount(const QModelIndex& parent) const {
    const std::size_t properties = propertiesShown_ ? PropertyNames().size() : 0;
    return parent.isValid() ? 0
                            : kFirstFieldColumn + static_cast<int>(fieldNames_.size() + properties);
}

void RecordTableModel::ShowProperties(bool shown) {
    if (shown == propertiesShown_) {
        return;
    }
    const int first = kFirstFieldColumn + static_cast<int>(fieldNames_.size());
    const int last = first + static_cast<int>(PropertyNames().size()) - 1;
    if (shown) {
        // The flag changes between the begin and end calls because columnCount reads it: views
        // must see the old count before and the new one after.
        beginInsertColumns({}, first, last);
        propertiesShown_ = true;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, first, last);
        propertiesShown_ = false;
        endRemoveColumns();
    }
}

std::vector<std::string> RecordTableModel::PropertyColumnNames() const {
    if (!propertiesShown_) {
        return {};
    }
    return {PropertyNames().begin(), PropertyNames().end()};
}

std::optional<std::size_t> RecordTableModel::PropertyAt(int column) const {
    // The result is an index into PropertyNames(). With 2 field names and the properties shown,
    // column kFirstFieldColumn + 3 gives 1.
    const int first = kFirstFieldColumn + static_cast<int>(fieldNames_.size());
    if (!propertiesShown_ || column < first || column >= columnCount()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(column - first);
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
    if (const std::optional<std::size_t> property = PropertyAt(section)) {
        return QString::fromUtf8(PropertyNames()[*property]);
    }
    // A section below the first field column wraps to a huge unsigned number here, so the size
    // check turns it away too.
    const auto field = static_cast<std::size_t>(section - kFirstFieldColumn);
    return field < fieldNames_.size() ? DecodeForScreen(fieldNames_[field]) : QVariant();
}

std::optional<SortColumn> RecordTableModel::SortKeyOf(int column) const {
    if (column == kTitleColumn) {
        return SortColumn{true, {}, {}};
    }
    if (const std::optional<std::size_t> property = PropertyAt(column)) {
        return SortColumn{false, {}, std::string(PropertyNames()[*property])};
    }
    const auto field = static_cast<std::size_t>(column - kFirstFieldColumn);
    // The number and structure columns end here, as do columns past the last one: they have no
    // sort key.
    if (column < kFirstFieldColumn || field >= fieldNames_.size()) {
        return std::nullopt;
    }
    // The key takes the name's bytes as held, not the decoded text the header shows.
    return SortColumn{false, fieldNames_[field], {}};
}
