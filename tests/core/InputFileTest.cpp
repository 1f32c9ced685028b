// The input file: line rules at every block size, bulk moves, states and error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Errors.h"
#include "TempDir.h"
#include "text/InputFile.h"

using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace {

// Checks InputFile by writing files with known bytes, opening them with Assign and then Reset, and
// comparing the lines ReadLine gives, or those left after a bulk move, with a table. The tables
// run at several block sizes, since tiny blocks put CR LF pairs and search patterns across block
// borders, where the results must stay the same. Failures are compared as numeric codes through
// CodeOf. The last test drives ReadWindow by itself, a byte buffer that can drop one line feed
// still owed from an earlier block.
const std::size_t kBlockSizes[] = {1, 2, 3, 5, 128, InputFile::kDefaultBlockSize};

// Reads on from wherever the file stands, so after a bulk move it gives exactly the lines that
// move left over.
Lines ReadAll(InputFile& file) {
    Lines lines;
    while (!file.AtEnd()) {
        lines.emplace_back(file.ReadLine());
    }
    return lines;
}

// Gives the code of the EInOutError thrown, or 0 when nothing is thrown, so a failure that did not
// happen shows up as a wrong code. Exceptions of other types pass through to the test.
int CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), InOutErrorMessage(e.Code()));
        return e.Code();
    }
    return 0;
}

} // namespace

TEST(InputFile, LineRulesHoldAtEveryBlockSize) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // The byte 0x1A ends the input. Text before it on its line still makes a line, but nothing
    // before it makes none: "A\x1a" gives "A", while "\x1a" alone gives no lines. The "A\x1a"
    // literal is split because the B after it would be read as one more hex digit, and the s
    // suffix keeps zero bytes that would otherwise cut the string short.
    const Case cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},
        {"A\r\r\nB", {"A", "", "B"}},
        {"A\r\n\r\n", {"A", ""}},
        // CR first: an LF that does not follow a CR is a byte of the line.
        {"A\r\n\nB", {"A", "\nB"}},
        {"A\rB\nC\r\n", {"A", "B\nC"}},
        // LF first: LF, CR LF and a lone CR all end a line.
        {"A\nB\n", {"A", "B"}},
        {"A\n\r\nB", {"A", "", "B"}},
        {"A\nB\rC\r\n\nD\n\rE", {"A", "B", "C", "", "D", "", "E"}},
        {"\n\r\r\n\n", {"", "", "", ""}},
        {"A\n\x1a\rB\nC", {"A"}},
        {"\r\n", {""}},
        {"\r\r", {"", ""}},
        {"A\x1a"
         "B\r\nC",
         {"A"}},
        {"A\r\n\x1a\r\nB", {"A"}},
        {"A\r\x1a\n", {"A"}},
        {"\x1a", {}},
        {"a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
        {"\xff\xfe\r\n", {"\xff\xfe"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("lines", c.bytes);
        for (std::size_t blockSize : kBlockSizes) {
            // A block of 1 parts each CR LF, so the LF arrives after its CR has already ended the
            // line and must still be dropped: "A\r\nB" gives "A", "B" and not "A", "\nB".
            InputFile file(blockSize);
            file.Assign(path);
            file.Reset();
            EXPECT_EQ(ReadAll(file), c.lines) << "block " << blockSize << ": " << c.bytes;
            EXPECT_TRUE(file.AtEnd());
            // Reading past the end gives an empty line and no error, unlike reading a file that is
            // not open.
            EXPECT_EQ(file.ReadLine(), "");
        }
    }
}

TEST(InputFile, LongLineComesBackWholeAndRewindSeesTheSameEnd) {
    const std::string longLine(100000, 'x');
    TempDir dir;
    // The 0x1A stands inside the second line, so " tail" is never reached. With blocks of 7 bytes
    // the long line alone spans over 14,000 blocks and must still come back in one piece.
    const std::string path = dir.Write("long", longLine + "\r\nmid\x1a tail\r\n");
    for (std::size_t blockSize :
         {std::size_t{7}, std::size_t{4096}, InputFile::kDefaultBlockSize}) {
        InputFile file(blockSize);
        file.Assign(path);
        file.Reset();
        EXPECT_EQ(ReadAll(file), (Lines{longLine, "mid"}));
        // Reset on an open file goes back to the start, so the end met at 0x1A has to be forgotten
        // and then found again.
        file.Reset();
        EXPECT_EQ(ReadAll(file), (Lines{longLine, "mid"}));
    }
}

// The line-end style comes from the file's first CR or LF, however far into the file it stands.
TEST(InputFile, FirstLineEndBeyondTheFirstBlockDecidesTheStyle) {
    // 307,200 bytes are exactly 75 blocks of 4096, so at that size the style is still undecided
    // after 75 blocks.
    const std::string firstLine(300 * 1024, 'x');
    struct Case {
        std::string rest;
        Lines lines;
    };
    const Case cases[] = {
        {"\nB\rC\r\nD", {firstLine, "B", "C", "D"}},
        {"\rB\nC\r\nD", {firstLine, "B\nC", "D"}},
        {"\r\nB\nC", {firstLine, "B\nC"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("first", firstLine + c.rest);
        for (std::size_t blockSize : {std::size_t{4096}, InputFile::kDefaultBlockSize}) {
            InputFile file(blockSize);
            file.Assign(path);
            file.Reset();
            EXPECT_EQ(ReadAll(file), c.lines) << "block " << blockSize << ": " << c.rest;
            file.Reset();
            // Here the first move is a skip, which has to settle the style itself. For
            // "\rB\nC\r\nD" the lines left are "B\nC" and "D"; taking LF as a line end would split
            // the first of them.
            EXPECT_EQ(file.SkipLines(1), 1);
            EXPECT_EQ(ReadAll(file), Lines(c.lines.begin() + 1, c.lines.end()));
        }
    }
}

TEST(InputFile, RewindSeesCurrentContents) {
    TempDir dir;
    const std::string path = dir.Write("f", "old\r\n");
    InputFile file;
    file.Assign(path);
    file.Reset();
    EXPECT_EQ(file.ReadLine(), "old");
    // The file is still open when its contents change, so Reset must drop what was buffered
    // instead of going back within it.
    dir.Write("f", "new\r\nmore\r\n");
    file.Reset();
    EXPECT_EQ(ReadAll(file), (Lines{"new", "more"}));
}

TEST(InputFile, BulkMovesStopWhereReadLineWould) {
    // Each move is checked by the line that ReadLine gives next.
    struct Case {
        std::function<bool(InputFile&)> move; // result of the move
        bool expected;
        Lines rest;
    };
    struct File {
        std::string bytes;
        std::vector<Case> cases;
    };
    // The first file is CR first and holds 8 lines, the second LF first with 9; SkipLines(100)
    // returns these counts when the lines run out. A pattern found nowhere gives false and leaves
    // the file at its end, while one in a last line without a line end, as "la" is, still counts
    // as found.
    const File files[] = {
        {"a\r\nb$$$$x\r\n\nc\r$$$$\r\nd\re$$$$f$$$$\r\n$$$"s + "$\r\nlast",
         {
             {[](InputFile& f) { return f.SkipLines(2) == 2; },
              true,
              {"\nc", "$$$$", "d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) { return f.SkipLines(0) == 0; },
              true,
              {"a", "b$$$$x", "\nc", "$$$$", "d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) { return f.SkipLines(100) == 8; }, true, {}},
             {[](InputFile& f) { return f.SkipPastLineContaining("$$$$"); },
              true,
              {"\nc", "$$$$", "d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) {
                  // The three calls pass "b$$$$x", the bare "$$$$" and "e$$$$f$$$$". The last
                  // holds the pattern twice but is passed in one call, because the move goes by
                  // lines and not by matches.
                  return f.SkipPastLineContaining("$$$$") && f.SkipPastLineContaining("$$$$") &&
                         f.SkipPastLineContaining("$$$$");
              },
              true,
              {"$$$$", "last"}},
             {[](InputFile& f) { return f.SkipPastLineContaining("zz"); }, false, {}},
             {[](InputFile& f) { return f.SkipPastLineContaining("la"); }, true, {}},
         }},
        {"a\nb$$$$x\r\n\rc\n$$$$\nd\re$$$$f$$$$\r\n$$$"s + "$\nlast\n",
         {
             {[](InputFile& f) { return f.SkipLines(2) == 2; },
              true,
              {"", "c", "$$$$", "d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) { return f.SkipLines(4) == 4; },
              true,
              {"$$$$", "d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) { return f.SkipLines(100) == 9; }, true, {}},
             {[](InputFile& f) {
                  // After "b$$$$x" and its CR LF comes a lone CR, an empty line of its own. The
                  // second call goes over it and "c" to the bare "$$$$", which leaves "d" next.
                  return f.SkipPastLineContaining("$$$$") && f.SkipPastLineContaining("$$$$");
              },
              true,
              {"d", "e$$$$f$$$$", "$$$$", "last"}},
             {[](InputFile& f) { return f.SkipPastLineContaining("t"); }, true, {}},
         }},
    };
    TempDir dir;
    for (const File& input : files) {
        const std::string path = dir.Write("moves", input.bytes);
        for (std::size_t blockSize : kBlockSizes) {
            for (const Case& c : input.cases) {
                InputFile file(blockSize);
                file.Assign(path);
                file.Reset();
                EXPECT_EQ(c.move(file), c.expected) << "block " << blockSize;
                EXPECT_EQ(ReadAll(file), c.rest) << "block " << blockSize;
            }
        }
    }
}

TEST(InputFile, StatesAndErrorCodes) {
    TempDir dir;
    const std::string existing = dir.Write("exists.sdf", "x\r\n");
    ::mkdir(dir.Path("folder").c_str(), 0755);

    InputFile never;
    EXPECT_EQ(CodeOf([&] { never.Reset(); }), kFileNotAssigned);
    EXPECT_EQ(CodeOf([&] { never.AtEnd(); }), kFileNotOpenForInput);
    EXPECT_EQ(CodeOf([&] { never.ReadLine(); }), kFileNotOpenForInput);
    EXPECT_EQ(CodeOf([&] { never.Close(); }), kFileNotOpen);
    EXPECT_FALSE(never.IsAssigned());

    struct Case {
        std::string path;
        int code;
    };
    // Code 2 is a missing file in a folder that exists, and 5 a folder opened as a file. Code 3
    // covers paths that cannot lead to a file: a missing folder, a file used as a folder, an
    // overlong name, or a zero byte inside. The system would read that last path only up to the
    // zero byte, as "exists", so it has to be refused before the open.
    const Case failingOpens[] = {
        {dir.Path("missing.sdf"), 2},    {dir.Path("no-folder/missing.sdf"), 3},
        {existing + "/below-a-file", 3}, {dir.Path(std::string(5000, 'n')), 3},
        {dir.Path("folder"), 5},         {"exists\0.sdf"s, 3},
    };
    for (const Case& c : failingOpens) {
        InputFile file;
        file.Assign(c.path);
        EXPECT_EQ(CodeOf([&] { file.Reset(); }), c.code) << c.path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(CodeOf([&] { file.AtEnd(); }), kFileNotOpenForInput);
    }

    InputFile file;
    file.Assign(existing);
    // Assigning a path does not open it, so Close fails here just as a second Close does.
    EXPECT_EQ(CodeOf([&] { file.Close(); }), kFileNotOpen);
    file.Reset();
    EXPECT_EQ(file.ReadLine(), "x");
    file.Close();
    EXPECT_EQ(CodeOf([&] { file.Close(); }), kFileNotOpen);
    EXPECT_EQ(CodeOf([&] { file.ReadLine(); }), kFileNotOpenForInput);
    file.Reset(); // a closed file reopens its path at the start
    EXPECT_EQ(file.ReadLine(), "x");
}

TEST(InputFile, MessagesByCode) {
    EXPECT_EQ(InOutErrorMessage(2), "File not found");
    EXPECT_EQ(InOutErrorMessage(3), "Invalid filename");
    EXPECT_EQ(InOutErrorMessage(4), "Too many open files");
    EXPECT_EQ(InOutErrorMessage(5), "File access denied");
    EXPECT_EQ(InOutErrorMessage(104), "I/O error 104");
    // EIO maps to 1000 plus its errno in the errno table's test. A code in that range keeps its
    // number in the message and must not be mistaken for code 5, "File access denied".
    EXPECT_EQ(EInOutError(1005).Message(), "I/O error 1005");
}

// An empty pattern is in no line: a caller that asks for one is stopped where assertions run.
TEST(InputFile, EmptySkipPatternIsRefused) {
    TempDir dir;
    InputFile file;
    file.Assign(dir.Write("f", "a\r\nb\r\n"));
    file.Reset();
    EXPECT_DEATH(file.SkipPastLineContaining(""), "must not be empty");
}

TEST(ReadWindow, KeepsItsBytesAcrossBlocksAndOwesOnlyOneLineFeed) {
    ReadWindow window;
    // Plays the part of a file read: MakeRoom gives the space to write into, and Hold then takes
    // the copied bytes as content.
    const auto hold = [&](std::string_view block) {
        std::memcpy(window.MakeRoom(block.size()), block.data(), block.size());
        window.Hold(block.size());
    };
    hold("a\r");
    window.Consume(2);
    // Stands for a CR that ended a block before its LF was seen. Of the "\n\n" that follows, only
    // the first LF is dropped; the second is content.
    window.OweLineFeed();
    hold("\n\nb");
    EXPECT_EQ(window.Bytes(), "\nb");
    window.ConsumeAll();
    window.OweLineFeed();
    // The byte after the debt is not an LF, so the debt lapses, and the LF in the block after that
    // is kept.
    hold("c");
    hold("\n");
    EXPECT_EQ(window.Bytes(), "c\n");
    // Growing over many blocks, and shrinking back after them, keeps the bytes held.
    std::string longLine;
    // Nothing is consumed in this loop, so the window has to grow to 3,892 bytes: "c\n" and 3,890
    // bytes of numbers and commas, in pieces of 2 to 4.
    for (int i = 0; i < 1000; ++i) {
        const std::string block = std::to_string(i) + ",";
        hold(block);
        longLine += block;
    }
    EXPECT_EQ(window.Bytes(), "c\n" + longLine);
    window.ConsumeAll();
    hold("d");
    EXPECT_EQ(window.Bytes(), "d");
    // Just one byte is held, and consuming more than the window holds breaks its precondition.
    EXPECT_DEATH(window.Consume(2), "n <= Size");
}
