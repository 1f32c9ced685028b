// The record number pass: the records before the offset counted from the landmark before it.
#include "sd/RecordNumberPass.h"

#include <utility>

// Works out the number of the record that starts at a given offset, on the pass's own thread. The
// constructor hands a Counter to the base class, whose thread calls Read; the number stays inside
// the Counter, and RecordNumberPass::Number fetches it only once the state is Done, which is why
// the Counter needs no lock.
class RecordNumberPass::Counter final : public RecordPass::Work {
public:
    Counter(std::shared_ptr<const RecordIndex> index, std::uint64_t start)
        : index_(std::move(index)), start_(start) {}
    void Read(InputFile& file, const std::stop_token& /*stop*/) override {
        // Landmarks of another version would point at wrong places, so the number stays empty; the
        // pass still ends as Done.
        if (file.Identity() != index_->Identity()) {
            return;
        }
        const RecordsBefore before = CountRecordsBefore(file, index_.get(), start_);
        if (before.atRecordStart) {
            // With 4 records starting before the offset, the one that starts at it is number 5.
            number_ = before.count + 1;
        }
    }
    void Finish(const std::stop_token& /*stop*/) override {}
    std::optional<std::int64_t> Number() const { return number_; }

private:
    const std::shared_ptr<const RecordIndex> index_;
    const std::uint64_t start_;
    std::optional<std::int64_t> number_;
};

RecordNumberPass::RecordNumberPass(const std::string& path,
                                   std::shared_ptr<const RecordIndex> index, std::uint64_t start,
                                   std::size_t blockSize, Notices notices)
    : RecordPass(path, blockSize, std::make_unique<Counter>(std::move(index), start),
                 std::move(notices)),
      start_(start) {}

std::optional<std::int64_t> RecordNumberPass::Number() const {
    if (Now() != State::Done) {
        return std::nullopt;
    }
    // The cast holds because the constructor passes a Counter as the work.
    return static_cast<const Counter&>(Result()).Number();
}
