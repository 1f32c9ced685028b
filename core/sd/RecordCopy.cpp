// Copying a record through the bytes the input file lends: whole lines where a line end is held,
// a long line a part at a time, the separator line's end through its LF.
#include "sd/RecordCopy.h"

#include <algorithm>

#include "io/ByteScan.h"
#include "sd/SdGrammar.h"

namespace {

// Copies the bytes held through the line end at lineEnd, and an LF that pairs with a CR there.
void CopyThroughLineEnd(InputFile& file, ByteSink& out, std::size_t lineEnd, CopiedRecord& copied) {
    const std::size_t next = file.LineStartAfter(lineEnd);
    const std::string_view held = file.Held();
    out.Write(held.substr(0, next));
    copied.lastLineEnd.assign(held.substr(lineEnd, next - lineEnd));
    copied.endsInsideLine = false;
    copied.copiedAny = true;
    file.ConsumeThroughLineEnd(lineEnd);
}

void CopyWithinLine(InputFile& file, ByteSink& out, std::size_t n, CopiedRecord& copied) {
    if (n == 0) {
        return;
    }
    out.Write(file.Held().substr(0, n));
    copied.endsInsideLine = true;
    copied.copiedAny = true;
    file.ConsumeWithinLine(n);
}

} // namespace

CopiedRecord CopyRecord(InputFile& file, ByteSink& out) {
    CopiedRecord copied;
    // The line being copied a part at a time already holds the separator.
    bool inSeparatorLine = false;
    for (;;) {
        const std::string_view held = file.Held();
        if (held.empty()) {
            if (!file.ReadMore()) {
                return copied;
            }
            continue;
        }
        const std::size_t separator = inSeparatorLine ? 0 : ByteScan::Find(held, RecordSeparator);
        if (separator != ByteScan::npos) {
            const std::size_t lineEnd = file.FindLineEnd(held, separator);
            if (lineEnd < held.size()) {
                CopyThroughLineEnd(file, out, lineEnd, copied);
                copied.separated = true;
                return copied;
            }
        }
        const std::size_t lastLineEnd = file.FindLastLineEnd(held);
        if (lastLineEnd != std::string_view::npos) {
            CopyThroughLineEnd(file, out, lastLineEnd, copied);
            continue;
        }
        // Part of one line: all but what may begin a separator split by the next read.
        inSeparatorLine = inSeparatorLine || separator != ByteScan::npos;
        const std::size_t keep =
            inSeparatorLine ? 0 : std::min(held.size(), RecordSeparator.size() - 1);
        CopyWithinLine(file, out, held.size() - keep, copied);
        if (!file.ReadMore()) {
            CopyWithinLine(file, out, file.Held().size(), copied);
            return copied;
        }
    }
}

std::string ClosingOf(const CopiedRecord& record, bool lineFeedEnds) {
    if (record.separated || !record.copiedAny) {
        return {};
    }
    const std::string lineEnd = !record.lastLineEnd.empty() ? record.lastLineEnd
                                : lineFeedEnds              ? "\n"
                                                            : "\r\n";
    return (record.endsInsideLine ? lineEnd : std::string()) + std::string(RecordSeparator) +
           lineEnd;
}
