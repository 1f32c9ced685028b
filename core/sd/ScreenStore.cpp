// The atom summaries learnt by the structure queries, one a record in record order.
#include "sd/ScreenStore.h"

void ScreenStore::Hold(const std::optional<FileIdentity>& identity) {
    const std::lock_guard lock(mutex_);
    if (identity && identity == identity_) {
        return;
    }
    identity_ = identity;
    summaries_ = {};
    complete_ = false;
}

void ScreenStore::Keep(std::int64_t record, const AtomSummary& summary) {
    const std::lock_guard lock(mutex_);
    if (identity_ && std::size_t(record) == summaries_.size() + 1) {
        summaries_.push_back(summary);
    }
}

void ScreenStore::Complete(std::int64_t records) {
    const std::lock_guard lock(mutex_);
    if (!complete_ && identity_ && std::size_t(records) == summaries_.size()) {
        complete_ = true;
        // Nothing is added any more: the room kept for growth would be memory lost.
        summaries_.shrink_to_fit();
    }
}

bool ScreenStore::Completes(const std::optional<FileIdentity>& identity) const {
    const std::lock_guard lock(mutex_);
    return complete_ && identity && identity == identity_;
}

std::int64_t ScreenStore::Count() const {
    const std::lock_guard lock(mutex_);
    return std::int64_t(summaries_.size());
}

std::size_t ScreenStore::MemoryUsed() const {
    const std::lock_guard lock(mutex_);
    return sizeof(*this) + summaries_.capacity() * sizeof(AtomSummary);
}
