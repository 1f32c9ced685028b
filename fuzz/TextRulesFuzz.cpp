// Contains, ContainsUpperAscii, UpperAscii and the bulk byte scans beneath them against naive
// loops.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "io/ByteScan.h"
#include "text/TextRules.h"

namespace {

// An empty pattern is found nowhere. Adding to start, rather than subtracting the pattern's size
// from the text's, keeps a pattern longer than the text from wrapping the bound.
std::size_t NaiveFind(std::string_view text, std::string_view pattern) {
    for (std::size_t start = 0; !pattern.empty() && start + pattern.size() <= text.size();
         ++start) {
        if (text.substr(start, pattern.size()) == pattern) {
            return start;
        }
    }
    return ByteScan::npos;
}

// Goes on after a match and moves one byte at a time, so overlapping matches count: "aa" in "aaa"
// gives 1.
std::size_t NaiveFindLast(std::string_view text, std::string_view pattern) {
    std::size_t last = ByteScan::npos;
    for (std::size_t start = 0; !pattern.empty() && start + pattern.size() <= text.size();
         ++start) {
        if (text.substr(start, pattern.size()) == pattern) {
            last = start;
        }
    }
    return last;
}

// Counts matches from 1: for 'a' in "banana", n = 2 gives offset 3, while n = 5 gives npos and a
// count of 3.
void CheckNthByte(std::string_view text, char byte, std::size_t n) {
    std::size_t count = 0;
    std::size_t offset = ByteScan::npos;
    for (std::size_t i = 0; i < text.size() && offset == ByteScan::npos; ++i) {
        if (text[i] == byte && ++count == n) {
            offset = i;
        }
    }
    const ByteScan::NthByte found = ByteScan::FindNthByte(text, byte, n);
    Require(found.offset == offset, "FindNthByte offset");
    // The count is compared only when fewer than n matches exist; it must then be their total.
    Require(offset != ByteScan::npos || found.count == count, "FindNthByte count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(64);
    const auto byte = input.ConsumeIntegral<char>();
    // Starts at 1 because the model's count is already 1 at its first match, so it could never
    // equal 0.
    const auto n = input.ConsumeIntegralInRange<std::size_t>(1, 300);
    const std::string line = input.ConsumeRemainingBytesAsString();

    Require(Contains(line, text) == NaiveContains(line, text), "Contains");
    Require(UpperAscii(line) == NaiveUpper(line), "UpperAscii");
    // Both sides get this same pattern, so the checks that use it compare the folding of the line
    // and the search.
    const std::string upperText = UpperAscii(text);
    Require(ContainsUpperAscii(line, upperText) == NaiveContains(NaiveUpper(line), upperText),
            "ContainsUpperAscii");

    // With an empty text the three finds must give npos, as the naive loops do.
    Require(ByteScan::Find(line, text) == NaiveFind(line, text), "ByteScan::Find");
    Require(ByteScan::FindUpperAscii(line, upperText) == NaiveFind(NaiveUpper(line), upperText),
            "ByteScan::FindUpperAscii");
    Require(ByteScan::FindLast(line, text) == NaiveFindLast(line, text), "ByteScan::FindLast");
    CheckNthByte(line, byte, n);
    return 0;
}
