// The fast scans of Go!, Find! and Display Text against a plain line-by-line reading of the same
// file: same view, same error, same file position afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Compressors.h"
#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "io/ByteScan.h"
#include "text/InputFile.h"
#include "text/LineView.h"
#include "text/TextRules.h"
#include "view/Viewer.h"

namespace {

using Lines = std::vector<std::string>;

// The operations read one line at a time, straight from their written steps.
class LineByLine {
public:
    // Takes the block size of the viewer it is compared with, so that both start from the same
    // setting.
    explicit LineByLine(std::size_t blockSize) : file_(blockSize) {}

    // Observe reaches the file through this, both to prepare it and to read what the operation
    // left.
    InputFile& File() { return file_; }

    // Goes on from where the file stands. The separator line is appended before the loop stops, so
    // it belongs to the record shown; without one the record runs to the end of the file.
    void ReadNextEntry(LineView& view) {
        view.Clear();
        while (!file_.AtEnd()) {
            const std::string line(file_.ReadLine());
            view.Append(line);
            if (IsSeparator(line)) {
                break;
            }
        }
    }

    void GotoRecord(LineView& view, std::string_view numberText) {
        view.Clear();
        // The view is cleared and the file reset before the number is parsed. If parsing throws,
        // both have already changed, and the fast version must leave them the same way.
        file_.Reset();
        const std::int64_t wanted = ParseInteger(numberText);
        std::int64_t current = 1;
        // With 3 wanted, the loop stops right behind the second separator. A number of 1 or less
        // reads nothing here.
        while (!file_.AtEnd() && wanted > current) {
            if (IsSeparator(file_.ReadLine())) {
                ++current;
            }
        }
        // Zero, negative numbers and numbers beyond the file leave the view empty. In a file that
        // ends right behind its second separator 3 does match, but there are no lines left to
        // show.
        if (current == wanted) {
            ReadNextEntry(view);
        }
    }

    // Searches one record at a time in buffer_ and shows the first in which a line holding the
    // field is followed by a line holding the content, both compared upper-cased. From the start,
    // the first record comes from the file; otherwise it is the lines on show, and the file is
    // read on from its present position only when they do not match.
    void FindEntry(LineView& view, std::string_view field, std::string_view content,
                   bool fromStart) {
        if (fromStart) {
            file_.Reset();
            LoadRecord();
        } else {
            buffer_.clear();
            // The lines must be copied before the view is cleared, since they are the first record
            // to search.
            for (std::size_t i = 0; i < view.Count(); ++i) {
                buffer_.emplace_back(view.Get(i));
            }
        }
        view.Clear();
        const std::string upperField = UpperAscii(field);
        const std::string upperContent = UpperAscii(content);
        bool found = false;
        // LoadRecord leaves the buffer empty at the end of the file, which ends the search with an
        // empty view. A search from an empty view ends here at once, without reading the file.
        while (!found && !buffer_.empty()) {
            std::size_t i = 0;
            while (i < buffer_.size() && !found) {
                if (!Contains(UpperAscii(buffer_[i]), upperField)) {
                    ++i;
                    continue;
                }
                // A header on the last line has no value; the first line of the next record is not
                // taken for it.
                if (i + 1 == buffer_.size()) {
                    break;
                }
                found = Contains(UpperAscii(buffer_[i + 1]), upperContent);
                // The value line is passed together with its header, so it is not tried as a
                // header itself. With the lines <a>, <a>, 1 a search for <a> with 1 fails: the
                // first two lines are one pair, and 1 is left alone.
                i += 2;
            }
            if (found) {
                for (const std::string& line : buffer_) {
                    view.Append(line);
                }
            } else {
                LoadRecord();
            }
        }
    }

    // Both texts go in and out: an empty one is replaced in the caller's string by its default, 0
    // or 100.
    void ReadNextText(LineView& view, std::string& skipText, std::string& displayText) {
        view.Clear();
        if (skipText.empty()) {
            skipText = "0";
        }
        if (displayText.empty()) {
            displayText = "100";
        }
        // Both numbers are parsed before the reset, so a text that fails to parse leaves the file
        // where it stood. GotoRecord has the opposite order.
        const std::int32_t skip = ParseInteger(skipText);
        const std::int32_t display = ParseInteger(displayText);
        file_.Reset();
        // A count of zero or less runs no round, and a count beyond the file stops at its end.
        for (std::int32_t i = 0; !file_.AtEnd() && i < skip; ++i) {
            file_.ReadLine();
        }
        for (std::int32_t i = 0; !file_.AtEnd() && i < display; ++i) {
            view.Append(file_.ReadLine());
        }
    }

private:
    // The four characters count anywhere in a line: x$$$$y ends a record as well.
    static bool IsSeparator(std::string_view line) { return Contains(line, "$$$$"); }

    // Replaces the buffer with the next record, its separator line included. A buffer still empty
    // afterwards means that the file had no line left.
    void LoadRecord() {
        buffer_.clear();
        while (!file_.AtEnd()) {
            buffer_.emplace_back(file_.ReadLine());
            if (IsSeparator(buffer_.back())) {
                break;
            }
        }
    }

    InputFile file_;
    Lines buffer_;
};

// One operation, run the same way on the fast viewer and on the line-by-line reference.
struct Operation {
    // Goes into the failure trace, so it carries the arguments of the operation.
    std::string name;
    // Both functions must make the same call with the same arguments; a difference between them
    // would show up as a fault of the scan.
    std::function<void(Viewer&, LineView&)> fast;
    std::function<void(LineByLine&, LineView&)> reference;
};

Operation Next() {
    return {"next", [](Viewer& v, LineView& view) { v.ReadNextEntry(view); },
            [](LineByLine& r, LineView& view) { r.ReadNextEntry(view); }};
}

Operation Goto(std::string numberText) {
    // The lambdas capture by copy, so the operation stays valid after the text it was made from is
    // gone.
    return {"goto " + numberText,
            [=](Viewer& v, LineView& view) { v.GotoRecord(view, numberText); },
            [=](LineByLine& r, LineView& view) { r.GotoRecord(view, numberText); }};
}

Operation Find(std::string field, std::string content, bool fromStart) {
    std::ostringstream name;
    name << "find field [" << field << "] content [" << content << "] "
         << (fromStart ? "from start" : "from here");
    return {name.str(),
            [=](Viewer& v, LineView& view) { v.FindEntry(view, field, content, fromStart); },
            [=](LineByLine& r, LineView& view) { r.FindEntry(view, field, content, fromStart); }};
}

// Each run works on fresh copies, because ReadNextText writes its defaults into the texts and one
// operation is run many times. The filled-in texts are not compared.
Operation Display(std::string skipText, std::string displayText) {
    return {"display " + skipText + " " + displayText,
            [=](Viewer& v, LineView& view) {
                std::string skip = skipText;
                std::string display = displayText;
                v.ReadNextText(view, skip, display);
            },
            [=](LineByLine& r, LineView& view) {
                std::string skip = skipText;
                std::string display = displayText;
                r.ReadNextText(view, skip, display);
            }};
}

// Where the file stands before the operation, and what the view shows.
struct StartState {
    // NeverAssigned leaves the file without a path, Closed assigns one but does not reset, and
    // Open does both. Only an open file makes use of linesRead.
    enum class FileState { NeverAssigned, Closed, Open } fileState = FileState::Open;
    int linesRead = 0;
    Lines viewLines;
    std::size_t viewCapacity = MemoryLineView::kDefaultTextCapacity;
};

// What is compared after a run. The defaulted comparison takes in each member, so a member added
// here is compared too.
struct Outcome {
    Lines view;
    // Stays empty when the operation did not throw.
    std::string error;
    Lines rest;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints differing outcomes with this. The brackets make empty lines and trailing
// blanks visible.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    const auto print = [&](const char* title, const Lines& lines) {
        out << title << " (" << lines.size() << "):";
        for (const std::string& line : lines) {
            out << " [" << line << "]";
        }
        out << "\n";
    };
    print("view", outcome.view);
    out << "error: " << outcome.error << "\n";
    print("rest", outcome.rest);
    return out;
}

// The type is part of the text, so two exceptions with equal messages but different classes do not
// pass as the same.
std::string Describe(const std::exception& failure) {
    return std::string(typeid(failure).name()) + ": " + failure.what();
}

// The lines a line-by-line reading finds after the operation: the file's position made visible.
Lines RestOfFile(InputFile& file) {
    Lines rest;
    // A failure while reading becomes the last line of the result instead of ending the test, so
    // files that cannot be read are compared as well.
    try {
        while (!file.AtEnd()) {
            rest.emplace_back(file.ReadLine());
        }
    } catch (const Exception& failure) {
        rest.push_back(Describe(failure));
    }
    return rest;
}

// Observe calls this before its try block, so a failure during the preparation is not taken for an
// error of the operation.
void Prepare(InputFile& file, const std::string& path, const StartState& setup,
             MemoryLineView& view) {
    if (setup.fileState != StartState::FileState::NeverAssigned) {
        file.Assign(path);
    }
    if (setup.fileState == StartState::FileState::Open) {
        file.Reset();
        for (int i = 0; i < setup.linesRead; ++i) {
            file.ReadLine();
        }
    }
    // A small view takes what fits of its starting lines.
    try {
        for (const std::string& line : setup.viewLines) {
            view.Append(line);
        }
    } catch (const EOutOfResources&) {
    }
}

// position, where given, takes the file's position after the operation.
template <typename Runner, typename Run>
Outcome Observe(Runner& runner, const std::string& path, const StartState& setup, const Run& run,
                std::optional<InputFile::Mark>* position = nullptr) {
    MemoryLineView view(setup.viewCapacity);
    Prepare(runner.File(), path, setup, view);
    Outcome outcome;
    try {
        run(runner, view);
    } catch (const std::exception& failure) {
        outcome.error = Describe(failure);
    }
    if (position != nullptr && runner.File().IsOpen()) {
        *position = runner.File().MarkReadPosition();
    }
    outcome.view = ViewLines(view);
    outcome.rest = RestOfFile(runner.File());
    return outcome;
}

// Builds a new viewer and a new reference for each call, so no buffer or position carries over
// from an earlier case.
void ExpectSameBothWays(const std::string& path, std::size_t blockSize, const StartState& setup,
                        const Operation& operation) {
    SCOPED_TRACE(operation.name + ", block size " + std::to_string(blockSize) +
                 ", lines read before " + std::to_string(setup.linesRead));
    Viewer fast(blockSize);
    LineByLine reference(blockSize);
    const Outcome fastOutcome = Observe(fast, path, setup, operation.fast);
    const Outcome referenceOutcome = Observe(reference, path, setup, operation.reference);
    // A failed ASSERT leaves only this function, which is why the loops that call it test
    // HasFatalFailure.
    ASSERT_EQ(fastOutcome, referenceOutcome);
}

// gzip in three members, as block-wise compressors and joined downloads write it.
std::string GzipMembers(const std::string& content) {
    const std::size_t part = content.size() / 3 + 1;
    std::string members;
    for (std::size_t at = 0; at < content.size() || members.empty(); at += part) {
        members += Gzip(content.substr(std::min(at, content.size()), part));
    }
    return members;
}

std::vector<Format> CompressedFormats() {
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    formats.push_back({"gzip members", Compression::Gzip, GzipMembers});
    return formats;
}

// The content offset of the next line's first byte: an LF owed to a CR is passed.
std::optional<std::uint64_t> LineStart(const std::optional<InputFile::Mark>& mark,
                                       const std::string& content) {
    if (!mark) {
        return std::nullopt;
    }
    const bool passLineFeed = mark->lineFeedOwed && mark->offset < content.size() &&
                              content[mark->offset] == LineEnds::kLineFeed;
    return mark->offset + (passLineFeed ? 1 : 0);
}

// The operation on the compressed copy gives the view, error, position and rest that it gives
// on the plain file, and that a line-by-line reading of the plain file gives.
void ExpectCompressedAsPlain(const std::string& content, const std::string& plainPath,
                             const std::string& compressedPath, std::size_t blockSize,
                             const StartState& setup, const Operation& operation) {
    SCOPED_TRACE(operation.name + ", block size " + std::to_string(blockSize) +
                 ", lines read before " + std::to_string(setup.linesRead));
    Viewer compressed(blockSize);
    Viewer plain(blockSize);
    LineByLine reference(blockSize);
    std::optional<InputFile::Mark> compressedPosition;
    std::optional<InputFile::Mark> plainPosition;
    const Outcome compressedOutcome =
        Observe(compressed, compressedPath, setup, operation.fast, &compressedPosition);
    const Outcome plainOutcome = Observe(plain, plainPath, setup, operation.fast, &plainPosition);
    const Outcome referenceOutcome = Observe(reference, plainPath, setup, operation.reference);
    ASSERT_EQ(compressedOutcome, referenceOutcome);
    ASSERT_EQ(compressedOutcome, plainOutcome);
    ASSERT_EQ(LineStart(compressedPosition, content), LineStart(plainPosition, content));
}

// Bytes that make record, header and line-end cases likely: separators, split CR LF pairs,
// field names in both cases, the end-of-file byte and NUL (which the view refuses). About half
// the files end their first line with LF, so that both line-end styles meet every mix.
std::string RandomFile(std::mt19937& random) {
    // Entries listed twice are drawn twice as often. Pieces join without a gap, so $$$ followed by
    // $ makes a separator, and a CR followed by an LF makes a pair.
    static const std::vector<std::string> pieces = {
        "<a>",    "<A>",  "x1",       "X1",     "$$$$",        "$$$",
        "$",      "\r",   "\r",       "\r\n",   "\r\n",        "\n",
        "\n",     "a",    "1",        " ",      "<a>\r\n$$$$", "<a>\n1",
        "$$$$\n", "\n\r", "$$$$\r\n", "\r\r\n", "\x1a",        std::string(1, '\0')};
    static const std::vector<std::string> lineFeedFirst = {"\n", "<a>\n", "$$$$\n", "x1 \n"};
    std::uniform_int_distribution<int> length(0, 80);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string bytes;
    if (random() % 2 == 0) {
        bytes = lineFeedFirst[random() % lineFeedFirst.size()];
    }
    // Up to 80 pieces follow. With none of them and no first line from above, the file is empty,
    // which is a case too.
    for (int n = length(random); n > 0; --n) {
        const std::string& piece = pieces[pick(random)];
        // The end-of-file and NUL bytes are rare, so most files are read to their physical end.
        if ((piece == "\x1a" || piece[0] == '\0') && random() % 8 != 0) {
            continue;
        }
        bytes += piece;
    }
    return bytes;
}

// The list must not be empty, as size() - 1 would wrap around. The result refers into the list, so
// the list has to outlive it.
template <typename T> const T& PickFrom(std::mt19937& random, const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)];
}

Operation RandomOperation(std::mt19937& random) {
    // Some names hold line-end bytes: one with an LF can match only where the LF stays inside a
    // line.
    static const std::vector<std::string> fields = {"<a>", "<A>", "a",     "x1",    "$$$$", "$",
                                                    "",    "\r",  "\n<a>", "<a>\r", "1 "};
    static const std::vector<std::string> contents = {"1",    "X1",  "x",  "",     "$",
                                                      "$$$$", "<a>", "\n", "a\rb", "\x1a"};
    // Beside record numbers there are zero, a negative number, a word and an empty text, so that
    // empty views and errors are compared as well.
    static const std::vector<std::string> numbers = {"-1", "0", "1",  "2",   "3",
                                                     "4",  "7", "30", "abc", ""};
    static const std::vector<std::string> counts = {"-5", "0", "1", "2", "3", "9", "40", "", "x"};
    // Next is not drawn here; the pipe test runs it.
    switch (random() % 3) {
    case 0:
        return Goto(PickFrom(random, numbers));
    case 1:
        return Find(PickFrom(random, fields), PickFrom(random, contents), random() % 3 != 0);
    default:
        return Display(PickFrom(random, counts), PickFrom(random, counts));
    }
}

StartState RandomStartState(std::mt19937& random) {
    static const std::vector<std::string> viewPieces = {"<a>", "1", "x1", "$$$$", "", "<A> x1"};
    StartState setup;
    // Of twenty values, 0 gives a file never assigned, 1 a closed one and the other eighteen an
    // open one, so most trials test reading and not errors.
    const int state = static_cast<int>(random() % 20);
    setup.fileState = state == 0   ? StartState::FileState::NeverAssigned
                      : state == 1 ? StartState::FileState::Closed
                                   : StartState::FileState::Open;
    setup.linesRead = static_cast<int>(random() % 6);
    for (int n = static_cast<int>(random() % 5); n > 0; --n) {
        setup.viewLines.push_back(PickFrom(random, viewPieces));
    }
    // One trial in six gets a capacity of 20 to 59, small enough for an operation to run out of
    // room halfway.
    if (random() % 6 == 0) {
        setup.viewCapacity = 20 + random() % 40;
    }
    return setup;
}

TEST(ScanProperty, RandomFilesGiveWhatLineByLineReadingGives) {
    // Blocks of one byte split every pair and separator, while 4096 holds any of these files
    // whole: 80 pieces of at most 9 bytes and a first line of at most 5 make 725.
    const std::vector<std::size_t> blockSizes = {1, 2, 3, 4, 5, 7, 13, 64, 4096};
    // The fixed seed repeats the same trials on each run of a build, so the trial number in the
    // trace leads back to the case.
    std::mt19937 random(20240607);
    const TempDir dir;
    for (int trial = 0; trial < 6000; ++trial) {
        const std::string path = dir.Write("random.sdf", RandomFile(random));
        const std::size_t blockSize = PickFrom(random, blockSizes);
        const StartState setup = RandomStartState(random);
        const Operation operation = RandomOperation(random);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ExpectSameBothWays(path, blockSize, setup, operation);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A pipe cannot be read again: the search from the lines on show and "Next Record" read it once,
// and a small view makes lines and records too long to hold likely.
TEST(ScanProperty, RandomFilesThroughAPipeGiveWhatLineByLineReadingGives) {
    const std::vector<std::size_t> blockSizes = {1, 2, 3, 5, 13, 4096};
    std::mt19937 random(20250101);
    const TempDir dir;
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int trial = 0; trial < 1500; ++trial) {
        const std::string bytes = RandomFile(random);
        // The reference reads the same bytes from an ordinary file, which leaves the pipe to the
        // fast viewer alone.
        const std::string path = dir.Write("random.sdf", bytes);
        const std::size_t blockSize = PickFrom(random, blockSizes);
        StartState setup = RandomStartState(random);
        // The random state may be closed or never assigned, but here the operation has to meet an
        // open pipe.
        setup.fileState = StartState::FileState::Open;
        if (random() % 2 == 0) {
            // About half the trials narrow the view to a capacity of 8 to 47.
            setup.viewCapacity = 8 + random() % 40;
        }
        static const std::vector<std::string> fields = {"<a>", "a", "$$$$", "1 "};
        static const std::vector<std::string> contents = {"1", "X1", "$", ""};
        // Only operations that read forward are drawn. A search from the start resets the file
        // first, and bytes taken from a pipe do not come back.
        const Operation operation =
            random() % 3 == 0 ? Next()
                              : Find(PickFrom(random, fields), PickFrom(random, contents), false);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + operation.name + ", block size " +
                     std::to_string(blockSize) + ", view capacity " +
                     std::to_string(setup.viewCapacity));
        // The bytes wait in the pipe, its writer gone, held open by a reader that reads nothing.
        const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // Opening a pipe for writing waits for a reader, so the holder has to be open by now; its
        // own O_NONBLOCK open returns without waiting for a writer.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // The bytes go in before anything reads them, so they have to fit into the pipe's buffer.
        // They are at most 725, and a Linux pipe holds 64 KiB by default.
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(writer);
        Viewer fast(blockSize);
        LineByLine reference(blockSize);
        // The holder stays open until this has run. With no reader open, the waiting bytes would
        // be discarded as soon as the writer closed.
        const Outcome fastOutcome = Observe(fast, fifo, setup, operation.fast);
        ::close(holder);
        const Outcome referenceOutcome = Observe(reference, path, setup, operation.reference);
        ASSERT_EQ(fastOutcome, referenceOutcome);
    }
}

// A FIFO fed piece by piece, each piece written once the reader has taken the one before, so
// that every read ends where a piece ends, as reads from a pipe fed by a slower writer do.
class PacedPipe {
public:
    PacedPipe(const std::string& fifo, std::string bytes, std::vector<std::size_t> pieceEnds)
        : holder_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)),
          writer_(::open(fifo.c_str(), O_WRONLY)), bytes_(std::move(bytes)),
          pieceEnds_(std::move(pieceEnds)), thread_([this] { Feed(); }) {}
    ~PacedPipe() {
        // A reader that stopped early leaves bytes behind: the holder takes them.
        stopping_ = true;
        char scrap[4096];
        while (!fed_) {
            if (::read(holder_, scrap, sizeof scrap) <= 0) {
                std::this_thread::yield();
            }
        }
        thread_.join();
        ::close(holder_);
    }
    PacedPipe(const PacedPipe&) = delete;
    PacedPipe& operator=(const PacedPipe&) = delete;

private:
    void Feed() {
        std::size_t at = 0;
        for (const std::size_t end : pieceEnds_) {
            for (; at < end && !stopping_;) {
                const ssize_t written = ::write(writer_, bytes_.data() + at, end - at);
                if (written <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(written);
            }
            while (!stopping_ && Unread() > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        ::close(writer_);
        fed_ = true;
    }

    int Unread() const {
        int unread = 0;
        return ::ioctl(writer_, FIONREAD, &unread) == 0 ? unread : 0;
    }

    int holder_;
    int writer_;
    std::string bytes_;
    std::vector<std::size_t> pieceEnds_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> fed_ = false;
    std::thread thread_;
};

// "Find!" on the bytes fed through a pipe in the pieces given shows what it shows on the same
// bytes in a file, and what a line-by-line reading shows.
void ExpectPipeAsFile(const std::string& bytes, const std::vector<std::size_t>& pieceEnds,
                      std::size_t blockSize, const Operation& operation) {
    SCOPED_TRACE(operation.name + ", block size " + std::to_string(blockSize) + ", " +
                 std::to_string(pieceEnds.size()) + " pieces");
    const TempDir dir;
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string path = dir.Write("same.sdf", bytes);
    StartState setup;
    setup.viewLines = {"on show"};
    Outcome pipeOutcome;
    {
        const PacedPipe pipe(fifo, bytes, pieceEnds);
        Viewer throughPipe(blockSize);
        pipeOutcome = Observe(throughPipe, fifo, setup, operation.fast);
    }
    Viewer fromFile(blockSize);
    const Outcome fileOutcome = Observe(fromFile, path, setup, operation.fast);
    LineByLine reference(blockSize);
    const Outcome referenceOutcome = Observe(reference, path, setup, operation.reference);
    ASSERT_EQ(fileOutcome, referenceOutcome);
    ASSERT_EQ(pipeOutcome, fileOutcome);
}

std::vector<Operation> FindsOfField(const std::string& field, const std::string& content) {
    return {Find(field, content, true), Find(field, content, false)};
}

// A record longer than the search holds, read so far up to a lone CR, with the field name in
// the next read: the LF that might follow the CR is looked for before the lines are let go.
TEST(ScanProperty, ALongRecordThroughAPipeIsSearchedPastALoneCrAtAReadsEnd) {
    const std::string bytes = "a\r\n$$$$\r\nx\rxx\r\nxxxxxxxxxxx\rxxxxxxxxxxxx\r\nxx\r\nxxx\r\n"
                              "xxxxxx\r\nxxxxx\rxxx\rx\rCR\r194";
    std::vector<std::size_t> blockSizes{InputFile::kDefaultBlockSize};
    for (std::size_t blockSize = 1; blockSize <= 64; ++blockSize) {
        blockSizes.push_back(blockSize);
    }
    for (const std::size_t blockSize : blockSizes) {
        for (const Operation& operation : FindsOfField("CR", "194")) {
            ExpectPipeAsFile(bytes, {bytes.size()}, blockSize, operation);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // The same at the usual block size, where a pipe hands over 64 KiB at a time.
    constexpr std::size_t kPipeRead = 64 * 1024;
    std::string chunks = "a\r\n$$$$\r\n";
    std::vector<std::size_t> pieceEnds{chunks.size()};
    for (int chunk = 0; chunk < 33; ++chunk) {
        chunks += std::string(kPipeRead - 1, 'x') + "\r";
        pieceEnds.push_back(chunks.size());
    }
    chunks += "CR\r194";
    pieceEnds.push_back(chunks.size());
    for (const Operation& operation : FindsOfField("CR", "194")) {
        ExpectPipeAsFile(chunks, pieceEnds, InputFile::kDefaultBlockSize, operation);
    }
}

// Records of up to 120 short lines, many ended by a lone CR, one line of each holding the field
// name CR with a value line after it; the line before that is often longer than the search holds
// at blockSize. The pieces a pipe hands them over in often end right after a lone CR; half the
// files end with the value line itself, handed over after such a piece.
std::string LongRecordsWithLoneCrs(std::mt19937& random, std::size_t blockSize,
                                   std::vector<std::size_t>& pieceEnds) {
    std::string bytes = "a\r\n";
    const auto endLine = [&](bool loneCr, bool endsPiece) {
        bytes += loneCr ? "\r" : "\r\n";
        if (loneCr && endsPiece) {
            pieceEnds.push_back(bytes.size());
        }
    };
    const auto headerAndValue = [&](bool endsFile) {
        bytes += random() % 3 == 0 ? "xCR" : "CR";
        endLine(random() % 2 == 0, false);
        bytes += random() % 4 == 0 ? "19" : "194";
        if (!endsFile) {
            endLine(random() % 2 == 0, random() % 2 == 0);
        }
    };
    const bool endsWithValue = random() % 2 == 0;
    const int records = 1 + static_cast<int>(random() % 3);
    for (int record = 0; record < records; ++record) {
        const bool endsFile = endsWithValue && record + 1 == records;
        const int lines = static_cast<int>(random() % 120);
        const int header = endsFile ? lines : static_cast<int>(random() % (lines + 1));
        for (int line = 0; line < header; ++line) {
            const bool longLine = line + 1 == header && random() % 3 == 0;
            bytes +=
                std::string(longLine ? 8 * blockSize + random() % blockSize : random() % 24, 'x');
            const bool beforeLastHeader = endsFile && line + 1 == header;
            endLine(random() % 2 == 0 || beforeLastHeader,
                    random() % 2 == 0 || (beforeLastHeader && random() % 4 != 0));
        }
        headerAndValue(endsFile);
        for (int line = header + 1; line <= lines; ++line) {
            bytes += std::string(random() % 24, 'x');
            endLine(random() % 2 == 0, random() % 2 == 0);
        }
        if (!endsFile && (record + 1 < records || random() % 2 == 0)) {
            bytes += "$$$$\r\n";
        }
    }
    for (int extra = static_cast<int>(random() % 8); extra > 0; --extra) {
        pieceEnds.push_back(random() % bytes.size());
    }
    pieceEnds.push_back(bytes.size());
    std::sort(pieceEnds.begin(), pieceEnds.end());
    return bytes;
}

TEST(ScanProperty, LongRecordsThroughAPipeInShortPiecesGiveWhatTheFileGives) {
    std::mt19937 random(20261229);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<std::size_t> blockSizes = {
            1, 2, 3, 7, 16, 1 + static_cast<std::size_t>(random() % 64)};
        const std::size_t blockSize = PickFrom(random, blockSizes);
        std::vector<std::size_t> pieceEnds;
        const std::string bytes = LongRecordsWithLoneCrs(random, blockSize, pieceEnds);
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (const Operation& operation : FindsOfField("CR", "194")) {
            ExpectPipeAsFile(bytes, pieceEnds, blockSize, operation);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Every block size up to the file's length puts a block edge inside each "$$$$", each CR LF
// pair and right after each separator line and each LF.
TEST(ScanProperty, EveryBlockEdgeGivesWhatLineByLineReadingGives) {
    const std::vector<std::string> files = {
        "A\r\n$$$$\r\nB\r\nx$$$$y\r\nC",
        "$$$$\r$$$$\n\r\n$$$$ $$$$\r\n\r\nD\x1a$$$$\r\nE",
        "<a>\r\n1\r\n$$$$\r\n\r\n<A>\r\n$$$$1\r\n",
        "A\n$$$$\nB\r\nx$$$$y\rC\n\n<a>\r\n1\n$$$$",
        "<a>\n1\r\n$$$$\r\n\r<A>\n$$$$1\n\x1a$$$$\nE",
    };
    // In the first text $$$$ and x$$$$y end two records, so 3 shows the unterminated C and 4 shows
    // nothing.
    const std::vector<Operation> operations = {Goto("2"),
                                               Goto("3"),
                                               Goto("4"),
                                               Display("1", "2"),
                                               Display("3", "9"),
                                               Display("5", "1"),
                                               Find("<a>", "1", true),
                                               Find("\n", "d", true)};
    const TempDir dir;
    for (const std::string& bytes : files) {
        const std::string path = dir.Write("edges.sdf", bytes);
        // The last size is one byte more than the file, so that one round has no block edge inside
        // the text.
        for (std::size_t blockSize = 1; blockSize <= bytes.size() + 1; ++blockSize) {
            for (const Operation& operation : operations) {
                ExpectSameBothWays(path, blockSize, StartState{}, operation);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Makes records that are far longer than the blocks they are read in.
std::string Repeated(const std::string& piece, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += piece;
    }
    return repeated;
}

TEST(ScanProperty, PairingCasesGiveWhatLineByLineReadingGives) {
    struct Case {
        std::string bytes;
        std::string field;
        std::string content;
    };
    // No expected results are written down: the reference supplies them, and the comments name the
    // rule at stake.
    const std::vector<Case> cases = {
        // An LF inside a line is a byte of it; the LF of a line end is not.
        {"x\n<a>\r\n0\r\n<a>\r\n1\r\n$$$$\r\n", "\n<a>", "1"},
        {"x\n<a>\r\n1\r\n$$$$\r\n", "\n<A>", "1"},
        // A header that ends its record has no value line, not even the next record's first.
        {"0\r\n<a>$$$$\r\n1\r\n$$$$\r\n", "<a>", "1"},
        // A separator line after a header is its value line.
        {"<a>\r\nx1$$$$\r\n2\r\n$$$$\r\n", "<a>", "X1"},
        // The value line is never itself a header.
        {"<a>\r\n<a>\r\n1\r\n", "<a>", "1"},
        {"<a>\r\n<a>\r\n1\r\n", "<a>", "<A>"},
        // The last line has no line after it; the end-of-file byte ends the file.
        {"0\r\n$$$$\r\n<a>", "<a>", "1"},
        {"$$$$\r<a>\r1\x1a\r\n$$$$", "<a>", "1"},
        {"$$$$\r<a>\r\x1a"
         "1",
         "<a>", "1"},
        // A record longer than the scan holds is read again from its start, also when the
        // end-of-file byte was met meanwhile.
        {"$$$$\r\n" + Repeated("0\r\n", 40) +
             "<a>\r\n1\x1a"
             "$$$$",
         "<a>", "1"},
        {Repeated("0\r", 40) + "\n<a>\r\n1\r\n$$$$\r\n2", "<A>", "1"},
        // LF alone ends no line where the first line end is a CR, and every line where it is
        // an LF; a field name holding an LF is then in no line.
        {"<a>\r<a>\n1\n$$$$\n<a>\n1\n", "<a>", "1"},
        {"<a>\n1\n$$$$\n<a>\n1\n", "<a>", "1"},
        {"0\n<a>\r\n2\r$$$$\n<a>\r1\n", "<A>", "1"},
        {"0\n<a>\n1\n$$$$\n", "\n<a>", "1"},
        {"<a>\n\n1\n<a>\n\r1\n$$$$\n", "<a>", "1"},
        {Repeated("0\n", 40) + "<a>\r\n1\n$$$$\n2", "<A>", "1"},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("case.sdf", c.bytes);
        // The repeated lines take 80 to 120 bytes, many times the largest block here.
        for (std::size_t blockSize = 1; blockSize <= 9; ++blockSize) {
            for (bool fromStart : {true, false}) {
                StartState setup;
                // A search from here looks at this line first. It holds no field and has no line
                // after it, so the search goes on into the file from its first line, and both
                // rounds cover the same records.
                setup.viewLines = {"0"};
                ExpectSameBothWays(path, blockSize, setup, Find(c.field, c.content, fromStart));
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// The first line end lies beyond the first block of the default size, and decides the style.
TEST(ScanProperty, LongFirstLineGivesWhatLineByLineReadingGives) {
    const std::string firstLine(300 * 1024, '1');
    // In the first text 1 is the value line of <a>. In the second a CR comes first, so the LF in
    // "<a>\n1" ends no line: the value line is then $$$$, and the search for 1 finds nothing.
    const std::vector<std::string> rests = {"\n<a>\n1\n$$$$\n<a>\r\n2\r\n$$$$\n",
                                            "\r<a>\n1\r$$$$\r\n<a>\r2\r\n$$$$"};
    const std::vector<Operation> operations = {Goto("2"), Goto("3"), Display("2", "3"),
                                               Find("<a>", "2", true), Find("<a>", "1", true)};
    const TempDir dir;
    for (const std::string& rest : rests) {
        const std::string path = dir.Write("long.sdf", firstLine + rest);
        // Written with its type because the braced list needs elements of one type.
        for (std::size_t blockSize : {std::size_t{4096}, InputFile::kDefaultBlockSize}) {
            for (const Operation& operation : operations) {
                ExpectSameBothWays(path, blockSize, StartState{}, operation);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(ScanProperty, RealSdFileGivesWhatLineByLineReadingGives) {
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    // With an empty sample the comparisons would agree without testing anything.
    ASSERT_FALSE(sample.empty());
    // The search for <ID> with ZINC is answered by the lines on show set below and reads no file.
    // ZINC03815 is not in their ZINC03814457, so that search goes on into the file. $$$$ with
    // empty content finds nothing: a separator is the last line of its record and has no value
    // line.
    const std::vector<Operation> operations = {
        Goto("1"),
        Goto("2"),
        Goto("24"),
        Goto("47"),
        Goto("48"),
        Goto("49"),
        Find("<id>", "zinc03814459", true),
        Find("<ID>", "ZINC", false),
        Find("<Cluster>", "no such value", true),
        Find("<no_such_field>", "1", true),
        Find("$$$$", "", true),
        Find("> <id>", "ZINC03815", false),
        Display("0", "100"),
        Display("1000", "100"),
        Display("2500", "3000"),
        Display("-1", "7"),
    };
    const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
    // 61 bytes hold a search window far smaller than a record.
    const std::vector<std::size_t> blockSizes = {61, 509, 4096, 65536};
    const TempDir dir;
    for (const std::string& lineEnd : lineEnds) {
        const std::string path = dir.Write("cdk2.sdf", WithLineEnds(sample, lineEnd));
        for (std::size_t blockSize : blockSizes) {
            for (const Operation& operation : operations) {
                // Three lines read before must make no difference to operations that reset the
                // file, but they move the place from which a search from here reads on.
                for (int linesRead : {0, 3}) {
                    StartState setup;
                    setup.linesRead = linesRead;
                    setup.viewLines = {"> <id>", "ZINC03814457", "$$$$"};
                    ExpectSameBothWays(path, blockSize, setup, operation);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Every compression, gzip in several members too, read down to a byte a read of the stored file
// and of the content; a real file's records at a small and the usual block size.
TEST(ScanProperty, CompressedCopiesOfRandomFilesGiveWhatThePlainFileGives) {
    const std::vector<std::size_t> blockSizes = {1, 2, 3, 5, 13, 64, 4096};
    const std::vector<Format> formats = CompressedFormats();
    std::mt19937 random(20261215);
    const TempDir dir;
    for (int trial = 0; trial < 1500; ++trial) {
        const std::string bytes = RandomFile(random);
        const Format& format = PickFrom(random, formats);
        const std::string plainPath = dir.Write("random.sdf", bytes);
        const std::string compressedPath = dir.Write("random.sdf.z", format.compress(bytes));
        const std::size_t blockSize = PickFrom(random, blockSizes);
        const StartState setup = RandomStartState(random);
        const Operation operation = random() % 8 == 0 ? Next() : RandomOperation(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + format.name);
        ExpectCompressedAsPlain(bytes, plainPath, compressedPath, blockSize, setup, operation);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(ScanProperty, CompressedCopiesOfARealSdFileGiveWhatThePlainFileGives) {
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    ASSERT_FALSE(sample.empty());
    const std::vector<Operation> operations = {Goto("2"),
                                               Goto("48"),
                                               Goto("49"),
                                               Next(),
                                               Find("<ID>", "ZINC03815", false),
                                               Find("<id>", "zinc03814459", true),
                                               Find("<Cluster>", "no such value", true),
                                               Display("1000", "100"),
                                               Display("-1", "7")};
    const TempDir dir;
    for (const char* lineEnd : {"\r\n", "\n"}) {
        const std::string bytes = WithLineEnds(sample, lineEnd);
        const std::string plainPath = dir.Write("cdk2.sdf", bytes);
        for (const Format& format : CompressedFormats()) {
            SCOPED_TRACE(format.name);
            const std::string compressedPath = dir.Write("cdk2.sdf.z", format.compress(bytes));
            for (std::size_t blockSize : {std::size_t{13}, std::size_t{65536}}) {
                for (const Operation& operation : operations) {
                    StartState setup;
                    setup.linesRead = 3;
                    setup.viewLines = {"> <id>", "ZINC03814457", "$$$$"};
                    ExpectCompressedAsPlain(bytes, plainPath, compressedPath, blockSize, setup,
                                            operation);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Plain loops that say what the block scans must answer.
std::size_t NaiveFind(std::string_view text, std::string_view pattern, bool ignoreCase) {
    // An empty pattern counts as not found, unlike in std::string::find.
    if (pattern.empty() || pattern.size() > text.size()) {
        return ByteScan::npos;
    }
    for (std::size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        const std::string_view candidate = text.substr(start, pattern.size());
        // Only the candidate is folded, so with ignoreCase the caller must pass a pattern that is
        // already upper-cased.
        if (ignoreCase ? UpperAscii(candidate) == pattern : candidate == pattern) {
            return start;
        }
    }
    return ByteScan::npos;
}

TEST(ScanProperty, BlockScansAgreeWithPlainLoops) {
    std::mt19937 random(7);
    // The bytes @, [, ` and { lie right beside the letter ranges, where a fold that is off by one
    // shows. \xe4 and \xc4 differ by 0x20 as a and A do, but are not ASCII. The 13 must match the
    // number of bytes in the literal; the NUL is added apart.
    const std::string alphabet = std::string("aAzZ@`[{$\r\n\xe4\xc4", 13) + std::string(1, '\0');
    for (int trial = 0; trial < 8000; ++trial) {
        // Long texts cross the bulk counter's runs.
        std::string text(random() % 8 == 0 ? random() % 9000 : random() % 70, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        // Zero to four bytes, so the empty pattern turns up as well.
        std::string pattern(random() % 5, ' ');
        for (char& c : pattern) {
            c = alphabet[random() % alphabet.size()];
        }
        const std::string upperPattern = UpperAscii(pattern);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(ByteScan::Find(text, pattern), NaiveFind(text, pattern, false));
        ASSERT_EQ(ByteScan::FindUpperAscii(text, upperPattern),
                  NaiveFind(text, upperPattern, true));
        // rfind reports an empty pattern at the end of the text, whereas FindLast must answer
        // npos, so the model sets that case apart.
        const std::size_t last =
            text.empty() || pattern.empty() ? std::string::npos : text.rfind(pattern);
        ASSERT_EQ(ByteScan::FindLast(text, pattern),
                  pattern.size() > text.size() ? std::string::npos : last);
        const char byte = alphabet[random() % alphabet.size()];
        const std::size_t n = 1 + random() % 8;
        std::size_t count = 0;
        std::size_t nth = ByteScan::npos;
        for (std::size_t i = 0; i < text.size() && nth == ByteScan::npos; ++i) {
            // The count rises only on a match, and the loop stops at the nth. With fewer than n
            // matches nth stays npos and count is their total.
            if (text[i] == byte && ++count == n) {
                nth = i;
            }
        }
        const ByteScan::NthByte found = ByteScan::FindNthByte(text, byte, n);
        ASSERT_EQ(found.offset, nth);
        // The count is compared only when the nth byte is absent; nothing is asked of it
        // otherwise.
        if (nth == ByteScan::npos) {
            ASSERT_EQ(found.count, count);
        }
        // The drawn byte may itself be a CR, so equal wanted bytes are covered too.
        ASSERT_EQ(ByteScan::FindEitherByte(text, '\r', byte), text.find_first_of({'\r', byte}));
        // A CR LF pair counts once, at its CR.
        count = 0;
        nth = ByteScan::npos;
        for (std::size_t i = 0; i < text.size() && nth == ByteScan::npos; ++i) {
            // An LF counts only when no CR stands right before it. In \r\n\n\r the line ends are
            // at 0, 2 and 3, so n = 2 gives offset 2.
            const bool lineEnd =
                text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
            if (lineEnd && ++count == n) {
                nth = i;
            }
        }
        const ByteScan::NthByte pairFound = ByteScan::FindNthOfPair(text, '\r', '\n', n);
        ASSERT_EQ(pairFound.offset, nth);
        if (nth == ByteScan::npos) {
            ASSERT_EQ(pairFound.count, count);
        }
    }
}

} // namespace
