// Finding the first molfile among the lines on show.
#include "sd/Molfile.h"

#include <array>
#include <cstring>

#include "sd/SdGrammar.h"
#include "text/TextRules.h"

namespace {

// The lines of the view one after another, each view line split again at its LF bytes.
class MolfileLines {
public:
    MolfileLines(std::size_t lineCount, const std::function<std::string_view(std::size_t)>& line)
        : lineCount_(lineCount), line_(line) {}

    bool Next(std::string_view& piece) {
        while (rest_.empty() && !pendingEnd_) {
            if (viewIndex_ >= lineCount_) {
                return false;
            }
            rest_ = line_(viewIndex_++);
            pendingEnd_ = true;
        }
        const void* found = rest_.empty() ? nullptr : std::memchr(rest_.data(), '\n', rest_.size());
        if (found == nullptr) {
            piece = rest_;
            rest_ = {};
            pendingEnd_ = false;
        } else {
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(found) - rest_.data());
            piece = rest_.substr(0, length);
            rest_.remove_prefix(length + 1);
            // An LF at the very end leaves an empty line after it, as the view shows one.
            pendingEnd_ = true;
        }
        return true;
    }

private:
    std::size_t lineCount_;
    const std::function<std::string_view(std::size_t)>& line_;
    std::size_t viewIndex_ = 0;
    std::string_view rest_;
    bool pendingEnd_ = false;
};

// Three columns: blanks, then at least one digit up to the third column.
bool IsCountField(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') {
        ++i;
    }
    if (i == field.size()) {
        return false;
    }
    for (; i < field.size(); ++i) {
        if (!IsDecimalDigit(field[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimmedRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

constexpr std::size_t kCountFieldWidth = 3;
// The counts line's fields before its version stamp: atoms, bonds, lists, an obsolete one,
// chirality, text entries, four obsolete ones and the property lines.
constexpr std::size_t kCountFields = 11;

bool IsBlankOrCountField(std::string_view field) {
    return field.find_first_not_of(' ') == std::string_view::npos || IsCountField(field);
}

// A counts line without a version stamp: every one of its fixed columns, and nothing after them.
bool HasCountsLineColumns(std::string_view piece) {
    constexpr std::size_t kWidth = kCountFields * kCountFieldWidth;
    if (piece.size() < kWidth || TrimmedRight(piece).size() > kWidth) {
        return false;
    }
    for (std::size_t at = 2 * kCountFieldWidth; at < kWidth; at += kCountFieldWidth) {
        if (!IsBlankOrCountField(piece.substr(at, kCountFieldWidth))) {
            return false;
        }
    }
    return true;
}

bool IsCountsLine(std::string_view piece, std::size_t pieceIndex) {
    if (piece.size() < 2 * kCountFieldWidth || !IsCountField(piece.substr(0, kCountFieldWidth)) ||
        !IsCountField(piece.substr(kCountFieldWidth, kCountFieldWidth))) {
        return false;
    }
    const std::string_view trimmed = TrimmedRight(piece);
    return EndsWith(trimmed, "V2000") || EndsWith(trimmed, "V3000") ||
           (pieceIndex == 3 && HasCountsLineColumns(piece));
}

} // namespace

MolfileSearch FindMolfile(std::size_t lineCount,
                          const std::function<std::string_view(std::size_t)>& line) {
    MolfileLines lines(lineCount, line);
    // The three lines before the current one: a counts line's header.
    std::array<std::string_view, 3> header{};
    std::size_t pieceIndex = 0;
    std::string_view piece;
    MolfileSearch search;
    while (lines.Next(piece)) {
        if (pieceIndex >= 3 && IsCountsLine(piece, pieceIndex)) {
            // Sizes are checked before any copy, so that no line of any length is copied whole.
            std::size_t size = 0;
            for (const std::string_view headerLine : header) {
                size += headerLine.size() + 1;
            }
            if (MolfileTooLarge(size)) {
                return {MolfileSearch::Outcome::TooLarge, {}};
            }
            for (const std::string_view headerLine : header) {
                search.molfile.append(headerLine).push_back('\n');
            }
            do {
                if (MolfileTooLarge(search.molfile.size() + piece.size() + 1)) {
                    return {MolfileSearch::Outcome::TooLarge, {}};
                }
                search.molfile.append(piece).push_back('\n');
                if (IsMolfileEndLine(piece)) {
                    search.outcome = MolfileSearch::Outcome::Found;
                    return search;
                }
            } while (lines.Next(piece));
            return {MolfileSearch::Outcome::Unfinished, {}};
        }
        header[0] = header[1];
        header[1] = header[2];
        header[2] = piece;
        ++pieceIndex;
    }
    return search;
}
