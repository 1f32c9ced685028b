// The background record count: its thread, its cancel flag and its way back to the window.
#include "RecordCounter.h"

#include <mutex>
#include <thread>

#include "RecordCount.h"

// The way from a count's thread to its counter: the counter cuts it when it goes, so a count
// that ends later reports to no one.
struct RecordCountLink {
    std::mutex mutex;
    RecordCounter* counter = nullptr;
};

RecordCounter::RecordCounter(QObject* parent) : QObject(parent) {}

RecordCounter::~RecordCounter() {
    Cancel();
}

void RecordCounter::Start(const std::string& path) {
    Cancel();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto link = std::make_shared<RecordCountLink>();
    link->counter = this;
    cancel_ = cancel;
    link_ = link;
    const std::uint64_t generation = ++generation_;
    std::thread([path, cancel, link, generation] {
        std::optional<std::int64_t> records;
        try {
            records = CountRecords(path, *cancel);
        } catch (...) {
            // A file that cannot be counted shows no total.
        }
        const std::lock_guard lock(link->mutex);
        if (records && link->counter != nullptr) {
            RecordCounter* counter = link->counter;
            QMetaObject::invokeMethod(
                counter,
                [counter, generation, total = *records] { counter->Ended(generation, total); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void RecordCounter::Cancel() {
    total_.reset();
    if (cancel_) {
        cancel_->store(true);
        const std::lock_guard lock(link_->mutex);
        link_->counter = nullptr;
    }
    cancel_.reset();
    link_.reset();
}

void RecordCounter::Ended(std::uint64_t generation, std::int64_t records) {
    if (generation != generation_ || !cancel_) {
        return;
    }
    total_ = records;
    emit Counted();
}
