// The last lines of a file as it grows, as tail -f keeps them: read on from where the last look
// stopped, without waiting for bytes still to come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "text/InputFile.h"
#include "text/LineView.h"

class TextTail {
public:
    // Keeps the last count lines read from here on; the lines read before are numbered from
    // linesBefore.
    void Start(std::int32_t count, std::int64_t linesBefore = 0);
    // Keeps a line read before the tail's start, as if it had read it.
    void Keep(std::string_view line);
    // Reads file on from where it stands, to its end or to bytes that would need a wait; a last
    // line without its line end is held back, to be read whole once it ended, longest bytes of it
    // at most kept to show.
    void ReadOn(InputFile& file, std::size_t longest);
    // The lines kept, the unended last line after them, count in all.
    void Show(LineView& view) const;
    std::int32_t Count() const { return count_; }
    // The numbers, from 1, of the first and last line Show shows; 0 for none.
    std::int64_t FirstLineShown() const;
    std::int64_t LastLineShown() const;

private:
    std::int32_t count_ = 0;
    std::int64_t linesRead_ = 0;
    std::deque<std::string> lines_;
    std::string unended_;
    bool hasUnended_ = false;
};
