// What the structure queries learnt of a file's molecules: the pattern fingerprint of each
// molecule the chemistry read, by record number, kept while the file's identity holds, so that
// a later query's patterns are screened without reading the molecules again.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/FileHandle.h"

class FingerprintStore {
public:
    // Forgets what was learnt of another identity, or of a file that has none (a pipe), before
    // a pass over the file as it is now.
    void Hold(const std::optional<FileIdentity>& identity);
    // A fingerprint of kFingerprintBytes; one of another size is not kept, nor anything for a file
    // without an identity.
    void Keep(std::int64_t record, std::string_view fingerprint);
    bool Holds(std::int64_t record) const;
    // Whether the record's fingerprint covers every bit of pattern's, as a molecule that holds
    // the pattern's must; none where no fingerprint of the record is kept, or pattern has none.
    std::optional<bool> Covers(std::int64_t record, std::string_view pattern) const;
    // Records held, and the bytes held for them all.
    std::int64_t Count() const;
    std::size_t MemoryUsed() const;

private:
    // Blocks of room for this many fingerprints, each taken whole, so that no more than one
    // block's room is ever unused.
    static constexpr std::size_t kBlockFingerprints = 4096;

    // The record's fingerprint; null where none is kept. Called with mutex_ held.
    const char* Find(std::int64_t record) const;

    mutable std::mutex mutex_;
    std::optional<FileIdentity> identity_;
    // The slot of each record from record 1, 0 for none: fingerprint slot - 1 in the blocks.
    std::vector<std::uint32_t> slots_;
    std::vector<std::string> blocks_;
    std::size_t count_ = 0;
};
