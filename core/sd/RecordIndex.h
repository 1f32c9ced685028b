// The record index: where the records of an SD file start, kept by one pass over the file on a
// reader and a thread of its own, the access points into its content, and the file identity both
// hold for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "sd/PassThread.h"
#include "text/InputFile.h"

// A record start the index keeps: the record's number and the file offset of its first byte.
struct RecordLandmark {
    std::int64_t record = 1;
    std::uint64_t offset = 0;
};

// The landmarks are sparse: one at the first record start at least a spacing after the last one
// kept. Memory is then one landmark per spacing however small the records, and any record known
// is one seek and a skip of less than a spacing (plus the record before it) away. Record 1 at
// offset 0 needs no landmark. Safe to read while the pass writes.
//
// A compressed file's access points go with it: the pass keeps them as it reads, and every reader
// that finds records through the index resumes from them and adds its own, so that a seek after
// the pass, or behind it, decodes at most a point's spacing.
class RecordIndex {
public:
    static constexpr std::uint64_t kLandmarkSpacing = std::uint64_t{64} * 1024;

    explicit RecordIndex(FileIdentity identity, std::shared_ptr<AccessPointStore> accessPoints =
                                                    std::make_shared<AccessPointStore>())
        : identity_(identity), accessPoints_(std::move(accessPoints)) {}
    // The index of a version grown from earlier's by appending, its bytes before earlier's end
    // unchanged: its pass goes on from earlier's last complete record.
    RecordIndex(FileIdentity identity, const RecordIndex& earlier);

    // The version of the file the index holds for.
    const FileIdentity& Identity() const { return identity_; }
    // Reads file, open, with the index's access points where it is the version they hold for.
    void ShareAccessPoints(InputFile& file) const {
        file.ShareAccessPoints(accessPoints_, identity_);
    }
    // The last landmark at or before record, or at or before offset.
    RecordLandmark LandmarkFor(std::int64_t record) const;
    RecordLandmark LandmarkAt(std::uint64_t offset) const;
    RecordLandmark LastLandmark() const;
    // How the file's lines end, as the pass found it before its landmarks past record 1 and its
    // last complete record.
    bool LineFeedEnds() const;

    // The records whose start the pass has passed, and the file offset it has read up to.
    std::int64_t RecordsKnown() const { return recordsKnown_.load(std::memory_order_relaxed); }
    std::uint64_t OffsetReached() const { return offsetReached_.load(std::memory_order_relaxed); }
    // The file's records, once the pass has read the whole file and found it unchanged.
    std::optional<std::int64_t> Total() const;
    // The last record whose separator the pass passed; none before any.
    std::optional<RecordLandmark> LastCompleteRecord() const;
    // In a file that grew while open, the number of its last record while that still lacks its
    // separator: a writer is writing it. None otherwise, and before the total is known.
    std::optional<std::int64_t> RecordBeingWritten() const;
    // True once the pass ended: complete, failed or stopped.
    bool Ended() const;
    // What the pass failed on, once it ended on a failure to read or to find memory; none when it
    // was complete or stopped.
    std::exception_ptr Failure() const;
    // True when the pass has read past offset, so that a landmark lies near before it.
    bool Covers(std::uint64_t offset) const;
    // The share of the file the pass has read, in whole percent.
    int PercentRead() const;
    // Blocks until the pass ends; meanwhile, every few milliseconds, calls onProgress with the
    // offset reached and the file's size. onProgress may throw to stop waiting.
    void WaitForEnd(const InputFile::ReadObserver& onProgress) const;
    // The memory the index takes.
    std::size_t MemoryUsed() const;

private:
    friend void IndexRecords(InputFile& file, RecordIndex& index, std::uint64_t spacing,
                             const std::stop_token& stop, const std::function<void()>& onProgress);

    void AddLandmark(RecordLandmark landmark, bool lineFeedEnds);
    void NoteReached(std::int64_t records, std::uint64_t offset);
    void NoteComplete(RecordLandmark record, bool lineFeedEnds);
    void End(std::optional<std::int64_t> total, std::exception_ptr failure = nullptr);

    const FileIdentity identity_;
    const std::shared_ptr<AccessPointStore> accessPoints_;
    std::atomic<std::int64_t> recordsKnown_ = 0;
    std::atomic<std::uint64_t> offsetReached_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::vector<RecordLandmark> landmarks_;
    bool lineFeedEnds_ = false;
    bool passEnded_ = false;
    std::optional<std::int64_t> total_;
    std::optional<RecordLandmark> lastComplete_;
    // Where the pass begins other than at the file's start.
    std::optional<RecordLandmark> resumeAt_;
    bool grown_ = false;
    std::exception_ptr failure_;
};

// The pass: reads file, open at its start, to its end or its end-of-file byte and keeps a
// landmark per spacing bytes. It stops at the next block once stop is requested, throwing
// ECancelled; a failure to read is thrown as by the input file, and kept as the index's Failure.
// Either way the index ends with the landmarks found so far. onProgress, where given, is called at
// every whole percent of the file read and once at the end.
void IndexRecords(InputFile& file, RecordIndex& index, std::uint64_t spacing,
                  const std::stop_token& stop, const std::function<void()>& onProgress);

// The pass on a thread of its own. Start and Stop stop the pass before, never waiting for it: it
// reports nothing after they returned, and ends on its own, on its reader and its index.
class RecordIndexer {
public:
    using Progress = std::function<void()>;

    explicit RecordIndexer(std::uint64_t spacing = RecordIndex::kLandmarkSpacing)
        : spacing_(spacing) {}
    ~RecordIndexer() { Stop(); }
    RecordIndexer(const RecordIndexer&) = delete;
    RecordIndexer& operator=(const RecordIndexer&) = delete;

    // Called on the pass's thread, as IndexRecords calls onProgress; set while no pass runs.
    void SetProgress(Progress onProgress) { progress_ = std::move(onProgress); }
    // Stops the pass before, then opens path on a reader of its own and starts the pass over it,
    // unless the file is not a regular one; on from grownFrom's last complete record where given,
    // the index of an earlier version of path that only grew since. A failure to open is thrown.
    void Start(const std::string& path, std::size_t blockSize,
               const RecordIndex* grownFrom = nullptr);
    // Asks the pass to stop at its next block; the index goes with it.
    void Stop();
    // The index of the last pass started, complete or not; none after Stop.
    std::shared_ptr<const RecordIndex> Index() const { return index_; }
    // How many of the passes started read the file from its start.
    std::int64_t PassesFromStart() const { return passesFromStart_; }

private:
    std::uint64_t spacing_;
    std::int64_t passesFromStart_ = 0;
    Progress progress_;
    std::shared_ptr<RecordIndex> index_;
    std::optional<PassThread> pass_;
};

// How a reader finds records through an index (none: from the file's start), reading as a
// reading from the file's start would.

// Moves file, open, to the landmark's record start; a file at its start stays there.
void PlaceAtLandmark(InputFile& file, const RecordIndex* index, RecordLandmark landmark);
// Moves file, open, to the start of record wanted from the nearest landmark before it; returns
// the number of the record it stands at, less than wanted when the file ends first.
std::int64_t SkipToRecord(InputFile& file, const RecordIndex* index, std::int64_t wanted);
// The same where file stands at the start of record at (0 where that is not known): skips on
// from there where no landmark lies between.
std::int64_t SkipToRecordFrom(InputFile& file, const RecordIndex* index, std::int64_t at,
                              std::int64_t wanted);

struct RecordsBefore {
    // The records that start before the offset.
    std::int64_t count = 0;
    // Whether a record starts right at the offset.
    bool atRecordStart = false;
};
// Counts the records that start before offset, reading file from the nearest landmark before it;
// the file is left where counting stopped.
RecordsBefore CountRecordsBefore(InputFile& file, const RecordIndex* index, std::uint64_t offset);
// Reads file, open, from the last landmark to its end; returns the last record's number and
// start, none for a file without records.
std::optional<RecordLandmark> FindLastRecord(InputFile& file, const RecordIndex* index);
// The same for the last record whose separator the file holds already.
std::optional<RecordLandmark> FindLastCompleteRecord(InputFile& file, const RecordIndex* index);
