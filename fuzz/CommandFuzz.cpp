// Scripts of "Next Record", "Go!", "Find!", "Display Text", open and close on the viewer over
// small random files, compressed or not, against a model of each command written from its rules
// over the content it reads, and the invariants a user relies on.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "FuzzSupport.h"
#include "WholeContent.h"
#include "text/LineView.h"
#include "view/Viewer.h"

namespace {

// Plays a random command script on the real viewer and on a small model side by side, and aborts
// at the first difference. The fuzz input gives the sizes, the script and the file; the viewer
// opens that file by path, while the model gets its content already decoded. A command's ending on
// either side is reduced to an Outcome, and Session::Compare then holds the two outcomes and the
// two views equal. File position and view text carry over from one command to the next, so a
// command must run on both sides or on neither. After the script, the lines left in the file are
// compared too.
enum class Failure { None, InOut, Convert, Resources };

// A default Outcome means success. Equality covers the message as well as the kind, so the model
// has to produce the exact error text.
struct Outcome {
    Failure kind = Failure::None;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

// Thrown inside the model; carries what the real command must end with.
struct ModelFailure {
    Outcome outcome;
};

// Stops the model's command on the spot. Whatever it changed before the failure stays changed, so
// the order of steps in a Model method is part of what is tested.
[[noreturn]] void Fail(Failure kind, std::string message) {
    throw ModelFailure{{kind, std::move(message)}};
}

constexpr std::string_view kSeparator = "$$$$";
// Applies where Find searches the record already in the view: a 5000-byte line is matched, and put
// back, as its first 4096 bytes. Lines read from the file are not cut.
constexpr std::size_t kGetLength = 4096;

class ModelFile {
public:
    // Where the end of the content is not known, LineModel throws BeyondModel instead of reporting
    // an end, and that ends the script.
    explicit ModelFile(const Decoded& content) : lines_(content.content, EndKnown(content)) {}

    // Leaves the file assigned but not open: until Rewind, a read fails with 104.
    void Assign() {
        assigned_ = true;
        open_ = false;
    }
    // Needs an earlier Assign but not an open file. Close keeps assigned_, so "Go!" on a closed
    // file opens it again at its start.
    void Rewind() {
        if (!assigned_) {
            Fail(Failure::InOut, "I/O error 102");
        }
        open_ = true;
        lines_.Rewind();
    }
    bool AtEnd() {
        RequireOpen();
        return lines_.AtEnd();
    }
    std::string ReadLine() {
        RequireOpen();
        return lines_.ReadLine();
    }
    void Close() {
        if (!open_) {
            Fail(Failure::InOut, "I/O error 103");
        }
        open_ = false;
    }
    bool IsOpen() const { return open_; }

private:
    void RequireOpen() const {
        if (!open_) {
            Fail(Failure::InOut, "I/O error 104");
        }
    }

    LineModel lines_;
    bool assigned_ = false;
    bool open_ = false;
};

class ModelView {
public:
    explicit ModelView(std::size_t capacity) : capacity_(capacity) {}

    void Clear() {
        lines_.clear();
        used_ = 0;
    }
    void Append(const std::string& line) {
        // A line costs its length plus 2. With a capacity of 10, an 8-byte line fits and a 9-byte
        // line (11) is refused; below 2 even an empty line is. The refused line adds nothing, and
        // the lines before it stay in the view.
        if (line.find('\0') != std::string::npos || used_ + line.size() + 2 > capacity_) {
            Fail(Failure::Resources, "RichEdit line insertion error");
        }
        lines_.push_back(line);
        used_ += line.size() + 2;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::vector<std::string> lines_;
};

// Only the texts the script types: plain decimals and a few that are no number at all.
std::optional<std::int32_t> ModelNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // check of end is what refuses "1 ". A leading minus is accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int32_t ModelParse(const std::string& text) {
    const std::optional<std::int32_t> value = ModelNumber(text);
    if (!value) {
        Fail(Failure::Convert, "'" + text + "' is not a valid integer value");
    }
    return *value;
}

class Model {
public:
    Model(const Decoded& content, std::size_t capacity) : file_(content), view_(capacity) {}

    void Open() {
        // Closing a file that is not open would fail with 103, so a first open must skip this.
        if (file_.IsOpen()) {
            file_.Close();
        }
        file_.Assign();
        file_.Rewind();
    }
    void Close() { file_.Close(); }

    // The view is cleared before the file is touched, so a closed file gives 104 and an empty
    // view. The separator line is shown as the record's last line. At the end of the file the
    // command succeeds and shows nothing.
    void Next() {
        view_.Clear();
        while (!file_.AtEnd()) {
            const std::string line = file_.ReadLine();
            view_.Append(line);
            if (NaiveContains(line, kSeparator)) {
                return;
            }
        }
    }

    // The order matters: a bad number fails after the view is cleared and the file rewound, so the
    // next command starts at the first record. Records count from 1: for 3, two separator lines
    // are read past and Next shows what follows. For 0 or less nothing is read or shown; for a
    // number too high the file is left at its end.
    void Goto(const std::string& numberText) {
        view_.Clear();
        file_.Rewind();
        const std::int64_t wanted = ModelParse(numberText);
        std::int64_t current = 1;
        while (!file_.AtEnd() && wanted > current) {
            if (NaiveContains(file_.ReadLine(), kSeparator)) {
                ++current;
            }
        }
        if (current == wanted) {
            Next();
        }
    }

    // From the start, a failing Rewind leaves the old view in place, as clearing comes later.
    // Otherwise the record in the view is the first candidate, so repeating a search that matched
    // finds the same record, and an empty view ends the search without reading the file.
    void Find(const std::string& field, const std::string& content, bool fromStart) {
        if (fromStart) {
            file_.Rewind();
            LoadRecord();
        } else {
            buffer_.clear();
            for (const std::string& line : view_.Lines()) {
                buffer_.push_back(line.substr(0, kGetLength));
            }
        }
        // Must come after the view's lines are copied to buffer_, or there would be no record to
        // search.
        view_.Clear();
        const std::string upperField = NaiveUpper(field);
        const std::string upperContent = NaiveUpper(content);
        while (!buffer_.empty()) {
            if (BufferMatches(upperField, upperContent)) {
                for (const std::string& line : buffer_) {
                    view_.Append(line);
                }
                return;
            }
            LoadRecord();
        }
    }

    // The defaults are written back to the caller's texts before parsing, so they stay even if the
    // other text is no number. Skip is parsed first, so its message wins when both are bad. Unlike
    // Goto, a bad number here leaves the file position alone. Negative numbers act as 0.
    void Display(std::string& skipText, std::string& displayText) {
        view_.Clear();
        if (skipText.empty()) {
            skipText = "0";
        }
        if (displayText.empty()) {
            displayText = "100";
        }
        const std::int32_t skip = ModelParse(skipText);
        const std::int32_t display = ModelParse(displayText);
        file_.Rewind();
        for (std::int32_t i = 0; !file_.AtEnd() && i < skip; ++i) {
            file_.ReadLine();
        }
        for (std::int32_t i = 0; !file_.AtEnd() && i < display; ++i) {
            view_.Append(file_.ReadLine());
        }
    }

    bool AtEnd() { return file_.AtEnd(); }
    std::string ReadLine() { return file_.ReadLine(); }
    bool IsOpen() const { return file_.IsOpen(); }
    const std::vector<std::string>& ViewLines() const { return view_.Lines(); }

private:
    // Leaves buffer_ empty only at the end of the file, which is how Find's loop stops. A last
    // record without a separator is still loaded.
    void LoadRecord() {
        buffer_.clear();
        while (!file_.AtEnd()) {
            buffer_.push_back(file_.ReadLine());
            if (NaiveContains(buffer_.back(), kSeparator)) {
                return;
            }
        }
    }

    // Looks for the field in one line and the content in the line after it. An empty field or
    // content matches nothing, because NaiveContains refuses empty text.
    bool BufferMatches(const std::string& upperField, const std::string& upperContent) const {
        std::size_t i = 0;
        while (i < buffer_.size()) {
            if (!NaiveContains(NaiveUpper(buffer_[i]), upperField)) {
                ++i;
                continue;
            }
            // The field stands in the last line, so there is no line after it to hold the content.
            if (i + 1 == buffer_.size()) {
                return false;
            }
            if (NaiveContains(NaiveUpper(buffer_[i + 1]), upperContent)) {
                return true;
            }
            // The line after a field line is used up even when it does not match. With lines
            // "<a>", "<a>", "x", a search for "<a>" and "x" fails: the second line is tried as
            // content, not as a field.
            i += 2;
        }
        return false;
    }

    ModelFile file_;
    ModelView view_;
    std::vector<std::string> buffer_;
};

// Turns the three expected exception types into an Outcome. Any other exception leaves the fuzz
// target and counts as a crash.
template <typename Action> Outcome RunReal(Action&& action) {
    try {
        action();
        return {};
    } catch (const EInOutError& error) {
        // The model cannot tell where the damage of a compressed file comes: it ends the script.
        if (IsCompressedFileFailure(error.Code())) {
            throw;
        }
        return {Failure::InOut, error.Message()};
    } catch (const EConvertError& error) {
        return {Failure::Convert, error.Message()};
    } catch (const EOutOfResources& error) {
        return {Failure::Resources, error.Message()};
    }
}

// Catches ModelFailure alone: BeyondModel has to pass through to the entry point, which then
// checks the real reader differently.
template <typename Action> Outcome RunModel(Action&& action) {
    try {
        action();
        return {};
    } catch (const ModelFailure& failure) {
        return failure.outcome;
    }
}

std::vector<std::string> ViewLines(const MemoryLineView& view) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < view.Count(); ++i) {
        lines.emplace_back(view.Line(i));
    }
    return lines;
}

// About one draw in eight is no number. The rest reach below 1 and up to 12, often past the last
// record of a small file.
std::string PickNumberText(FuzzedDataProvider& input) {
    static const char* const kNotNumbers[] = {"", "x", "1 ", "$"};
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        return kNotNumbers[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
    }
    return std::to_string(input.ConsumeIntegralInRange(-2, 12));
}

// "x" and "X" test that case is ignored; "\xe4" is a byte outside ASCII, which NaiveUpper leaves
// as it is. The index range must follow the size of kTexts.
std::string PickSearchText(FuzzedDataProvider& input) {
    static const char* const kTexts[] = {"", "<a>", "x", "X", "$$$$", "\xe4"};
    if (input.ConsumeBool()) {
        return kTexts[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    }
    return input.ConsumeRandomLengthString(4);
}

class Session {
public:
    // The view and the model share one capacity so that they refuse the same line. The block size
    // goes to the viewer alone, since it must not affect any result.
    Session(const Decoded& content, std::size_t blockSize, std::size_t capacity, std::string path)
        : viewer_(blockSize), view_(capacity), model_(content, capacity), path_(std::move(path)) {}

    Outcome Open() {
        const Outcome real = RunReal([&] {
            // Nothing may be open yet, so a failure to close is dropped here; the model asks
            // IsOpen instead.
            try {
                viewer_.File().Close();
            } catch (const EInOutError&) {
            }
            viewer_.File().Assign(path_);
            viewer_.File().Reset();
        });
        return Compare(real, RunModel([&] { model_.Open(); }), "open");
    }

    Outcome Close() {
        return Compare(RunReal([&] { viewer_.File().Close(); }), RunModel([&] { model_.Close(); }),
                       "close");
    }

    Outcome Next() {
        // The two runs are arguments of one call, so either may go first. That works because they
        // share no state.
        const Outcome outcome = Compare(RunReal([&] { viewer_.ReadNextEntry(view_); }),
                                        RunModel([&] { model_.Next(); }), "Next Record");
        RequireWholeRecord(outcome);
        return outcome;
    }

    Outcome Goto(const std::string& numberText) {
        const Outcome outcome = Compare(RunReal([&] { viewer_.GotoRecord(view_, numberText); }),
                                        RunModel([&] { model_.Goto(numberText); }), "Go!");
        RequireWholeRecord(outcome);
        return outcome;
    }

    Outcome Find(const std::string& field, const std::string& content, bool fromStart) {
        return Compare(RunReal([&] { viewer_.FindEntry(view_, field, content, fromStart); }),
                       RunModel([&] { model_.Find(field, content, fromStart); }), "Find!");
    }

    Outcome Display(const std::string& skipText, const std::string& displayText) {
        // Both sides get their own copies, since the command may fill in empty texts and the
        // results are compared afterwards.
        std::string realSkip = skipText;
        std::string realDisplay = displayText;
        std::string modelSkip = skipText;
        std::string modelDisplay = displayText;
        const Outcome outcome =
            Compare(RunReal([&] { viewer_.ReadNextText(view_, realSkip, realDisplay); }),
                    RunModel([&] { model_.Display(modelSkip, modelDisplay); }), "Display Text");
        Require(realSkip == modelSkip && realDisplay == modelDisplay, "Display Text field texts");
        return outcome;
    }

    // "Go!" N then "Next Record" shows what "Go!" N+1 shows.
    void GotoThenNext(std::int32_t number) {
        const bool wentTo = Goto(std::to_string(number)).kind == Failure::None;
        const bool nextShown = Next().kind == Failure::None;
        // Copied now, because the next Goto overwrites the view.
        const std::vector<std::string> shown = ViewLines(view_);
        if (Goto(std::to_string(number + 1)).kind == Failure::None && wentTo && nextShown) {
            Require(shown == ViewLines(view_), "Go! N then Next Record equals Go! N+1");
        }
    }

    // Whatever the commands did, the file must stand where the model's does.
    void RequireSamePosition() {
        // Reads both files to their end, so it has to be the last step of a script. A closed file
        // has no position to compare.
        if (!model_.IsOpen()) {
            return;
        }
        while (!model_.AtEnd()) {
            Require(!viewer_.File().AtEnd(), "end before the model's end");
            Require(std::string(viewer_.File().ReadLine()) == model_.ReadLine(),
                    "line after the script");
        }
        Require(viewer_.File().AtEnd(), "end at the model's end");
    }

    void RequireDamageMet() { ::RequireDamageMet(viewer_.File()); }

private:
    // The views are compared after failures too, so what a failed command leaves behind must also
    // agree.
    Outcome Compare(const Outcome& real, const Outcome& model, const char* command) {
        Require(real == model, command);
        Require(ViewLines(view_) == model_.ViewLines(), command);
        for (std::size_t i = 0; i < view_.Count(); ++i) {
            Require(view_.Line(i).find('\0') == std::string_view::npos,
                    "the view holds a NUL byte");
        }
        return real;
    }

    // A record shown ends with its separator line, or at the file's end.
    void RequireWholeRecord(const Outcome& outcome) {
        // A failed command may stop in the middle of a record. The test for an empty view also
        // keeps Count() - 1 below from wrapping around.
        if (outcome.kind != Failure::None || view_.Count() == 0) {
            return;
        }
        for (std::size_t i = 0; i + 1 < view_.Count(); ++i) {
            Require(!NaiveContains(view_.Line(i), kSeparator), "a separator line inside a record");
        }
        Require(NaiveContains(view_.Line(view_.Count() - 1), kSeparator) || viewer_.File().AtEnd(),
                "a record that ends neither with a separator nor at the end");
    }

    Viewer viewer_;
    MemoryLineView view_;
    Model model_;
    std::string path_;
};

void RunCommand(FuzzedDataProvider& script, Session& session) {
    // Once the script bytes run out, FuzzedDataProvider returns the lowest value of a range, so
    // any commands left are Open.
    switch (script.ConsumeIntegralInRange(0, 7)) {
    case 0:
        session.Open();
        break;
    case 1:
        session.Close();
        break;
    case 2:
        session.Next();
        break;
    case 3:
        session.Goto(PickNumberText(script));
        break;
    case 4: {
        // Drawn in separate statements because the order in which arguments are evaluated is
        // unspecified; one input must give the same script with any compiler.
        const std::string field = PickSearchText(script);
        const std::string content = PickSearchText(script);
        session.Find(field, content, script.ConsumeBool());
        break;
    }
    case 5: {
        const std::string skipText = PickNumberText(script);
        session.Display(skipText, PickNumberText(script));
        break;
    }
    // Takes both 6 and 7, so this pair of commands comes up twice as often as the others.
    default:
        session.GotoThenNext(script.ConsumeIntegralInRange(0, 10));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t blockSize = PickBlockSize(input);
    // Half of the inputs get a view of at most 256 bytes, so that even small files can overflow
    // it.
    const std::size_t capacity = input.ConsumeBool()
                                     ? input.ConsumeIntegralInRange<std::size_t>(0, 256)
                                     : MemoryLineView::kDefaultTextCapacity;
    // Without the first open, a script can meet the file unassigned: "Next Record" then fails with
    // 104, "Go!" with 102 and close with 103.
    const bool openFirst = input.ConsumeIntegralInRange(0, 7) != 0;
    const std::size_t commands = input.ConsumeIntegralInRange<std::size_t>(0, 16);
    // FuzzedDataProvider takes integers from the back of the data and strings from the front, so
    // the file's bytes stay in one piece between them. They must be drawn last, as they take
    // whatever is left.
    const std::string scriptBytes =
        input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const std::optional<Decoded> content = ModelledContent(bytes);
    if (!content) {
        return 0;
    }

    // Has to outlive the session: the path names this object's descriptor and works only while
    // that is open.
    const MemoryFile file(bytes);
    Session session(*content, blockSize, capacity, file.Path());
    FuzzedDataProvider script(reinterpret_cast<const std::uint8_t*>(scriptBytes.data()),
                              scriptBytes.size());
    try {
        if (openFirst) {
            session.Open();
        }
        for (std::size_t i = 0; i < commands; ++i) {
            RunCommand(script, session);
        }
        session.RequireSamePosition();
    } catch (const BeyondModel&) {
        // The model ran out of known bytes, so the comparison stops and the real file is read on
        // until it meets the damage.
        session.RequireDamageMet();
    } catch (const EInOutError& failure) {
        // RunReal lets just compressed-file failures through, and they are accepted only if
        // decoding the content for the model failed as well.
        RequireDamageOf(failure, content->failed);
    }
    return 0;
}
