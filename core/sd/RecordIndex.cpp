// The record index, the pass that builds it, its thread, and finding records through it.
#include "sd/RecordIndex.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "Errors.h"
#include "sd/SdGrammar.h"
#include "text/TextRules.h"

namespace {

// How often a waiter hears of the pass's progress, so that a progress dialog stays responsive.
constexpr std::chrono::milliseconds kProgressInterval{50};

// The last landmark whose member is at or before value; record 1 at the file's start when none is.
template <typename Member, typename Value>
RecordLandmark LastUpTo(const std::vector<RecordLandmark>& landmarks, Member member, Value value) {
    // The list must ascend in the searched member. upper_bound gives the first landmark past
    // value, so the one before it is the answer: with landmarks at records 50 and 90, value 90
    // gives 90, 89 gives 50 and 10 gives the default.
    const auto after = std::ranges::upper_bound(landmarks, value, {}, member);
    return after == landmarks.begin() ? RecordLandmark{} : *std::prev(after);
}

// A stop asked for is no failure.
std::exception_ptr FailureUnlessStopped(const std::exception_ptr& caught) {
    // An exception_ptr tells nothing of its type until it is rethrown, so the sorting is done by
    // catching it again.
    try {
        std::rethrow_exception(caught);
    } catch (const ECancelled&) {
        return nullptr;
    } catch (...) {
        return caught;
    }
}

} // namespace

// Returned as a copy, since the pass may add to the list, and so move it in memory, as soon as the
// lock is released.
RecordLandmark RecordIndex::LandmarkFor(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    return LastUpTo(landmarks_, &RecordLandmark::record, record);
}

RecordLandmark RecordIndex::LandmarkAt(std::uint64_t offset) const {
    const std::lock_guard lock(mutex_);
    return LastUpTo(landmarks_, &RecordLandmark::offset, offset);
}

RecordLandmark RecordIndex::LastLandmark() const {
    const std::lock_guard lock(mutex_);
    return landmarks_.empty() ? RecordLandmark{} : landmarks_.back();
}

bool RecordIndex::LineFeedEnds() const {
    const std::lock_guard lock(mutex_);
    return lineFeedEnds_;
}

// Takes over what an earlier index learnt of the file's start, so that the pass over the grown
// file begins at the last complete record instead of record 1. Without such a record resumeAt_
// stays empty and the pass reads from the start. Total and end are not taken over; this index's
// own pass sets them.
RecordIndex::RecordIndex(FileIdentity identity, const RecordIndex& earlier)
    : identity_(identity), accessPoints_(std::make_shared<AccessPointStore>()) {
    const std::lock_guard lock(earlier.mutex_);
    landmarks_ = earlier.landmarks_;
    lineFeedEnds_ = earlier.lineFeedEnds_;
    resumeAt_ = earlier.lastComplete_;
    grown_ = true;
    if (resumeAt_) {
        // Resuming at record 41 means 40 records are known; the pass counts 41 again when it reads
        // it.
        NoteReached(resumeAt_->record - 1, resumeAt_->offset);
    }
}

std::optional<RecordLandmark> RecordIndex::LastCompleteRecord() const {
    const std::lock_guard lock(mutex_);
    return lastComplete_;
}

std::optional<std::int64_t> RecordIndex::RecordBeingWritten() const {
    const std::lock_guard lock(mutex_);
    // A total of 12 with record 11 the last complete one means that 12 has no separator yet; with
    // 12 complete, nothing is being written. Zero stands in where no record is complete, so a lone
    // unended record 1 counts, and an empty file gives none.
    const bool lastUnended = total_ && *total_ > (lastComplete_ ? lastComplete_->record : 0);
    return grown_ && lastUnended ? total_ : std::nullopt;
}

std::optional<std::int64_t> RecordIndex::Total() const {
    const std::lock_guard lock(mutex_);
    return total_;
}

bool RecordIndex::Ended() const {
    const std::lock_guard lock(mutex_);
    return passEnded_;
}

std::exception_ptr RecordIndex::Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

bool RecordIndex::Covers(std::uint64_t offset) const {
    return OffsetReached() > offset || Total().has_value();
}

int RecordIndex::PercentRead() const {
    return WholePercent(OffsetReached(), identity_.size);
}

void RecordIndex::WaitForEnd(const InputFile::ReadObserver& onProgress) const {
    std::unique_lock lock(mutex_);
    // A false result means that the interval ran out before the pass ended. The lock is released
    // around the callback, so that the pass can go on adding landmarks and the callback may itself
    // ask this index, whose getters take the same mutex.
    while (!ended_.wait_for(lock, kProgressInterval, [this] { return passEnded_; })) {
        if (onProgress) {
            lock.unlock();
            onProgress(OffsetReached(), identity_.size);
            lock.lock();
        }
    }
}

std::size_t RecordIndex::MemoryUsed() const {
    const std::lock_guard lock(mutex_);
    return sizeof(*this) + landmarks_.capacity() * sizeof(RecordLandmark);
}

// Landmarks must come in ascending order of record and offset, as the lookups search the list by
// halves.
void RecordIndex::AddLandmark(RecordLandmark landmark, bool lineFeedEnds) {
    const std::lock_guard lock(mutex_);
    landmarks_.push_back(landmark);
    // Decided by the line end before the record; the same for every later landmark.
    lineFeedEnds_ = lineFeedEnds;
}

// The line ends were decided by the separator line at the latest.
void RecordIndex::NoteComplete(RecordLandmark record, bool lineFeedEnds) {
    const std::lock_guard lock(mutex_);
    lastComplete_ = record;
    lineFeedEnds_ = lineFeedEnds;
}

// Two separate relaxed stores, without the mutex: a reader may see the new count with the old
// offset, so the two must not be taken as a pair.
void RecordIndex::NoteReached(std::int64_t records, std::uint64_t offset) {
    recordsKnown_.store(records, std::memory_order_relaxed);
    offsetReached_.store(offset, std::memory_order_relaxed);
}

// The outcome is set under one lock, so whoever sees the pass ended also finds its total and
// failure. A stopped pass leaves both empty.
void RecordIndex::End(std::optional<std::int64_t> total, std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        passEnded_ = true;
        total_ = total;
        failure_ = std::move(failure);
    }
    ended_.notify_all();
}

// The record-skipping scan that "Go!" makes, keeping the starts it passes. A record start is
// taken once the first byte of the record is held, so an LF owed to the line end before it is
// never part of it; a grown file's pass begins at such a start, where no LF is owed.
void IndexRecords(InputFile& file, RecordIndex& index, std::uint64_t spacing,
                  const std::stop_token& stop, const std::function<void()>& onProgress) {
    const RecordLandmark from = index.resumeAt_.value_or(RecordLandmark{});
    std::int64_t records = from.record - 1;
    std::optional<RecordLandmark> lastComplete;
    // Must run before End: a waiter woken by End may at once compare the total with the last
    // complete record, or build a grown index from it.
    const auto noteComplete = [&] {
        if (lastComplete) {
            index.NoteComplete(*lastComplete, file.LineFeedEnds());
        }
    };
    int percent = -1;
    const auto report = [&] {
        if (onProgress) {
            onProgress();
        }
    };
    // Throwing from the observer is what gets a stop request out of a long skip. It refers to
    // locals of this function, so it is taken off the file on both ways out.
    file.SetReadObserver([&](std::uint64_t offset, std::uint64_t /*size*/) {
        if (stop.stop_requested()) {
            throw ECancelled();
        }
        index.NoteReached(records, offset);
        if (const int now = index.PercentRead(); now != percent) {
            percent = now;
            report();
        }
    });
    try {
        // Placing is inside the try, so that a failed seek also reaches End; otherwise WaitForEnd
        // would never return.
        if (index.resumeAt_) {
            PlaceAtLandmark(file, &index, from);
        }
        // Counted from the last landmark, not from the resume point, so records read again get no
        // second landmark. With a spacing of 1000 and the last landmark at 5000, the next goes to
        // the first start at or past 6000; if that is 6120, the one after waits for 7120.
        std::uint64_t nextLandmark = index.LastLandmark().offset + spacing;
        while (!file.AtEnd()) {
            ++records;
            const std::uint64_t start = file.MarkReadPosition().offset;
            if (start >= nextLandmark && records > 1) {
                index.AddLandmark({records, start}, file.LineFeedEnds());
                nextLandmark = start + spacing;
            }
            // A last record without a separator stays in the count but is not noted as complete:
            // three separated records and some further text give a count of 4 and 3 as the last
            // complete.
            if (!file.SkipPastLineContaining(RecordSeparator)) {
                break;
            }
            lastComplete = RecordLandmark{records, start};
        }
    } catch (...) {
        file.SetReadObserver(nullptr);
        noteComplete();
        index.End(std::nullopt, FailureUnlessStopped(std::current_exception()));
        report();
        throw;
    }
    file.SetReadObserver(nullptr);
    noteComplete();
    index.NoteReached(records, index.Identity().size);
    // A file written to while it was read holds for no index.
    const bool unchanged = file.Identity() == index.Identity();
    // A changed file ends with neither total nor failure, as a stopped pass does, so a missing
    // failure alone does not mean a whole index.
    index.End(unchanged ? std::optional(records) : std::nullopt);
    report();
}

void RecordIndexer::Start(const std::string& path, std::size_t blockSize,
                          const RecordIndex* grownFrom) {
    // Comes first, so that a file without an identity leaves no index of the previous file behind.
    Stop();
    auto file = std::make_unique<InputFile>(blockSize);
    file->Assign(path);
    file->Reset();
    const std::optional<FileIdentity> identity = file->Identity();
    if (!identity) {
        return;
    }
    index_ = grownFrom != nullptr ? std::make_shared<RecordIndex>(*identity, *grownFrom)
                                  : std::make_shared<RecordIndex>(*identity);
    if (grownFrom == nullptr || !grownFrom->LastCompleteRecord()) {
        ++passesFromStart_;
    }
    index_->ShareAccessPoints(*file);
    // The pass owns its reader and shares the index, so others may drop their share while it runs.
    // The earlier index is not captured: what is needed of it was copied above.
    pass_.emplace([file = std::shared_ptr<InputFile>(std::move(file)), index = index_,
                   spacing = spacing_,
                   progress = progress_](const std::stop_token& stop, PassVoice& voice) {
        std::function<void()> told;
        if (progress) {
            told = [&voice, &progress] { voice.Tell(progress); };
        }
        try {
            IndexRecords(*file, *index, spacing, stop, told);
        } catch (...) {
            // The index holds the failure for whoever reads it, and what the pass had found.
        }
    });
}

// Drops this object's share of the index only; whoever else holds one keeps it.
void RecordIndexer::Stop() {
    pass_.reset();
    index_.reset();
}

// Record 1 needs no landmark: the file's start is one, where its first line end decides anew.
void PlaceAtLandmark(InputFile& file, const RecordIndex* index, RecordLandmark landmark) {
    if (index != nullptr) {
        index->ShareAccessPoints(file);
    }
    // Starting mid-file passes over the line end that would decide the style, so the index
    // supplies it.
    if (index != nullptr && landmark.record > 1) {
        file.PlaceAt(landmark.offset, index->LineFeedEnds());
        return;
    }
    const InputFile::Mark position = file.MarkReadPosition();
    if (position.offset != 0 || position.lineFeedOwed) {
        file.ReturnTo({0, false});
    }
}

// Returns the record reached, which is lower than wanted where the file runs out early. Reaching
// wanted does not prove that it exists: after 120 separated records, asking for 121 returns 121
// with the file at its end.
std::int64_t SkipToRecord(InputFile& file, const RecordIndex* index, std::int64_t wanted) {
    const RecordLandmark landmark =
        index != nullptr ? index->LandmarkFor(wanted) : RecordLandmark{};
    PlaceAtLandmark(file, index, landmark);
    std::int64_t current = landmark.record;
    while (!file.AtEnd() && wanted > current) {
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
        ++current;
    }
    return current;
}

std::int64_t SkipToRecordFrom(InputFile& file, const RecordIndex* index, std::int64_t at,
                              std::int64_t wanted) {
    // Reading on needs the file to stand at the start of record at; 0 rules that out. Going back,
    // or a landmark further on than at, makes a fresh placement better: from 40 to 95, a landmark
    // at 60 is used, one at 30 is not.
    if (at == 0 || at > wanted || (index != nullptr && index->LandmarkFor(wanted).record > at)) {
        return SkipToRecord(file, index, wanted);
    }
    for (; at < wanted && !file.AtEnd(); ++at) {
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
    }
    return at;
}

// Counts the records that start before offset. With starts at 0, 400 and 900, offset 900 gives 2
// and a record start; offset 500 also gives 2 but no start, as it lies inside the second record.
RecordsBefore CountRecordsBefore(InputFile& file, const RecordIndex* index, std::uint64_t offset) {
    const RecordLandmark landmark = index != nullptr ? index->LandmarkAt(offset) : RecordLandmark{};
    PlaceAtLandmark(file, index, landmark);
    RecordsBefore before{landmark.record - 1, false};
    while (!file.AtEnd()) {
        const std::uint64_t start = file.MarkReadPosition().offset;
        if (start >= offset) {
            before.atRecordStart = start == offset;
            break;
        }
        ++before.count;
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
    }
    return before;
}

std::optional<RecordLandmark> FindLastRecord(InputFile& file, const RecordIndex* index) {
    const RecordLandmark from = index != nullptr ? index->LastLandmark() : RecordLandmark{};
    PlaceAtLandmark(file, index, from);
    std::optional<RecordLandmark> last;
    for (std::int64_t record = from.record; !file.AtEnd(); ++record) {
        // Noted before the skip, so a last record without its separator counts too. An empty file
        // gives nothing.
        last = RecordLandmark{record, file.MarkReadPosition().offset};
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
    }
    return last;
}

// The last landmark may stand at a record still without its separator: the one before it is read
// too.
std::optional<RecordLandmark> FindLastCompleteRecord(InputFile& file, const RecordIndex* index) {
    RecordLandmark from = index != nullptr ? index->LastLandmark() : RecordLandmark{};
    if (index != nullptr && from.record > 1) {
        // With landmarks at records 500 and 900 this steps back to 500; with a single landmark, to
        // record 1.
        from = index->LandmarkFor(from.record - 1);
    }
    PlaceAtLandmark(file, index, from);
    std::optional<RecordLandmark> last;
    for (std::int64_t record = from.record; !file.AtEnd(); ++record) {
        const RecordLandmark start{record, file.MarkReadPosition().offset};
        if (!file.SkipPastLineContaining(RecordSeparator)) {
            break;
        }
        // Noted only after the separator was found, unlike in FindLastRecord, so an unended last
        // record leaves the one before it as the result.
        last = start;
    }
    return last;
}
