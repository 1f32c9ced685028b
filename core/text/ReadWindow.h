// The read-ahead buffer of the line reader, and the LF it may owe to a CR.
#pragma once

#include <cstddef>
#include <string_view>

#include "io/Pages.h"

// The bytes read ahead of the read position, in one buffer of mapped pages that grows for a long
// line without a copy and gives the room back when told. The read position never passes the bytes
// held, and an LF still owed to a CR that ended the bytes held is dropped from the front of the
// next block.
class ReadWindow {
public:
    std::string_view Bytes() const { return {buffer_.Data() + begin_, end_ - begin_}; }
    std::size_t Size() const { return end_ - begin_; }
    char At(std::size_t offset) const;
    // Moves the read position n bytes on; n must not pass the bytes held.
    void Consume(std::size_t n);
    void ConsumeAll() { begin_ = end_; }
    // The bytes held ended with a CR that was consumed: an LF that begins the next block is part
    // of its line end.
    void OweLineFeed();
    bool LineFeedOwed() const { return lineFeedOwed_; }
    // Room for size more bytes behind the bytes held; the bytes held stay, their offsets too.
    char* MakeRoom(std::size_t size);
    // Holds got bytes written into the room, less the LF owed, if the first of them is one.
    void Hold(std::size_t got);
    // Holds nothing; owes an LF when lineFeedOwed.
    void Clear(bool lineFeedOwed = false);
    // Gives back all room but the bytes held and spare bytes more.
    void GiveBackRoom(std::size_t spare);

private:
    Pages buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool lineFeedOwed_ = false;
};
