// A query's match set over a whole file, by one pass on a reader and a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sd/MatchSet.h"
#include "sd/QueryEval.h"
#include "sd/RecordIndex.h"
#include "sd/RecordPass.h"
#include "sd/StructureAsker.h"
#include "sd/StructureOracle.h"
#include "text/InputFile.h"

class StructureAsker;

// Reads every record once (refining, every record of an earlier set), whatever the number of
// terms, and adds what it found to the match set block by block, so that the first matches are
// there while the pass goes on. Started at construction;
// stopped at its next block and joined by Stop or the destructor. A query that asks of the
// molecules has them answered by the oracle, which first checks its patterns: one it refuses
// fails the pass before a record is read.
class QueryPass {
public:
    using StructureCounts = ::StructureCounts;

    // index may be null; where it holds for the file, a compressed file is read with its access
    // points. notices are called on the pass's thread, as a RecordPass calls them.
    QueryPass(const std::string& path, RecordQuery query,
              std::shared_ptr<const RecordIndex> index = nullptr,
              std::size_t blockSize = InputFile::kDefaultBlockSize,
              std::shared_ptr<StructureOracle> oracle = nullptr, RecordPass::Notices notices = {});
    // Refines within, the match set of an earlier query, whole: reads only its records, through
    // the index, and keeps those that match query too.
    QueryPass(const std::string& path, RecordQuery query, std::shared_ptr<const RecordIndex> index,
              const MatchSet& within, std::size_t blockSize = InputFile::kDefaultBlockSize,
              std::shared_ptr<StructureOracle> oracle = nullptr, RecordPass::Notices notices = {});
    ~QueryPass() { Stop(); }
    QueryPass(const QueryPass&) = delete;
    QueryPass& operator=(const QueryPass&) = delete;

    void Stop();
    // Waits at most timeout for the pass to end; true once it has.
    bool WaitForEnd(std::chrono::milliseconds timeout) const;
    bool Ended() const;
    // The pass ended on a failure to read, or was stopped: "Cancelled"; Failure is its message,
    // empty while none came.
    bool Failed() const { return failed_.load(); }
    std::string Failure() const;
    // The share of the file read, in whole percent.
    int PercentRead() const { return percent_.load(); }
    const MatchSet& Matches() const { return matches_; }
    const StructureCounts& Structures() const { return structureCounts_; }

    // Whether refining within reads less than a whole pass: each run of consecutive records
    // costs a seek through the index and a skip of up to a landmark spacing, then its records. A
    // compressed file's seek decodes up to an access point's spacing, so there a whole pass is
    // always chosen; so it is where the index is not complete.
    static bool RefineIsQuicker(const MatchSet& within, const RecordIndex& index, bool compressed);

private:
    void Run(const std::string& path, std::size_t blockSize, const std::stop_token& stop);
    void ScanWithin(InputFile& file, StructureAsker* asker, const std::stop_token& stop);
    void End(std::string failure);
    // Tells of each new whole percent.
    void SetPercent(int percent);

    const RecordQuery query_;
    const std::shared_ptr<const RecordIndex> index_;
    const std::shared_ptr<StructureOracle> oracle_;
    // The records a refining pass reads, ascending.
    const std::vector<std::uint32_t> within_;
    const bool refining_ = false;
    const RecordPass::Notices notices_;
    MatchSet matches_;
    StructureCounts structureCounts_;
    std::atomic<bool> failed_ = false;
    std::atomic<int> percent_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable endedChanged_;
    bool ended_ = false;
    std::string failure_;
    // Last, so that the thread starts once every member it reads is built.
    std::jthread thread_;
};
