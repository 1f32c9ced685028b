// The cell copy: each row's line made once its record's row is held, by the rule a saved table
// follows for its cells.
#include "CellCopy.h"

#include <algorithm>
#include <set>
#include <utility>

#include "BlockLayout.h"
#include "RecordTableModel.h"
#include "sd/TableExport.h"
#include "text/TextRules.h"

namespace {

// A cell of tab-separated text, by the rule a saved table follows: the text's UTF-8 holds its
// tabs and line ends as single bytes.
QString CopyCell(const QString& text) {
    return QString::fromStdString(TsvCell(text.toStdString()));
}

} // namespace

// A row whose only chosen cell is its number needs nothing read.
CellCopy::CellCopy(const QModelIndexList& cells, const RecordTableModel& model) : model_(model) {
    std::set<int> rows;
    std::set<int> columns;
    std::set<std::pair<int, int>> chosen;
    for (const QModelIndex& cell : cells) {
        if (cell.column() == RecordTableModel::kStructureColumn) {
            continue;
        }
        rows.insert(cell.row());
        columns.insert(cell.column());
        chosen.emplace(cell.row(), cell.column());
    }
    columns_.assign(columns.begin(), columns.end());
    QStringList header;
    for (const int column : columns_) {
        header << CopyCell(model.headerData(column, Qt::Horizontal).toString());
    }
    lines_ << header.join(u'\t');
    for (const int row : rows) {
        Row copied{model.RecordAt(row), {}};
        std::ranges::copy_if(columns_, std::back_inserter(copied.columns), [&](int column) {
            return chosen.contains({row, column});
        });
        const bool reads = std::ranges::any_of(
            copied.columns, [](int column) { return column != RecordTableModel::kNumberColumn; });
        if (reads) {
            awaited_[RecordRowCache::ChunkStart(copied.record)].push_back(rows_.size());
            lines_ << QString();
        } else {
            lines_ << LineOf(copied, nullptr);
        }
        rows_.push_back(std::move(copied));
    }
    chunks_ = awaited_.size();
}

std::optional<std::int64_t> CellCopy::NextToAsk() {
    if (asking_) {
        return std::nullopt;
    }
    const auto next = awaited_.upper_bound(lastAsked_);
    if (next == awaited_.end()) {
        return std::nullopt;
    }
    lastAsked_ = next->first;
    asking_ = true;
    return lastAsked_;
}

// A row that could not be read fails the copy: a text with holes in it would pass for whole.
void CellCopy::Take(std::int64_t first, const Finder& find) {
    const auto awaited = awaited_.find(first);
    if (awaited == awaited_.end()) {
        return;
    }
    for (const std::size_t i : awaited->second) {
        const std::optional<HeldRow> held = find(rows_[i].record);
        if (!held) {
            return;
        }
        if (held->failure != nullptr && failure_.empty()) {
            failure_ = *held->failure;
        }
        lines_[static_cast<qsizetype>(i) + 1] = LineOf(rows_[i], held->row);
    }
    awaited_.erase(awaited);
    asking_ = asking_ && first != lastAsked_;
}

int CellCopy::Percent() const {
    return WholePercent(chunks_ - awaited_.size(), chunks_);
}

QString CellCopy::LineOf(const Row& row, const RecordRow* read) const {
    QStringList line;
    auto chosen = row.columns.begin();
    for (const int column : columns_) {
        std::optional<std::string> bytes;
        if (chosen != row.columns.end() && *chosen == column) {
            bytes = model_.CellBytes(row.record, read, column);
            ++chosen;
        }
        line << (bytes ? CopyCell(DecodeForScreen(*bytes)) : QString());
    }
    return line.join(u'\t');
}

QString CellCopy::Text() const {
    return lines_.join(u'\n') + u'\n';
}
