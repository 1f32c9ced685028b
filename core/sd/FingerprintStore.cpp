// The molecules' fingerprints learnt by the structure queries, in blocks of many each.
#include "sd/FingerprintStore.h"

#include "sd/StructureOracle.h"

void FingerprintStore::Hold(const std::optional<FileIdentity>& identity) {
    const std::lock_guard lock(mutex_);
    // Two absent identities do not count as the same file, so without an identity the store is
    // emptied each time.
    if (identity && identity == identity_) {
        return;
    }
    identity_ = identity;
    slots_ = {};
    blocks_ = {};
    count_ = 0;
}

void FingerprintStore::Keep(std::int64_t record, std::string_view fingerprint) {
    const std::lock_guard lock(mutex_);
    // The first fingerprint kept for a record stays; a later one is ignored. Find takes no lock
    // itself, so it can be called here.
    if (!identity_ || record < 1 || fingerprint.size() != kFingerprintBytes ||
        Find(record) != nullptr) {
        return;
    }
    const auto index = std::size_t(record - 1);
    // Records may come in any order; those skipped over get slot 0, none kept.
    if (index >= slots_.size()) {
        slots_.resize(index + 1);
    }
    // True for the 1st fingerprint, the 4097th and so on: the last block is full, or there is none
    // yet.
    if (count_ % kBlockFingerprints == 0) {
        blocks_.emplace_back().reserve(kBlockFingerprints * kFingerprintBytes);
    }
    blocks_.back().append(fingerprint);
    // The count after this one is the slot, so 0 stays free for none: if record 10 is kept first,
    // slots_[9] becomes 1.
    slots_[index] = std::uint32_t(++count_);
}

const char* FingerprintStore::Find(std::int64_t record) const {
    if (record < 1 || std::size_t(record - 1) >= slots_.size() ||
        slots_[std::size_t(record - 1)] == 0) {
        return nullptr;
    }
    // Slot 4097 becomes 4096 here, which is block 1 at offset 0.
    const std::size_t slot = slots_[std::size_t(record - 1)] - 1;
    return blocks_[slot / kBlockFingerprints].data() +
           (slot % kBlockFingerprints) * kFingerprintBytes;
}

bool FingerprintStore::Holds(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    return Find(record) != nullptr;
}

// False rules the record out; true means only that the fingerprints allow a match.
std::optional<bool> FingerprintStore::Covers(std::int64_t record, std::string_view pattern) const {
    const std::lock_guard lock(mutex_);
    const char* const molecule = Find(record);
    if (molecule == nullptr || pattern.size() != kFingerprintBytes) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kFingerprintBytes; ++i) {
        // Each bit set in the pattern must be set in the molecule: 0110 covers 0010 but not 1010.
        if ((molecule[i] & pattern[i]) != pattern[i]) {
            return false;
        }
    }
    return true;
}

std::int64_t FingerprintStore::Count() const {
    const std::lock_guard lock(mutex_);
    return std::int64_t(count_);
}

std::size_t FingerprintStore::MemoryUsed() const {
    const std::lock_guard lock(mutex_);
    // Capacities are counted rather than sizes, so room reserved but not yet filled is included.
    std::size_t bytes = sizeof(*this) + slots_.capacity() * sizeof(std::uint32_t) +
                        blocks_.capacity() * sizeof(std::string);
    for (const std::string& block : blocks_) {
        bytes += block.capacity();
    }
    return bytes;
}
