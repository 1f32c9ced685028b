// The query run's messages, in the batch framing of HelperProtocol.h: the question first, then
// molfile after molfile, each answered by what the question asks of its molecule.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HelperProtocol.h"
#include "sd/StructureOracle.h"

// A question is a line a pattern, identity or property: "S SMARTS", "I SMILES", "P NAME". Its
// answer is Answered (empty) or NotDrawn with the reason it is refused. A molecule's answer is
// Answered with a line of '0' and '1' for the patterns, one for the identities and a line each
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
        default:
            return std::nullopt;
        }
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return question;
}

// The payload of an Answered answer.
inline std::string AnswerText(const StructureAnswer& answer) {
    std::string text = query_detail::Flags(answer.matches) + query_detail::Flags(answer.identical);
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
    if (kind != BatchAnswerKind::Answered || !matchFlags || !identicalFlags) {
        return std::nullopt;
    }
    answer.matches = *matchFlags;
    answer.identical = *identicalFlags;
    while (const std::optional<std::string_view> value = query_detail::TakeLine(text)) {
        answer.values.emplace_back(*value);
    }
    if (!text.empty() || answer.values.size() != question.properties.size()) {
        return std::nullopt;
    }
    return answer;
}
