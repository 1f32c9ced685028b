// The stored bytes of an open file as the content reader asks for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "io/Decompression.h"
#include "io/DescriptorReader.h"

// At most a block a read, the waiting observer called while a read waits; size, where known, is
// the stored size.
class StoredBytes final : public CompressedSource {
public:
    StoredBytes(DescriptorReader& reader, std::size_t blockSize, std::optional<std::uint64_t> size,
                DescriptorReader::Waiting waiting)
        : reader_(reader), blockSize_(blockSize), size_(size), waiting_(std::move(waiting)) {}
    std::size_t Read(char* into, std::size_t size) override {
        return reader_.Read(into, std::min(size, blockSize_), waiting_);
    }
    void Seek(std::uint64_t offset) override { reader_.Seek(offset, waiting_); }
    std::optional<std::uint64_t> Size() const override { return size_; }

private:
    DescriptorReader& reader_;
    std::size_t blockSize_;
    std::optional<std::uint64_t> size_;
    DescriptorReader::Waiting waiting_;
};
