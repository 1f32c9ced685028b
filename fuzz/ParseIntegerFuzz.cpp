// ParseInteger against a reference built on strtoll/strtoull and the field's notation rules.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Errors.h"
#include "FuzzSupport.h"
#include "text/TextRules.h"

namespace {

// Fails on an empty run too, so a bare '$' or a lone sign is no number.
bool AllOf(std::string_view digits, const char* allowed) {
    for (const char c : digits) {
        // strchr also finds the terminator of allowed, so a zero byte in the text would pass
        // without the first test.
        if (c == '\0' || std::strchr(allowed, c) == nullptr) {
            return false;
        }
    }
    return !digits.empty();
}

std::optional<std::int32_t> ReferenceHex(std::string_view digits) {
    if (!AllOf(digits, "0123456789abcdefABCDEF")) {
        return std::nullopt;
    }
    // Leading zeros don't count towards the eight digits: "$000000001" is 1, and a run of zeros
    // alone is 0.
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string_view::npos) {
        return 0;
    }
    const std::string significant(digits.substr(firstSignificant));
    if (significant.size() > 8) {
        return std::nullopt;
    }
    const unsigned long long value = std::strtoull(significant.c_str(), nullptr, 16);
    // Eight digits fill all 32 bits and the top one becomes the sign: "$FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> ReferenceDecimal(std::string_view signedDigits) {
    // front() needs a character; Reference passes only text that starts at a non-space.
    const std::size_t signLength =
        (signedDigits.front() == '+' || signedDigits.front() == '-') ? 1 : 0;
    if (!AllOf(signedDigits.substr(signLength), "0123456789")) {
        return std::nullopt;
    }
    const std::string text(signedDigits);
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // The range is symmetric: "-2147483648" is rejected in decimal, while "$80000000" gives that
    // value.
    if (errno == ERANGE || value > 2147483647LL || value < -2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> Reference(std::string_view text) {
    // Only leading spaces are skipped; a trailing one reaches AllOf and fails, as does "-$5",
    // which goes to the decimal branch.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(start);
    return rest.front() == '$' ? ReferenceHex(rest.substr(1)) : ReferenceDecimal(rest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Reference(text);
    try {
        const std::int32_t value = ParseInteger(text);
        Require(expected.has_value(), "accepted a text the rules reject");
        Require(value == *expected, "value");
    } catch (const EConvertError& error) {
        Require(!expected.has_value(), "rejected a valid number");
        // The message quotes the text whole, leading spaces included.
        Require(error.Message() == "'" + std::string(text) + "' is not a valid integer value",
                "rejection message");
    }
    return 0;
}
