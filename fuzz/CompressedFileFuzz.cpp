// The input file over compressed files, whole and mutated, against the line rules applied to the
// content decoded in one piece with the same library: the lines, their content offsets, the
// failure of a damaged file, a rewind and a return to a marked line. The first three bytes choose
// the block size and the lines to go back to; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "FuzzSupport.h"
#include "WholeContent.h"
#include "io/Decompression.h"
#include "text/InputFile.h"

namespace {

struct ModelLine {
    std::string text;
    std::size_t start;
};

// Where the next line starts: an LF owed to a CR is passed.
std::size_t LineStart(const InputFile::Mark& mark, std::string_view content) {
    const bool passLineFeed =
        mark.lineFeedOwed && mark.offset < content.size() && content[mark.offset] == '\n';
    return mark.offset + (passLineFeed ? 1 : 0);
}

// Whether the content reader, alone, read in the input file's blocks, meets the end-of-file byte
// before a failure: how many of the bytes before the damage come out depends on the pieces the
// decoder is given, and one piece may give fewer.
bool ReaderMeetsEndMark(std::string_view stored, std::size_t blockSize) {
    ChunkSource source(stored, blockSize);
    ContentReader reader(source);
    std::string block(blockSize, '\0');
    try {
        for (std::size_t got = 1; got > 0;) {
            got = reader.Read(block.data(), block.size());
            if (block.find('\x1a') < got) {
                return true;
            }
        }
    } catch (const EInOutError&) {
    }
    return false;
}

void ReadAgain(InputFile& input, const std::vector<ModelLine>& model,
               const std::vector<InputFile::Mark>& marks, std::string_view content,
               std::size_t skipped, std::size_t marked) {
    input.Reset();
    Require(input.SkipLines(static_cast<std::int64_t>(skipped)) ==
                static_cast<std::int64_t>(skipped),
            "the lines skipped after a rewind");
    Require(LineStart(input.MarkReadPosition(), content) == model[skipped].start,
            "the content offset after a rewind");
    Require(input.ReadLine() == model[skipped].text, "a line after a rewind");
    input.ReturnTo(marks[marked]);
    Require(input.ReadLine() == model[marked].text, "a line after a return to its mark");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t blockSize = 1 + data[0] % 32 * (data[0] >= 128 ? 512 : 1);
    const std::string_view stored(reinterpret_cast<const char*>(data + 3), size - 3);
    if (!ModelHolds(stored)) {
        return 0;
    }
    const Decoded whole = Whole(DetectCompression(stored), stored);

    std::vector<ModelLine> model;
    LineModel lines(whole.content);
    while (!lines.AtEnd()) {
        const std::size_t start = lines.Position();
        model.push_back({lines.ReadLine(), start});
    }
    // Content cut at the damage or where the comparison ends may cut its last line short.
    const bool complete = EndKnown(whole);
    const std::size_t compared = complete || model.empty() ? model.size() : model.size() - 1;

    const MemoryFile file(stored);
    InputFile input(blockSize);
    input.Assign(file.Path());
    input.Reset();
    // Past the compared lines only as far as a failure or the end, in content that has one near.
    const std::size_t most = complete || whole.failed ? compared + 16 : compared;
    std::vector<InputFile::Mark> marks;
    int failure = 0;
    try {
        while (marks.size() < most && !input.AtEnd()) {
            marks.push_back(input.MarkReadPosition());
            const std::string line(input.ReadLine());
            if (marks.size() <= compared) {
                Require(line == model[marks.size() - 1].text, "a line of the content");
                Require(LineStart(marks.back(), whole.content) == model[marks.size() - 1].start,
                        "the content offset of a line");
            }
        }
    } catch (const EInOutError& error) {
        Require(IsCompressedFileFailure(error.Code()), "a failure of the compressed file");
        failure = error.Code();
    }
    // Damaged data may fail sooner read in other pieces.
    Require(marks.size() >= compared || failure != 0, "a line of the content left out");
    if (complete) {
        // Damaged data may fail before its end-of-file byte when read in other pieces.
        Require(failure == 0 ? marks.size() == compared : whole.failed,
                "the lines of a complete content");
    } else if (whole.failed && marks.size() < most) {
        Require(failure != 0 || ReaderMeetsEndMark(stored, blockSize),
                "a damaged file read without failure");
    }
    const std::size_t agreed = std::min(compared, marks.size());
    if (agreed == 0) {
        return 0;
    }

    // A rewind reads the same lines again; a return to a marked line reads it again. Damaged
    // deflate data may decode in other pieces to a failure where it did not before.
    try {
        ReadAgain(input, model, marks, whole.content, data[1] % agreed, data[2] % agreed);
    } catch (const EInOutError& error) {
        Require(error.Code() == kCompressedFileDamaged &&
                    DetectCompression(stored) != Compression::None,
                "a failure of a compressed file on reading it again");
    }
    return 0;
}
