// Contains, ContainsUpperAscii and UpperAscii against naive loops.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(64);
    const std::string line = input.ConsumeRemainingBytesAsString();

    Require(Contains(line, text) == NaiveContains(line, text), "Contains");
    Require(UpperAscii(line) == NaiveUpper(line), "UpperAscii");
    const std::string upperText = UpperAscii(text);
    Require(ContainsUpperAscii(line, upperText) == NaiveContains(NaiveUpper(line), upperText),
            "ContainsUpperAscii");
    return 0;
}
