// Block boundaries inside one line, found by short scans around an offset, and UTF-8 validation.
#include "LineBlocks.h"

#include <cstdint>
#include <cstring>

namespace LineBlocks {
namespace {

constexpr std::size_t kMaxContinuationBytes = 3;

bool IsContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool HasAnchor(std::string_view line, std::size_t index, std::size_t spacing) {
    // Index 0 is the line's own start and no anchor. An anchor at the line's size would leave an
    // empty block behind it.
    return index >= 1 && index * spacing < line.size();
}

// Anchor index's place, moved back off continuation bytes so a UTF-8 character is never cut.
std::size_t AnchorAt(std::string_view line, std::size_t index, std::size_t spacing) {
    std::size_t place = index * spacing;
    // Call this only where HasAnchor holds, as line[place] is read. In bytes that are not UTF-8
    // the walk back still ends after three steps.
    for (std::size_t step = 0; step < kMaxContinuationBytes && IsContinuationByte(line[place]);
         ++step) {
        --place;
    }
    return place;
}

std::optional<std::size_t> FirstLf(std::string_view line, std::size_t from, std::size_t to) {
    // Without this test, to - from would wrap to a huge length if from were past to.
    if (from >= to) {
        return std::nullopt;
    }
    const void* found = std::memchr(line.data() + from, '\n', to - from);
    if (found == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

std::optional<std::size_t> LastLf(std::string_view line, std::size_t from, std::size_t to) {
    for (std::size_t i = to; i > from; --i) {
        if (line[i - 1] == '\n') {
            return i - 1;
        }
    }
    return std::nullopt;
}

// A break is forced only where the spacing before the anchor holds no LF.
bool IsForced(std::string_view line, std::size_t index, std::size_t spacing) {
    return !FirstLf(line, index * spacing - spacing, index * spacing).has_value();
}

} // namespace

std::size_t BlockStartAt(std::string_view line, std::size_t offset, std::size_t spacing) {
    // The anchor after offset is tried first, as it may have moved back: with a spacing of 8,
    // anchor 2 belongs at 16 but can stand at 14, and then offset 15 lies behind it. Index 0 means
    // that no anchor lies at or before offset.
    std::size_t index = offset / spacing + 1;
    while (index >= 1 &&
           !(HasAnchor(line, index, spacing) && AnchorAt(line, index, spacing) <= offset)) {
        --index;
    }
    const bool anchored = HasAnchor(line, index, spacing);
    // No LF between an anchor's spacing start and its place: past bytes are continuation bytes.
    const std::size_t searchFrom = anchored ? index * spacing - spacing : 0;
    // The byte at offset is not searched, so an LF there gives the block it ends. In 20 ASCII
    // bytes with a spacing of 8, offset 10 gives 8, or 4 if there is an LF at 3.
    if (const auto lf = LastLf(line, searchFrom, offset)) {
        return *lf + 1;
    }
    return anchored ? AnchorAt(line, index, spacing) : 0;
}

std::size_t BlockEndFrom(std::string_view line, std::size_t start, std::size_t spacing) {
    std::size_t index = start / spacing + 1;
    // A block that starts at an anchor must look to the next one, or limit would equal start and
    // the block would come out empty.
    if (HasAnchor(line, index, spacing) && AnchorAt(line, index, spacing) <= start) {
        ++index;
    }
    std::size_t from = start;
    for (;; ++index) {
        const bool anchored = HasAnchor(line, index, spacing);
        const std::size_t limit = anchored ? AnchorAt(line, index, spacing) : line.size();
        if (const auto lf = FirstLf(line, from, limit)) {
            return *lf;
        }
        // An anchor that is not forced is passed over and the search goes on from it. With a
        // spacing of 8 and an LF only at 3 in 20 ASCII bytes, the block from 4 runs past 8 and
        // ends at 16.
        if (!anchored || IsForced(line, index, spacing)) {
            return limit;
        }
        from = limit;
    }
}

std::optional<std::size_t> NextBlockStart(std::string_view line, std::size_t start,
                                          std::size_t spacing) {
    const std::size_t end = BlockEndFrom(line, start, spacing);
    if (end == line.size()) {
        return std::nullopt;
    }
    // The LF is skipped, while a forced break has no byte to skip. An LF as the line's last byte
    // gives the line's size, the start of an empty last block.
    return line[end] == '\n' ? end + 1 : end;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Plain ASCII runs dominate real text: test eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // One high bit among the eight bytes sends them to the checks below, which take one
            // character and come back here.
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        // Only the second byte needs limits of its own: E0 below A0 and F0 below 90 would be
        // overlong, ED above 9F a surrogate, and F4 above 8F past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length is tested first, so p[1] and the bytes after it are read only where they
        // exist; a character cut off at the end is invalid.
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (!IsContinuationByte(static_cast<char>(p[i]))) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

} // namespace LineBlocks
