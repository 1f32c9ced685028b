// A query's match set over a whole file, by one pass on a reader and a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sd/FingerprintStore.h"
#include "sd/MatchSet.h"
#include "sd/QueryEval.h"
#include "sd/RecordIndex.h"
#include "sd/RecordPass.h"
#include "sd/ScreenStore.h"
#include "sd/StructureAsker.h"
#include "sd/StructureOracle.h"
#include "text/InputFile.h"

// Reads every record once (refining, every record of an earlier set), whatever the number of
// terms, and adds what it found to the match set block by block, so that the first matches are
// there while the pass goes on. A query that asks of the molecules has them answered by the
// oracle, which first checks its patterns: one it refuses fails the pass before a record is read.
class QueryPass final : public RecordPass {
public:
    using StructureCounts = ::StructureCounts;

    // index may be null; where it holds for the file, a compressed file is read with its access
    // points. learnt may be null; where not, it keeps the fingerprints of the molecules the
    // oracle reads for the query's patterns, and screens by those it already keeps. kept may be
    // null; where not, a pass with patterns keeps each record's atom summary in it, and once it
    // holds the whole file, a later pass screens by those and reads only the records that may
    // match, through the index, where that is quicker.
    QueryPass(const std::string& path, RecordQuery query,
              std::shared_ptr<const RecordIndex> index = nullptr,
              std::size_t blockSize = InputFile::kDefaultBlockSize,
              std::shared_ptr<StructureOracle> oracle = nullptr, Notices notices = {},
              std::shared_ptr<FingerprintStore> learnt = nullptr,
              std::shared_ptr<ScreenStore> kept = nullptr);
    // Refines within, the match set of an earlier query, whole: reads only its records, through
    // the index, and keeps those that match query too.
    QueryPass(const std::string& path, RecordQuery query, std::shared_ptr<const RecordIndex> index,
              const MatchSet& within, std::size_t blockSize = InputFile::kDefaultBlockSize,
              std::shared_ptr<StructureOracle> oracle = nullptr, Notices notices = {},
              std::shared_ptr<FingerprintStore> learnt = nullptr);

    // Safe to read while the pass runs.
    const MatchSet& Matches() const;
    const StructureCounts& Structures() const;

    // Whether refining within reads less than a whole pass: each run of consecutive records
    // costs a seek through the index and a skip of up to a landmark spacing, then its records. A
    // compressed file's seek decodes up to an access point's spacing, so there a whole pass is
    // always chosen; so it is where the index is not complete.
    static bool RefineIsQuicker(const MatchSet& within, const RecordIndex& index, bool compressed);

private:
    class Matcher;
    const Matcher& Matching() const;
};
