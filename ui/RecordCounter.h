// The background count of an SD file's records, on a reader and a thread of its own.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct RecordCountLink;

// No command waits for the count; a count that is cancelled, superseded or outlived by its
// counter reports nothing.
class RecordCounter : public QObject {
    Q_OBJECT
public:
    explicit RecordCounter(QObject* parent = nullptr);
    ~RecordCounter() override;

    // Cancels the count before and starts counting the file at path.
    void Start(const std::string& path);
    // Cancels the count in progress and forgets the total.
    void Cancel();
    // The current file's records, once counted.
    std::optional<std::int64_t> Total() const { return total_; }

signals:
    // The total of the count last started is known.
    void Counted();

private:
    void Ended(std::uint64_t generation, std::int64_t records);

    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<RecordCountLink> link_;
    std::uint64_t generation_ = 0;
    std::optional<std::int64_t> total_;
};
