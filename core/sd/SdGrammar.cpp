// The SD grammar's lines: separator, data header and the end of a molfile.
#include "sd/SdGrammar.h"

#include "text/TextRules.h"

namespace {

constexpr char kDataHeaderStart = '>';
constexpr char kFieldNameOpen = '<';
constexpr char kFieldNameClose = '>';

} // namespace

bool IsSeparatorLine(std::string_view line) {
    return Contains(line, RecordSeparator);
}

std::optional<std::string_view> DataFieldName(std::string_view line) {
    if (line.empty() || line.front() != kDataHeaderStart) {
        return std::nullopt;
    }
    const std::size_t open = line.find(kFieldNameOpen);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    // The search starts after the '<', so the '>' that opens the line cannot end the name. For ">
    // 25 <MW>" open is 5 and close is 8, which gives the two bytes from 6, "MW"; "> <>" gives an
    // empty name, not none.
    const std::size_t close = line.find(kFieldNameClose, open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(open + 1, close - open - 1);
}

std::string DataHeaderTag(std::string_view name) {
    std::string tag(1, kFieldNameOpen);
    tag.append(name).push_back(kFieldNameClose);
    return tag;
}

// Only the line's start is compared, so blanks or other text after the end mark do not matter.
bool IsMolfileEndLine(std::string_view line) {
    return line.starts_with(MolfileEnd);
}
