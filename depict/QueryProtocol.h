// The query run's messages, in the batch framing of HelperProtocol.h: the question first, then
// molfile after molfile, each answered by what the question asks of its molecule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HelperProtocol.h"
#include "sd/StructureOracle.h"

// A question is a line a pattern, identity or property: "S SMARTS", "I SMILES", "P NAME", and
// "F 1" where it wants fingerprints. Its answer is Answered (where it wants fingerprints, a line
// each pattern's in hexadecimal, empty for one without) or NotDrawn with the reason it is
// refused. A molecule's request is 'F' where its fingerprint is wanted, else '-', then the
// molfile. Its answer is Answered with a line of '0' and '1' for the patterns, one for the
// identities, a line of its fingerprint in hexadecimal (empty where not asked) and a line each
// property's value; or NotDrawn with the reason the molfile cannot be read.
namespace query_detail {

inline void AddLines(std::string& text, char tag, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        text += tag;
        text += ' ';
        text += item;
        text += '\n';
    }
}

inline std::string Flags(const std::vector<bool>& flags) {
    std::string text;
    for (const bool flag : flags) {
        text += flag ? '1' : '0';
    }
    return text + '\n';
}

// The next line of text, taken off it; none where no LF is left.
inline std::optional<std::string_view> TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

inline std::optional<std::vector<bool>> ParseFlags(std::string_view line, std::size_t count) {
    if (line.size() != count || line.find_first_not_of("01") != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<bool> flags;
    for (const char flag : line) {
        flags.push_back(flag == '1');
    }
    return flags;
}

inline std::string Hex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        text += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
        text += kDigits[static_cast<unsigned char>(byte) & 0xF];
    }
    return text;
}

// None where text is not whole bytes of lower-case digits.
inline std::optional<std::string> Unhex(std::string_view text) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        const int high = digit(text[at]);
        const int low = digit(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    return bytes;
}

// A fingerprint's line: empty, or kFingerprintBytes.
inline std::optional<std::string> ParseFingerprint(std::string_view line) {
    std::optional<std::string> bytes = Unhex(line);
    if (!bytes || (!bytes->empty() && bytes->size() != kFingerprintBytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace query_detail

// A pattern with a line feed in it cannot be sent; the chemistry reads none anyway.
inline bool QuestionFits(const StructureQuestion& question) {
    const auto fits = [](const std::vector<std::string>& items) {
        for (const std::string& item : items) {
            if (item.find('\n') != std::string::npos) {
                return false;
            }
        }
        return true;
    };
    return fits(question.patterns) && fits(question.identities) && fits(question.properties);
}

inline std::string QuestionText(const StructureQuestion& question) {
    std::string text;
    query_detail::AddLines(text, 'S', question.patterns);
    query_detail::AddLines(text, 'I', question.identities);
    query_detail::AddLines(text, 'P', question.properties);
    if (question.fingerprints) {
        text += "F 1\n";
    }
    return text;
}

inline std::optional<StructureQuestion> ParseQuestion(std::string_view text) {
    StructureQuestion question;
    while (const std::optional<std::string_view> line = query_detail::TakeLine(text)) {
        if (line->size() < 2 || (*line)[1] != ' ') {
            return std::nullopt;
        }
        const std::string item(line->substr(2));
        switch ((*line)[0]) {
        case 'S':
            question.patterns.push_back(item);
            break;
        case 'I':
            question.identities.push_back(item);
            break;
        case 'P':
            question.properties.push_back(item);
            break;
        case 'F':
            question.fingerprints = item == "1";
            break;
        default:
            return std::nullopt;
        }
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return question;
}

// The payload of the question's Answered answer, and the pattern fingerprints read back from it;
// none where it does not fit the question.
inline std::string PatternFingerprintsText(const std::vector<std::string>& fingerprints) {
    std::string text;
    for (const std::string& fingerprint : fingerprints) {
        text += query_detail::Hex(fingerprint) + '\n';
    }
    return text;
}

inline std::optional<std::vector<std::string>>
ParsePatternFingerprints(std::string_view text, const StructureQuestion& question) {
    std::vector<std::string> fingerprints;
    while (const std::optional<std::string_view> line = query_detail::TakeLine(text)) {
        std::optional<std::string> fingerprint = query_detail::ParseFingerprint(*line);
        if (!fingerprint) {
            return std::nullopt;
        }
        fingerprints.push_back(std::move(*fingerprint));
    }
    const std::size_t expected = question.fingerprints ? question.patterns.size() : 0;
    if (!text.empty() || fingerprints.size() != expected) {
        return std::nullopt;
    }
    return fingerprints;
}

// A molecule's request, and its parts read back.
inline std::string MoleculeRequestText(const StructureRequest& request) {
    return (request.fingerprint ? "F" : "-") + std::string(request.molfile);
}

inline StructureRequest ParseMoleculeRequest(std::string_view text) {
    return {.molfile = text.substr(std::min<std::size_t>(1, text.size())),
            .fingerprint = text.starts_with('F')};
}

// The payload of an Answered answer.
inline std::string AnswerText(const StructureAnswer& answer) {
    std::string text = query_detail::Flags(answer.matches) + query_detail::Flags(answer.identical);
    text += query_detail::Hex(answer.fingerprint) + '\n';
    for (const std::string& value : answer.values) {
        text += value;
        text += '\n';
    }
    return text;
}

// An answer's payload to question; none where it does not fit the question.
inline std::optional<StructureAnswer> ParseAnswer(BatchAnswerKind kind, std::string_view text,
                                                  const StructureQuestion& question) {
    StructureAnswer answer;
    if (kind == BatchAnswerKind::NotDrawn) {
        answer.outcome = StructureAnswer::Outcome::Unreadable;
        answer.reason = OneLineReason(text);
        return answer;
    }
    const std::optional<std::string_view> matches = query_detail::TakeLine(text);
    const std::optional<std::string_view> identical =
        matches ? query_detail::TakeLine(text) : std::nullopt;
    const auto matchFlags =
        matches ? query_detail::ParseFlags(*matches, question.patterns.size()) : std::nullopt;
    const auto identicalFlags =
        identical ? query_detail::ParseFlags(*identical, question.identities.size()) : std::nullopt;
    const std::optional<std::string_view> printLine =
        identicalFlags ? query_detail::TakeLine(text) : std::nullopt;
    std::optional<std::string> fingerprint =
        printLine ? query_detail::ParseFingerprint(*printLine) : std::nullopt;
    if (kind != BatchAnswerKind::Answered || !matchFlags || !identicalFlags || !fingerprint) {
        return std::nullopt;
    }
    answer.matches = *matchFlags;
    answer.identical = *identicalFlags;
    answer.fingerprint = std::move(*fingerprint);
    while (const std::optional<std::string_view> value = query_detail::TakeLine(text)) {
        answer.values.emplace_back(*value);
    }
    if (!text.empty() || answer.values.size() != question.properties.size()) {
        return std::nullopt;
    }
    return answer;
}
