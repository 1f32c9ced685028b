// Contains, UpperAscii, ParseInteger, WithThousands and WholePercent.
#include "text/TextRules.h"

#include <algorithm>
#include <limits>

#include "Errors.h"
#include "io/ByteScan.h"

namespace {

// Searches text, turns it into integers and formats numbers for display. ParseInteger skips
// leading spaces, then picks hexadecimal after a $ or decimal after an optional sign. The text as
// first given travels along to the digit loops, so that the EConvertError quotes all of it and not
// just the part being read. The searches and the upper-casing rest on ByteScan, which folds ASCII
// letters the same way for both.
int HexDigitValue(char c) {
    if (IsDecimalDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

[[noreturn]] void RejectInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::int32_t ParseHex(std::string_view digits, std::string_view text) {
    if (digits.empty()) {
        RejectInteger(text);
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            RejectInteger(text);
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value is at most 32 bits wide before the next
        // multiplication and cannot overflow 64 bits. All 32 bits are accepted: $FFFFFFFF becomes
        // -1.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            RejectInteger(text);
        }
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t ParseDecimal(std::string_view digits, bool negative, std::string_view text) {
    if (digits.empty()) {
        RejectInteger(text);
    }
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (char c : digits) {
        if (!IsDecimalDigit(c)) {
            RejectInteger(text);
        }
        value = value * 10 + (c - '0');
        // Stopping here keeps the next multiplication by ten well inside 64 bits, however many
        // digits follow.
        if (value > kLimit) {
            RejectInteger(text);
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

bool Contains(std::string_view line, std::string_view text) {
    return ByteScan::Find(line, text) != ByteScan::npos;
}

// Expects upperText in capitals already, as UpperAscii returns it.
bool ContainsUpperAscii(std::string_view line, std::string_view upperText) {
    return ByteScan::FindUpperAscii(line, upperText) != ByteScan::npos;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = ByteScan::UpperAsciiByte(c);
    }
    return upper;
}

std::int32_t ParseInteger(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        RejectInteger(text);
    }
    if (rest.front() == '$') {
        return ParseHex(rest.substr(1), text);
    }
    const bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+') {
        rest.remove_prefix(1);
    }
    return ParseDecimal(rest, negative, text);
}

std::string WithThousands(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left. The test of i keeps 123 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

int WholePercent(std::uint64_t part, std::uint64_t whole) {
    constexpr std::uint64_t kWhole = 100;
    // An empty whole counts as done, and part is capped so the result never passes 100. Division
    // rounds down: 2 of 3 gives 66, and 999 of 1000 gives 99.
    return whole == 0 ? static_cast<int>(kWhole)
                      : static_cast<int>(std::min(part, whole) * kWhole / whole);
}
