// The match set's two forms and the moves between them.
#include "sd/MatchSet.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t kNumberBytes = sizeof(std::uint32_t);

} // namespace

// Both forms rely on the caller's order and range: the list is searched as sorted, and the bits
// are sized from recordsRead_, so no number in matched may exceed readThrough.
void MatchSet::Add(std::int64_t readThrough, const std::vector<std::uint32_t>& matched) {
    const std::lock_guard lock(mutex_);
    recordsRead_ = std::max(recordsRead_, readThrough);
    count_ += matched.size();
    if (bits_) {
        // Grown by an eighth, not doubled, so the bits stay near one a record.
        const std::size_t words =
            (static_cast<std::size_t>(recordsRead_) + kWordBits - 1) / kWordBits;
        if (words > words_.capacity()) {
            words_.reserve(words + words / 8);
        }
        // New words come in as zero, so records read without a match need no further step.
        words_.resize(words);
        for (const std::uint32_t record : matched) {
            // Record 64 is bit 63 of word 0, record 65 is bit 0 of word 1.
            words_[(record - 1) / kWordBits] |= std::uint64_t{1} << ((record - 1) % kWordBits);
        }
    } else {
        list_.insert(list_.end(), matched.begin(), matched.end());
    }
    // Called last, since it weighs the forms by the new count_ and recordsRead_.
    Settle(false);
}

void MatchSet::Finish() {
    const std::lock_guard lock(mutex_);
    Settle(true);
}

// The bits win once the list is larger; the list wins back once it is half the bits' size, so
// that a set near the balance does not flip at every block. The last move takes the smaller.
void MatchSet::Settle(bool finished) {
    // With 6400 records read the bits take 800 bytes, so the 201st match, at 804 bytes of list,
    // brings the change to bits. Those 201 matches go back to a list when the bits pass 1608
    // bytes, at record 12865, or at the finish if they take more than 804.
    const std::size_t listBytes = count_ * kNumberBytes;
    const std::size_t bitBytes = (static_cast<std::size_t>(recordsRead_) + 7) / 8;
    if (!bits_ && listBytes > bitBytes) {
        ToBits();
    } else if (bits_ && bitBytes > (finished ? listBytes : 2 * listBytes)) {
        ToList();
    }
    if (finished) {
        // The moves and the growth in Add can leave spare capacity in either vector, so both are
        // asked to give it back.
        list_.shrink_to_fit();
        words_.shrink_to_fit();
    }
}

// Called with mutex_ held. The words are zeroed and filled before the list is emptied, and bits_
// then tells the readers which form to use.
void MatchSet::ToBits() {
    words_.assign((static_cast<std::size_t>(recordsRead_) + kWordBits - 1) / kWordBits, 0);
    for (const std::uint32_t record : list_) {
        words_[(record - 1) / kWordBits] |= std::uint64_t{1} << ((record - 1) % kWordBits);
    }
    list_ = {};
    bits_ = true;
}

// Called with mutex_ held. Walking the words upwards, and each word from its lowest bit, yields
// the numbers ascending, as the binary searches need.
void MatchSet::ToList() {
    list_.clear();
    list_.reserve(count_);
    for (std::size_t word = 0; word < words_.size(); ++word) {
        // bits & (bits - 1) clears the lowest set bit, so the loop runs once per match, not once
        // per record.
        for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
            list_.push_back(static_cast<std::uint32_t>(
                word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)) + 1));
        }
    }
    words_ = {};
    bits_ = false;
}

std::size_t MatchSet::Count() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

std::int64_t MatchSet::RecordsRead() const {
    const std::lock_guard lock(mutex_);
    return recordsRead_;
}

// For the bits form only, with mutex_ held and record from 1 to recordsRead_; nothing is checked
// here.
bool MatchSet::Has(std::uint32_t record) const {
    return ((words_[(record - 1) / kWordBits] >> ((record - 1) % kWordBits)) & 1U) != 0;
}

bool MatchSet::Contains(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    // Must come before the narrowing to 32 bits and the word index, which hold only for records
    // already read.
    if (record < 1 || record > recordsRead_) {
        return false;
    }
    const auto number = static_cast<std::uint32_t>(record);
    return bits_ ? Has(number) : std::ranges::binary_search(list_, number);
}

std::vector<std::uint32_t> MatchSet::Numbers(std::size_t from, std::size_t count) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> numbers;
    if (!bits_) {
        const std::size_t begin = std::min(from, list_.size());
        // Taking the smaller of count and what is left, before adding, keeps a very large count
        // from overflowing.
        const std::size_t end = begin + std::min(count, list_.size() - begin);
        numbers.assign(list_.begin() + static_cast<std::ptrdiff_t>(begin),
                       list_.begin() + static_cast<std::ptrdiff_t>(end));
        return numbers;
    }
    std::size_t seen = 0;
    for (std::size_t word = 0; word < words_.size() && numbers.size() < count; ++word) {
        const auto ones = static_cast<std::size_t>(std::popcount(words_[word]));
        // Whole words before the from-th match are skipped by their bit count. With from 100 and
        // words of 60 and 50 matches, the first is skipped and the second walked, dropping its
        // first 40.
        if (seen + ones <= from) {
            seen += ones;
            continue;
        }
        for (std::uint64_t bits = words_[word]; bits != 0 && numbers.size() < count;
             bits &= bits - 1) {
            if (seen++ >= from) {
                numbers.push_back(static_cast<std::uint32_t>(
                    word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)) + 1));
            }
        }
    }
    return numbers;
}

std::optional<std::uint32_t> MatchSet::NextAfter(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    // A record below 0 starts the search at record 1, the lowest number there is.
    const std::int64_t first = std::max<std::int64_t>(record + 1, 1);
    if (!bits_) {
        // The projection widens each entry to 64 bits, so first is compared as it is, not cut to
        // 32.
        const auto found = std::ranges::lower_bound(
            list_, first, {}, [](std::uint32_t n) { return std::int64_t{n}; });
        return found == list_.end() ? std::nullopt : std::optional(*found);
    }
    // One record at a time is affordable because Settle leaves the bits form only where matches
    // average at least one in 64 records, or one in 32 once finished; a single gap may still be
    // longer.
    for (std::int64_t candidate = first; candidate <= recordsRead_; ++candidate) {
        if (Has(static_cast<std::uint32_t>(candidate))) {
            return static_cast<std::uint32_t>(candidate);
        }
    }
    return std::nullopt;
}

std::size_t MatchSet::CountThrough(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    // Records past those read add nothing, and the clamp keeps the word index within words_.
    const std::int64_t last = std::min(record, recordsRead_);
    if (last < 1) {
        return 0;
    }
    if (!bits_) {
        const auto found = std::ranges::upper_bound(
            list_, last, {}, [](std::uint32_t n) { return std::int64_t{n}; });
        // The entries before found are those not above last, so their number is the answer.
        return static_cast<std::size_t>(found - list_.begin());
    }
    const auto bits = static_cast<std::size_t>(last);
    std::size_t count = 0;
    // For last 130, two whole words cover records 1 to 128, and the mask 11 below picks records
    // 129 and 130 from the third.
    for (std::size_t word = 0; word < bits / kWordBits; ++word) {
        count += static_cast<std::size_t>(std::popcount(words_[word]));
    }
    // With no rest there may be no further word to read, as when last is 128 and all records read.
    if (const std::size_t rest = bits % kWordBits; rest > 0) {
        const std::uint64_t low = (std::uint64_t{1} << rest) - 1;
        count += static_cast<std::size_t>(std::popcount(words_[bits / kWordBits] & low));
    }
    return count;
}

std::optional<std::uint32_t> MatchSet::LastBefore(std::int64_t record) const {
    const std::lock_guard lock(mutex_);
    // For record 1 or less, last falls below 1: the list search stops at begin() and the loop
    // never runs, so both forms give none.
    const std::int64_t last = std::min(record - 1, recordsRead_);
    if (!bits_) {
        const auto found = std::ranges::upper_bound(
            list_, last, {}, [](std::uint32_t n) { return std::int64_t{n}; });
        // found is the first entry above last, so the one before it is the match wanted.
        return found == list_.begin() ? std::nullopt : std::optional(*std::prev(found));
    }
    for (std::int64_t candidate = last; candidate >= 1; --candidate) {
        if (Has(static_cast<std::uint32_t>(candidate))) {
            return static_cast<std::uint32_t>(candidate);
        }
    }
    return std::nullopt;
}

std::size_t MatchSet::MemoryUsed() const {
    const std::lock_guard lock(mutex_);
    return sizeof(*this) + list_.capacity() * sizeof(std::uint32_t) +
           words_.capacity() * sizeof(std::uint64_t);
}
