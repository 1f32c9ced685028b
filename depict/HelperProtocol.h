// What the viewer and its structure helper agree on: the exit statuses, the one-line messages and
// the batch run's framing with its limits. Plain C++, for both sides.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a helper ends: done (drawn, or the batch input's end), failed with one message on standard
// error, or called with wrong arguments. kHelperNotLimited is the viewer's: the child it started
// could not put a limit on itself and ended, its message on standard error, before the helper ran.
inline constexpr int kHelperDone = 0;
inline constexpr int kHelperFailed = 1;
inline constexpr int kHelperUsage = 2;
inline constexpr int kHelperNotLimited = 125;

// A message of the helper's is its first line, without the blanks around it, and no longer than
// this; the helper writes it so and the viewer reads it so.
inline constexpr std::size_t kMaxReasonBytes = 400;

inline std::string_view OneLineReason(std::string_view message) {
    constexpr std::string_view blanks = " \t\r";
    message = message.substr(0, message.find('\n')).substr(0, kMaxReasonBytes);
    const std::size_t first = message.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return message.substr(first, message.find_last_not_of(blanks) + 1 - first);
}

// The batch run, on the helper's standard input and output. A request is a header line
// "ID LENGTH\n" and then LENGTH bytes of molfile, or "ID LENGTH PATTERN\n" and then PATTERN bytes
// of a SMARTS pattern whose matches the picture highlights, then the molfile; its answer is a
// header line "ID KIND LENGTH\n" and then LENGTH bytes: KIND P for a picture (SVG), E for a
// molecule not drawn (its reason, one line), A for the query run's answer (QueryProtocol.h).
// Numbers are decimal digits only; a header line without its LF is never longer than
// kMaxBatchHeaderBytes.
inline constexpr std::uint64_t kMaxBatchId = 0xFFFFFFFFFFFF;
inline constexpr std::size_t kMaxBatchHeaderBytes = 64;
// A request's pattern is no longer than this.
inline constexpr std::uint64_t kMaxBatchPatternBytes = 4096;
// A picture larger than this is answered as a molecule not drawn.
inline constexpr std::uint64_t kMaxBatchAnswerBytes = std::uint64_t{64} << 20;

enum class BatchAnswerKind : char { Picture = 'P', NotDrawn = 'E', Answered = 'A' };

struct BatchRequestHeader {
    std::uint64_t id = 0;
    std::uint64_t length = 0;
    // The pattern's bytes, none for a picture without highlight.
    std::uint64_t pattern = 0;
};

struct BatchAnswerHeader {
    std::uint64_t id = 0;
    BatchAnswerKind kind = BatchAnswerKind::Picture;
    std::uint64_t length = 0;
};

namespace batch_detail {

// A decimal number that ends at the end of text or at a space; text is left after that space.
inline std::optional<std::uint64_t> Number(std::string_view& text, bool last) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto read = std::from_chars(text.data(), end, value);
    if (read.ec != std::errc() || read.ptr == text.data() ||
        (last ? read.ptr != end : read.ptr == end || *read.ptr != ' ')) {
        return std::nullopt;
    }
    text.remove_prefix(std::size_t(read.ptr - text.data()) + (last ? 0 : 1));
    return value;
}

} // namespace batch_detail

inline std::string BatchRequestLine(const BatchRequestHeader& header) {
    std::string line = std::to_string(header.id) + ' ' + std::to_string(header.length);
    if (header.pattern > 0) {
        line += ' ' + std::to_string(header.pattern);
    }
    return line + '\n';
}

inline std::string BatchAnswerLine(const BatchAnswerHeader& header) {
    return std::to_string(header.id) + ' ' + static_cast<char>(header.kind) + ' ' +
           std::to_string(header.length) + '\n';
}

// line without its LF; none where it is not a request's header.
inline std::optional<BatchRequestHeader> ParseBatchRequest(std::string_view line) {
    const std::optional<std::uint64_t> id = batch_detail::Number(line, false);
    const bool highlights = id && line.find(' ') != std::string_view::npos;
    const std::optional<std::uint64_t> length =
        id ? batch_detail::Number(line, !highlights) : std::nullopt;
    const std::optional<std::uint64_t> pattern =
        highlights && length ? batch_detail::Number(line, true) : std::uint64_t{0};
    if (!length || !pattern || *id > kMaxBatchId || *pattern > kMaxBatchPatternBytes) {
        return std::nullopt;
    }
    return BatchRequestHeader{*id, *length, *pattern};
}

// line without its LF; none where it is not an answer's header within the limits.
inline std::optional<BatchAnswerHeader> ParseBatchAnswer(std::string_view line) {
    const std::optional<std::uint64_t> id = batch_detail::Number(line, false);
    if (!id || *id > kMaxBatchId || line.size() < 2 || line[1] != ' ' ||
        (line[0] != char(BatchAnswerKind::Picture) && line[0] != char(BatchAnswerKind::NotDrawn) &&
         line[0] != char(BatchAnswerKind::Answered))) {
        return std::nullopt;
    }
    const auto kind = BatchAnswerKind(line[0]);
    line.remove_prefix(2);
    const std::optional<std::uint64_t> length = batch_detail::Number(line, true);
    if (!length || *length > kMaxBatchAnswerBytes) {
        return std::nullopt;
    }
    return BatchAnswerHeader{*id, kind, *length};
}
