// A copy of the table's cells as tab-separated text, gathered as the rows of their records
// arrive: the window's thread never reads the file for it.
#pragma once

#include <QModelIndexList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sd/RecordRowCache.h"

class RecordTableModel;

class CellCopy {
public:
    // What is held of a record; none where its chunk is not held.
    using Finder = std::function<std::optional<HeldRow>(std::int64_t record)>;

    // The cells of model, a header line of their columns first, structures left out. Their
    // records and columns are taken now: a sort or a query meanwhile changes nothing of the copy.
    CellCopy(const QModelIndexList& cells, const RecordTableModel& model);

    // The first record of the next chunk to ask for, ascending, once the one asked before is
    // taken; none else.
    std::optional<std::int64_t> NextToAsk();
    // Takes the rows the copy waits for of the chunk from first, from what find holds of them.
    void Take(std::int64_t first, const Finder& find);
    bool Done() const { return awaited_.empty(); }
    // Why a row could not be read; empty while none failed.
    const std::string& Failure() const { return failure_; }
    // The share of the chunks taken, in whole percent.
    int Percent() const;
    // The header line and a line a row, once Done.
    QString Text() const;

private:
    // A row of the copy: its record and the columns chosen in it, in the copy's order.
    struct Row {
        std::int64_t record = 0;
        std::vector<int> columns;
    };

    QString LineOf(const Row& row, const RecordRow* read) const;

    const RecordTableModel& model_;
    std::vector<int> columns_;
    std::vector<Row> rows_;
    QStringList lines_;
    // The rows each awaited chunk holds, by the chunk's first record.
    std::map<std::int64_t, std::vector<std::size_t>> awaited_;
    std::size_t chunks_ = 0;
    // The chunk asked for last, and whether it is still awaited.
    std::int64_t lastAsked_ = 0;
    bool asking_ = false;
    std::string failure_;
};
