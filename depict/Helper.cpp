// The structure helper program's runs: molfiles read on standard input and their structure
// drawings written as SVG, inside the sandbox from before the first byte of input on.
#include "Helper.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "Chemistry.h"
#include "Depict.h"
#include "HelperProtocol.h"
#include "QueryProtocol.h"
#include "Sandbox.h"
#include "sd/Molfile.h"

namespace {

// Plain descriptor calls rather than stdio: stdio asks the system about a stream on its first
// use, which the sandbox does not allow.
bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR) {
            return false;
        }
        bytes.remove_prefix(written < 0 ? 0 : std::size_t(written));
    }
    return true;
}

// At most one byte past the limit, so that a larger input is told apart without reading it all.
std::string ReadInput() {
    std::string input;
    char block[65536];
    while (input.size() <= kMaxMolfileBytes) {
        const ssize_t got = ::read(0, block, sizeof block);
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            throw EDrawError(std::string("the molfile cannot be read: ") + std::strerror(errno));
        }
        input.append(block, got < 0 ? 0 : std::size_t(got));
    }
    if (input.size() > kMaxMolfileBytes) {
        input.resize(kMaxMolfileBytes + 1);
    }
    return input;
}

// The parser may leave a half-read molecule behind when it gives up; the process ends here, so
// nothing is tidied up on the way out.
[[noreturn]] void Fail(const std::string& message) {
    WriteAll(2, std::string(OneLineReason(message)) + "\n");
    std::_Exit(kHelperFailed);
}

// Called in a handler: the exception being handled, as one clause for the user.
std::string CurrentReason() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "there is not enough memory to draw the molecule";
    } catch (const Exception& failure) {
        return failure.Message();
    } catch (const std::exception& failure) {
        return std::string("the molecule cannot be drawn: ") + failure.what();
    }
}

// Standard input in blocks, for the batch run's header lines and molfiles.
class BatchInput {
public:
    // The next line without its LF; none at the end of the input. Throws EDrawError for a line
    // longer than longest or cut by the end of the input.
    std::optional<std::string> Line(std::size_t longest) {
        std::size_t end;
        while ((end = held_.find('\n', start_)) == std::string::npos) {
            if (held_.size() - start_ > longest) {
                throw EDrawError("a request's header line is too long");
            }
            if (!Fill()) {
                if (held_.size() == start_) {
                    return std::nullopt;
                }
                throw EDrawError("the input ends inside a request's header line");
            }
        }
        if (end - start_ > longest) {
            throw EDrawError("a request's header line is too long");
        }
        std::string line = held_.substr(start_, end - start_);
        start_ = end + 1;
        return line;
    }

    // The next count bytes, of which the first keep are returned and the rest passed over.
    std::string Bytes(std::uint64_t count, std::size_t keep) {
        std::string bytes;
        while (count > 0) {
            if (start_ == held_.size() && !Fill()) {
                throw EDrawError("the input ends inside a molfile");
            }
            const std::size_t take =
                std::size_t(std::min<std::uint64_t>(count, held_.size() - start_));
            const std::size_t kept = std::min(take, keep - std::min(keep, bytes.size()));
            bytes.append(held_, start_, kept);
            start_ += take;
            count -= take;
        }
        return bytes;
    }

private:
    // False at the end of the input.
    bool Fill() {
        held_.erase(0, start_);
        start_ = 0;
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(0, block, sizeof block);
            if (got > 0) {
                held_.append(block, std::size_t(got));
                return true;
            }
            if (got == 0) {
                return false;
            }
            if (errno != EINTR) {
                throw EDrawError(std::string("the input cannot be read: ") + std::strerror(errno));
            }
        }
    }

    std::string held_;
    std::size_t start_ = 0;
};

BatchRequestHeader ParseRequest(std::string_view line) {
    const std::optional<BatchRequestHeader> request = ParseBatchRequest(line);
    if (!request) {
        throw EDrawError("a request's header line is not \"ID LENGTH\" or \"ID LENGTH PATTERN\"");
    }
    return *request;
}

void Answer(std::uint64_t id, BatchAnswerKind kind, std::string_view payload) {
    const std::string frame = BatchAnswerLine({id, kind, payload.size()});
    if (!WriteAll(1, frame + std::string(payload))) {
        Fail(std::string("the answer cannot be written: ") + std::strerror(errno));
    }
}

// The molecule's picture, or the reason it has none.
void AnswerDrawing(std::uint64_t id, std::string_view molfile, DrawSize size, Hydrogens hydrogens,
                   std::string_view highlight) {
    std::string svg;
    try {
        svg = DrawMolfile(molfile, size, hydrogens, highlight);
    } catch (const std::exception&) {
        Answer(id, BatchAnswerKind::NotDrawn, OneLineReason(CurrentReason()));
        return;
    }
    if (svg.size() > kMaxBatchAnswerBytes) {
        Answer(id, BatchAnswerKind::NotDrawn,
               "its picture is larger than " + std::to_string(kMaxBatchAnswerBytes >> 20) +
                   " MiB, the most that is answered");
        return;
    }
    Answer(id, BatchAnswerKind::Picture, svg);
}

// The run; a failure ends the process with its reason as the one message.
int RunOrFail(const std::function<void()>& run) {
    try {
        run();
        return kHelperDone;
    } catch (const std::exception&) {
        Fail(CurrentReason());
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the process's threads by ptrace and reads /proc, which the sandbox
// forbids; the drawing's leaks are checked in-process by its fuzz target instead.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int DrawInSandbox(DrawSize size, Hydrogens hydrogens, std::string_view highlight,
                  const std::function<void()>& inSandbox) {
    return RunOrFail([&] {
        WarmUpDrawing();
        EnterSandbox();
        if (inSandbox) {
            inSandbox();
        }
        const std::string svg = DrawMolfile(ReadInput(), size, hydrogens, highlight);
        if (!WriteAll(1, svg)) {
            Fail(std::string("the drawing cannot be written: ") + std::strerror(errno));
        }
    });
}

int AnswerQueriesInSandbox(const std::function<void(std::string_view molfile)>& beforeEach) {
    return RunOrFail([&] {
        WarmUpDrawing();
        WarmUpQuestions();
        EnterSandbox();
        BatchInput input;
        const std::optional<std::string> questionHeader = input.Line(kMaxBatchHeaderBytes);
        if (!questionHeader) {
            return;
        }
        const BatchRequestHeader asked = ParseRequest(*questionHeader);
        const std::optional<StructureQuestion> question =
            ParseQuestion(input.Bytes(asked.length, kMaxMolfileBytes + 1));
        if (!question) {
            throw EDrawError("the question is not one pattern, SMILES or property a line");
        }
        std::optional<MoleculeQuestion> reader;
        try {
            reader.emplace(*question);
        } catch (const EDrawError& refused) {
            Answer(asked.id, BatchAnswerKind::NotDrawn, OneLineReason(refused.Message()));
            return;
        }
        Answer(asked.id, BatchAnswerKind::Answered,
               PatternFingerprintsText(reader->PatternFingerprints()));
        while (const std::optional<std::string> header = input.Line(kMaxBatchHeaderBytes)) {
            const BatchRequestHeader request = ParseRequest(*header);
            if (request.pattern > 0) {
                throw EDrawError("a question's molfile comes without a pattern to highlight");
            }
            const std::string text = input.Bytes(request.length, kMaxMolfileBytes + 2);
            const StructureRequest molecule = ParseMoleculeRequest(text);
            if (beforeEach) {
                beforeEach(molecule.molfile);
            }
            const StructureAnswer answer = reader->Answer(molecule.molfile, molecule.fingerprint);
            if (answer.outcome == StructureAnswer::Outcome::Answered) {
                Answer(request.id, BatchAnswerKind::Answered, AnswerText(answer));
            } else {
                Answer(request.id, BatchAnswerKind::NotDrawn, answer.reason);
            }
        }
    });
}

int DrawBatchInSandbox(DrawSize size, Hydrogens hydrogens,
                       const std::function<void(std::string_view molfile)>& beforeEach) {
    return RunOrFail([&] {
        WarmUpDrawing();
        EnterSandbox();
        BatchInput input;
        while (const std::optional<std::string> header = input.Line(kMaxBatchHeaderBytes)) {
            const BatchRequestHeader request = ParseRequest(*header);
            const std::string highlight = input.Bytes(request.pattern, kMaxBatchPatternBytes);
            const std::string molfile = input.Bytes(request.length, kMaxMolfileBytes + 1);
            if (beforeEach) {
                beforeEach(molfile);
            }
            AnswerDrawing(request.id, molfile, size, hydrogens, highlight);
        }
    });
}
