// The records a query matched: their numbers, in file order, growing while a pass adds to them
// and readable meanwhile from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// Kept as a list of numbers while that is smaller than one bit a record, else as the bits, so
// the memory stays within the smaller of 4 bytes a match and one bit a record, twice that at
// most while records are still added.
class MatchSet {
public:
    // Adds what was found once the records up to readThrough were read: matched holds the
    // numbers of those that match, ascending, after every number added before.
    void Add(std::int64_t readThrough, const std::vector<std::uint32_t>& matched);
    // Settles the form once no record comes any more.
    void Finish();

    std::size_t Count() const;
    // The records read through, matching or not.
    std::int64_t RecordsRead() const;
    // The matches from the from-th (counting from 0) on, at most count of them.
    std::vector<std::uint32_t> Numbers(std::size_t from, std::size_t count) const;
    // Whether record matched, for a filter over another order, the table's sort.
    bool Contains(std::int64_t record) const;
    // The first match after record, the last before it.
    std::optional<std::uint32_t> NextAfter(std::int64_t record) const;
    std::optional<std::uint32_t> LastBefore(std::int64_t record) const;
    // The matches up to record, itself included: a match's place in the set, counting from 1.
    std::size_t CountThrough(std::int64_t record) const;
    std::size_t MemoryUsed() const;

private:
    static constexpr std::size_t kWordBits = 64;
    bool Has(std::uint32_t record) const;
    void ToBits();
    void ToList();
    void Settle(bool finished);

    mutable std::mutex mutex_;
    std::int64_t recordsRead_ = 0;
    std::size_t count_ = 0;
    bool bits_ = false;
    std::vector<std::uint32_t> list_;
    // Bit r - 1 stands for record r.
    std::vector<std::uint64_t> words_;
};
