// The input file's reader against the plain line splitter over the content it reads: random bytes,
// compressed or not, random block size, random mix of end tests, reads, rewinds, the bulk skips
// and returns to a marked position.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "WholeContent.h"
#include "text/InputFile.h"

namespace {

// A pattern as the scans use one: not empty, and without a line-end byte.
std::string PickPattern(FuzzedDataProvider& input) {
    std::string pattern = input.ConsumeRandomLengthString(6);
    for (char& c : pattern) {
        if (c == '\r' || c == '\n') {
            c = '$';
        }
    }
    return pattern.empty() ? std::string("$$$$") : pattern;
}

std::int64_t ModelSkipLines(LineModel& model, std::int64_t count) {
    std::int64_t skipped = 0;
    while (!model.AtEnd() && skipped < count) {
        model.ReadLine();
        ++skipped;
    }
    return skipped;
}

bool ModelSkipPastLineContaining(LineModel& model, std::string_view pattern) {
    while (!model.AtEnd()) {
        if (NaiveContains(model.ReadLine(), pattern)) {
            return true;
        }
    }
    return false;
}

// A read position marked in both, valid until the file is opened afresh.
struct Marks {
    std::optional<InputFile::Mark> reader;
    std::size_t model = 0;
};

void RunStep(FuzzedDataProvider& input, InputFile& reader, LineModel& model, Marks& marks) {
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0:
        Require(reader.AtEnd() == model.AtEnd(), "end test");
        break;
    case 1:
        Require(reader.ReadLine() == model.ReadLine(), "line");
        break;
    case 2:
        reader.Reset();
        model.Rewind();
        marks.reader.reset();
        break;
    case 3: {
        const auto count = input.ConsumeIntegralInRange<std::int64_t>(-1, 8);
        Require(reader.SkipLines(count) == ModelSkipLines(model, count), "lines skipped");
        break;
    }
    case 5:
        marks.reader = reader.MarkReadPosition();
        marks.model = model.Position();
        break;
    case 6:
        if (marks.reader) {
            reader.ReturnTo(*marks.reader);
            model.MoveTo(marks.model);
        }
        break;
    default: {
        const std::string pattern = PickPattern(input);
        Require(reader.SkipPastLineContaining(pattern) ==
                    ModelSkipPastLineContaining(model, pattern),
                "skip past a line holding the pattern");
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    InputFile reader(PickBlockSize(input));
    const std::size_t steps = input.ConsumeIntegralInRange<std::size_t>(0, 24);
    const std::string scriptBytes =
        input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 96));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const std::optional<Decoded> content = ModelledContent(bytes);
    if (!content) {
        return 0;
    }

    const MemoryFile file(bytes);
    reader.Assign(file.Path());
    reader.Reset();
    LineModel model(content->content, EndKnown(*content));

    FuzzedDataProvider script(reinterpret_cast<const std::uint8_t*>(scriptBytes.data()),
                              scriptBytes.size());
    Marks marks;
    try {
        for (std::size_t step = 0; step < steps; ++step) {
            RunStep(script, reader, model, marks);
        }
        // Whatever the steps did, the rest of the file must still split exactly.
        while (!model.AtEnd()) {
            Require(!reader.AtEnd(), "end before the model's end");
            Require(reader.ReadLine() == model.ReadLine(), "line after the steps");
        }
        Require(reader.AtEnd(), "end at the model's end");
        Require(reader.ReadLine().empty(), "a read at the end gives an empty line");
    } catch (const BeyondModel&) {
        RequireDamageMet(reader);
    } catch (const EInOutError& failure) {
        RequireDamageOf(failure, content->failed);
    }
    reader.Close();
    return 0;
}
