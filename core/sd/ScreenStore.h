// What the text screen learnt of a file's molecules: each record's atom summary, kept while the
// file's identity holds, so that a later structure query screens every record without reading
// the file and reads only the records that may match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "io/FileHandle.h"
#include "sd/AtomScreen.h"

class ScreenStore {
public:
    // Forgets what was learnt of another identity, or of a file that has none (a pipe), before
    // a pass over the file as it is now.
    void Hold(const std::optional<FileIdentity>& identity);
    // Kept in record order only, from record 1: a whole pass learns every record, and a record
    // kept already is the same record while the identity holds.
    void Keep(std::int64_t record, const AtomSummary& summary);
    // After a whole pass read all records of the file: from now on the store holds every record.
    void Complete(std::int64_t records);
    // Whether every record of the file with identity is kept.
    bool Completes(const std::optional<FileIdentity>& identity) const;
    // The records, ascending, whose summary keeps says may still match.
    template <typename Keeps> std::vector<std::uint32_t> Candidates(const Keeps& keeps) const {
        const std::lock_guard lock(mutex_);
        std::vector<std::uint32_t> candidates;
        for (std::size_t index = 0; index < summaries_.size(); ++index) {
            if (keeps(summaries_[index])) {
                candidates.push_back(std::uint32_t(index + 1));
            }
        }
        return candidates;
    }
    std::int64_t Count() const;
    std::size_t MemoryUsed() const;

private:
    mutable std::mutex mutex_;
    std::optional<FileIdentity> identity_;
    std::vector<AtomSummary> summaries_;
    bool complete_ = false;
};
