// The property cells: the window's thread keeps the queue and the cache and hands one batch at a
// time to a worker thread, which has the structure helpers answer it and posts the cells back.
#include "PropertyCells.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperRunner.h"
#include "sd/Query.h"

namespace {

// The molecule's hash is part of the key, so a record whose molfile changed misses the cache and
// is asked anew. Record 12 with hash 345 gives "12:345"; without the colon, record 1 with hash
// 2345 would give the same key.
QByteArray KeyOf(std::int64_t record, const std::string& molfile) {
    return QByteArray::number(static_cast<qlonglong>(record)) + ':' +
           QByteArray::number(static_cast<qulonglong>(std::hash<std::string>{}(molfile)));
}

StructureQuestion EveryProperty() {
    StructureQuestion question;
    for (const std::string_view name : PropertyNames()) {
        question.properties.emplace_back(name);
    }
    return question;
}

// An answered molecule fills only the values, any other outcome only the reason.
PropertyCells::Cell CellOf(const StructureAnswer& answer) {
    PropertyCells::Cell cell;
    switch (answer.outcome) {
    case StructureAnswer::Outcome::Answered:
        cell.values = answer.values;
        break;
    case StructureAnswer::Outcome::Unreadable:
        cell.reason = DecodeForScreen(AsSentence("The molecule cannot be read: " + answer.reason));
        break;
    case StructureAnswer::Outcome::TimedOut:
        cell.reason = QStringLiteral("The properties took longer than %1 seconds and were stopped.")
                          .arg(HelperRunner::kRecordTimeLimit.count() / 1000);
        break;
    case StructureAnswer::Outcome::Failed:
        cell.reason = QStringLiteral("The structure helper ended on this molecule.");
        break;
    }
    return cell;
}

} // namespace

// The helpers live on the worker's thread alone: started with the first batch, and again after
// a batch they failed or for another program.
class PropertyCells::Worker {
public:
    using Done = std::function<void(std::vector<Cell>)>;

    Worker() : thread_([this](const std::stop_token& stop) { Run(stop); }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // The stop wakes an idle Run and reaches a running batch through the same token. Once joined,
    // the thread can make no further call to Done.
    ~Worker() {
        thread_.request_stop();
        thread_.join();
    }

    void Ask(std::string program, std::vector<std::string> molfiles, Done done) {
        {
            const std::lock_guard lock(mutex_);
            // A task not yet taken would be overwritten here; Pump prevents that by sending no
            // batch until the one before has come back.
            task_ = Task{std::move(program), std::move(molfiles), std::move(done)};
        }
        changed_.notify_all();
    }

private:
    struct Task {
        std::string program;
        std::vector<std::string> molfiles;
        Done done;
    };

    void Run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        // A stop ends the wait with the predicate's value, so a task already set is still taken;
        // Answer gets the token too.
        while (changed_.wait(lock, stop, [this] { return task_.has_value(); })) {
            Task task = std::move(*task_);
            task_.reset();
            // The task is a local by now, so Ask need not wait for the lock while the helpers
            // work.
            lock.unlock();
            std::optional<std::vector<Cell>> cells = Answer(task, stop);
            if (cells) {
                task.done(std::move(*cells));
            }
            lock.lock();
        }
    }

    // None once stopped.
    std::optional<std::vector<Cell>> Answer(const Task& task, const std::stop_token& stop) {
        try {
            // If the start or the check throws, program_ already names the new program; the
            // handler below therefore drops the runner, and the empty runner_ makes the next batch
            // start one.
            if (!runner_ || program_ != task.program) {
                runner_.reset();
                program_ = task.program;
                runner_ = std::make_unique<HelperRunner>(program_);
                runner_->Check(EveryProperty());
            }
            std::vector<StructureRequest> requests;
            for (const std::string& molfile : task.molfiles) {
                requests.push_back({molfile, false});
            }
            std::vector<Cell> cells;
            for (const StructureAnswer& answer : runner_->Answer(requests, stop)) {
                cells.push_back(CellOf(answer));
            }
            // Answered matches cells to requests by index, so these must keep the order of the
            // molfiles.
            return cells;
        } catch (const ECancelled&) {
            return std::nullopt;
        } catch (...) {
            runner_.reset();
            Cell failed;
            failed.reason = DecodeForScreen(MessageOf(std::current_exception()));
            // Each record of the batch gets the same reason: three molfiles give three equal
            // cells, which are cached like answers.
            return std::vector<Cell>(task.molfiles.size(), failed);
        }
    }

    std::unique_ptr<HelperRunner> runner_;
    std::string program_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Task> task_;
    // Last, so that the thread starts once every member it reads is built.
    std::jthread thread_;
};

PropertyCells::PropertyCells(std::function<QString()> program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {}

// The worker is joined while the object its Done calls is still whole; calls already queued to it
// are discarded by QObject.
PropertyCells::~PropertyCells() {
    worker_.reset();
}

// Any name other than these two counts as numeric, an unknown one included.
bool PropertyCells::Numeric(std::string_view property) {
    return property != "formula" && property != "smiles";
}

// Never waits: null means the cell is on its way, and Computed tells when to look again. The cell
// belongs to the cache, which may delete it on a later insert or Clear, so the pointer must not be
// kept.
const PropertyCells::Cell* PropertyCells::Find(std::int64_t record, const std::string& molfile) {
    QByteArray key = KeyOf(record, molfile);
    if (const Cell* cell = cells_.object(key)) {
        return cell;
    }
    // A key stays in asked_ from queueing until its answer or its dropping, so repeated looks
    // queue a record once.
    if (asked_.insert(key).second) {
        queue_.push_back({record, std::move(key), molfile});
        Pump();
    }
    return nullptr;
}

void PropertyCells::Clear() {
    // A batch already handed over cannot be recalled. Sent at generation 4, it comes back when the
    // count is 5, and Answered discards its cells.
    ++generation_;
    queue_.clear();
    asked_.clear();
    cells_.clear();
}

// Hands the wanted requests over while no batch is being answered; a request whose row left the
// screen is dropped unsent, and asked again if the row comes back.
void PropertyCells::Pump() {
    if (answering_) {
        return;
    }
    std::vector<Request> batch;
    while (batch.size() < kBatchRecords && !queue_.empty()) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        if (wanted_ && !wanted_(request.record)) {
            // Without this, Find would take the key as still pending and never queue it again.
            asked_.erase(request.key);
            continue;
        }
        batch.push_back(std::move(request));
    }
    // With every request dropped, answering_ stays false, so the next Find can pump again.
    if (batch.empty()) {
        return;
    }
    std::vector<std::string> molfiles;
    molfiles.reserve(batch.size());
    for (const Request& request : batch) {
        molfiles.push_back(request.molfile);
    }
    if (!worker_) {
        worker_ = std::make_unique<Worker>();
    }
    answering_ = true;
    // The program is asked for with each batch, on this thread, so a new choice takes effect from
    // the next batch on.
    worker_->Ask(program_().toStdString(), std::move(molfiles),
                 [this, generation = generation_, batch](std::vector<Cell> cells) {
                     // Done runs on the worker's thread; the queued call moves the cells to this
                     // object's thread, which is why queue and cache need no lock.
                     QMetaObject::invokeMethod(
                         this,
                         [this, generation, batch, answered = std::move(cells)] {
                             Answered(generation, batch, answered);
                         },
                         Qt::QueuedConnection);
                 });
}

void PropertyCells::Answered(std::uint64_t generation, const std::vector<Request>& batch,
                             const std::vector<Cell>& cells) {
    // Cleared for an outdated batch too, or requests queued since Clear would never be sent.
    answering_ = false;
    if (generation == generation_) {
        for (std::size_t i = 0; i < batch.size() && i < cells.size(); ++i) {
            asked_.erase(batch[i].key);
            // Stored before the signal, so a slot that calls Find at once gets the cell.
            cells_.insert(batch[i].key, new Cell(cells[i]));
            emit Computed(batch[i].record);
        }
    }
    Pump();
}
