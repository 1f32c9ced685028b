// The table's computed property columns: the molecules of the rows on screen asked of the query's
// structure helpers on a thread of their own, a batch at a time, with a cache of recent records.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class PropertyCells : public QObject {
    Q_OBJECT
public:
    static constexpr int kCachedRecords = 4096;
    // Molfiles handed over at once: a screen of rows, shared by both helpers.
    static constexpr std::size_t kBatchRecords = 64;

    // What a record's cells show: a value for each of PropertyNames(), or the reason there is
    // none.
    struct Cell {
        std::vector<std::string> values;
        QString reason;
    };

    // program tells the helper's path when a batch is handed over.
    PropertyCells(std::function<QString()> program, QObject* parent);
    // Waits for the batch being answered to stop, and ends the helpers.
    ~PropertyCells() override;

    // Whether the record's row is still on screen, asked just before its molfile is handed over.
    void SetWanted(std::function<bool(std::int64_t record)> wanted) { wanted_ = std::move(wanted); }
    // The record's cells where they are known; otherwise none, and the molfile is asked for:
    // Computed follows.
    const Cell* Find(std::int64_t record, const std::string& molfile);
    // Forgets every value and request, for another file; a batch being answered is let finish
    // and its answers dropped.
    void Clear();
    // Whether a request waits or is being answered.
    bool Busy() const { return !queue_.empty() || answering_; }

    // Whether a property's values are numbers: shown right-aligned.
    static bool Numeric(std::string_view property);

signals:
    void Computed(std::int64_t record);

private:
    struct Request {
        std::int64_t record = 0;
        QByteArray key;
        std::string molfile;
    };
    class Worker;

    void Pump();
    void Answered(std::uint64_t generation, const std::vector<Request>& batch,
                  const std::vector<Cell>& cells);

    std::function<QString()> program_;
    std::function<bool(std::int64_t)> wanted_;
    std::deque<Request> queue_;
    // Keys waiting in the queue or being answered.
    std::set<QByteArray> asked_;
    QCache<QByteArray, Cell> cells_{kCachedRecords};
    // Told apart so that the answers of a batch asked before Clear are dropped.
    std::uint64_t generation_ = 0;
    bool answering_ = false;
    std::unique_ptr<Worker> worker_;
};
