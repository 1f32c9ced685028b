// Finding the first molfile among the lines on show, and the limits a structure drawing keeps to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The limits a structure drawing keeps to, for the helper that draws and the window that asks.
// A molfile larger than this is not drawn.
inline constexpr std::size_t kMaxMolfileBytes = std::size_t{4} << 20;
constexpr bool MolfileTooLarge(std::size_t bytes) {
    return bytes > kMaxMolfileBytes;
}
// Nor one with more atoms than this.
inline constexpr std::size_t kMaxMolfileAtoms = 10000;
// The sides of a picture, in pixels.
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 4096;

struct MolfileSearch {
    enum class Outcome {
        Found,      // molfile holds it
        None,       // no counts line among the lines
        Unfinished, // a counts line, but no M  END after it
        TooLarge,   // longer than kMaxMolfileBytes before its M  END
    };
    Outcome outcome = Outcome::None;
    // The three header lines, the counts line and every line up to M  END, each ended by LF.
    std::string molfile;
};

// line(i) is the whole of line i, for i below lineCount. An LF inside a line starts a new
// molfile line, so a file whose lines end with LF alone, shown as one line, still yields its
// molfile. A counts line starts with two three-column numbers and ends with V2000 or V3000; the
// fourth line may also be one without that stamp, as older writers leave it, when it has the
// eleven three-column number fields of a counts line and nothing after them.
MolfileSearch FindMolfile(std::size_t lineCount,
                          const std::function<std::string_view(std::size_t)>& line);
