// Hostile files through the real file system: each ends its command with a clear failure, or with
// the documented behaviour, and the viewer works on a good file afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../FaultSupport.h"
#include "Errors.h"
#include "TempDir.h"
#include "text/LineView.h"
#include "view/Viewer.h"

using namespace std::string_literals;

namespace {

using Lines = std::vector<std::string>;

// Three records of 11, 11 and 13 bytes, 35 in all. Several tests depend on these sizes: the first
// record ends at byte 11, so 4-byte blocks do not end where the records do.
const std::string kThreeRecords = "one\r\n$$$$\r\ntwo\r\n$$$$\r\nthree\r\n$$$$\r\n";

// Copies the lines into strings of their own, so the result stays valid when the view is cleared
// or refilled. An empty view gives an empty list, which the tests compare with Lines{}.
Lines Shown(const MemoryLineView& view) {
    Lines lines;
    for (std::size_t i = 0; i < view.Count(); ++i) {
        lines.emplace_back(view.Line(i));
    }
    return lines;
}

// What the error box would show for the command: its failure's message, or "" when it succeeded.
std::string FailureOf(const std::function<void()>& command) {
    // Exception and what derives from it become text, ECancelled among them. An exception of
    // another type passes through and fails the test instead of being taken for a message.
    try {
        command();
        return "";
    } catch (const Exception& failure) {
        return failure.Message();
    }
}

// Gives "" when the open succeeded, so tests can compare a failed open and a good one in the same
// way.
std::string Open(Viewer& viewer, const std::string& path) {
    return FailureOf([&] { viewer.Open(path); });
}

// A good file opens and shows its first record: the failure before left nothing broken.
void ExpectUsable(Viewer& viewer, MemoryLineView& view, const TempDir& dir) {
    // The file is written anew on each call, so a test may call this once per case. A failing
    // ASSERT here leaves this helper alone, and the calling test goes on.
    const std::string good = dir.Write("good.sdf", kThreeRecords);
    ASSERT_EQ(Open(viewer, good), "");
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), (Lines{"one", "$$$$"}));
    // Go counts from the start of the file and not from the record on show, so "3" after the first
    // record still means the third.
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "3"); }), "");
    EXPECT_EQ(Shown(view), (Lines{"three", "$$$$"}));
}

using fault::CannotArrange;
using fault::ChildReport;
using fault::RunInChild;

// Root reads files whatever their permission bits; a child without privileges does not.
void DropRootPrivileges() {
    // Changes the identity of the whole process and cannot be undone, so it must run in a child. A
    // user other than root is already bound by permission bits and needs no change.
    if (::geteuid() != 0) {
        return;
    }
    constexpr uid_t kNobody = 65534;
    // The order matters: setgroups and setgid need the rights that setuid gives up, so the user id
    // goes last. The first call that fails stops the chain, so errno still belongs to it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        throw CannotArrange{"cannot drop root privileges here: "s + std::strerror(errno)};
    }
}

class Fault : public ::testing::Test {
protected:
    // A fresh fixture is built for each test, so no file or open handle carries over. Members are
    // destroyed in reverse order, which ends the viewer before the folder it reads from.
    TempDir dir;
    Viewer viewer;
    MemoryLineView view;
};

} // namespace

// Each path must fail three ways: at the open, at the next read, which finds no open file, and at
// Go, which tries the same path again. A good file must then open in the same viewer.
TEST_F(Fault, PathsThatNameNoReadableFileFailAtTheOpenWithAClearMessage) {
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0755), 0);
    // The two links name each other, so following either never reaches a file and the system
    // answers ELOOP. A link may name a path that does not exist yet, so the first can be made
    // before the second.
    ASSERT_EQ(::symlink(dir.Path("loop-b").c_str(), dir.Path("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink(dir.Path("loop-a").c_str(), dir.Path("loop-b").c_str()), 0);
    struct Case {
        std::string what;
        std::string path;
        std::string message;
    };
    // An errno without a message of its own is expected as 1000 plus its value: where ELOOP is 40,
    // the text is "I/O error 1040". The name of 300 bytes exceeds the 255 that Linux file systems
    // commonly allow.
    const Case cases[] = {
        {"a folder", dir.Path("folder"), "File access denied"},
        {"a symlink loop", dir.Path("loop-a"), "I/O error " + std::to_string(1000 + ELOOP)},
        {"a name over the system's limit", dir.Path(std::string(300, 'n')), "Invalid filename"},
        {"a path over the system's limit",
         dir.Path("") +
             [] {
                 std::string deep;
                 // Grows by 7 bytes a step until the length alone exceeds the limit. With a
                 // PATH_MAX of 4096, 585 steps give 4095 bytes, still within it, and step 586 ends
                 // the loop at 4102.
                 while (deep.size() <= PATH_MAX) {
                     deep += "folder/";
                 }
                 return deep + "file";
             }(),
         "Invalid filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(viewer, c.path), c.message);
        // The file is closed after a failed open.
        EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "I/O error 104");
        // Go opens the file again by name, so it repeats the message of the open. From the second
        // case on it also shows that the failed path has replaced good.sdf, which the case before
        // left open.
        EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "1"); }), c.message);
        ExpectUsable(viewer, view, dir);
    }
}

// A plain read-only open of a FIFO blocks until a writer comes, and a read with no writer returns
// 0 bytes, the same as the end of a file. Both must come back here with an empty view and no
// failure.
TEST_F(Fault, AFifoWithoutAWriterReadsAsAnEmptyFileWithoutHanging) {
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(Open(viewer, fifo), "");
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), Lines{});
    // No byte has been taken from the pipe yet, so a search from the start is allowed. After a
    // first read the same call is expected to fail, as APipeIsReadOnceAndItsRecordsHaveNoNumbers
    // shows.
    EXPECT_EQ(FailureOf([&] { viewer.FindEntry(view, "a", "b", true); }), "");
    EXPECT_EQ(Shown(view), Lines{});
    ExpectUsable(viewer, view, dir);
}

TEST_F(Fault, APipeThatCannotSeekIsSearchedThroughALongRecord) {
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string longRecord;
    for (int i = 0; i < 200; ++i) {
        // The 200 lines take 80 + 810 + 1000 = 1890 bytes with their line ends, against the block
        // size of 8 used below.
        longRecord += "line " + std::to_string(i) + "\r\n";
    }
    const std::string bytes = "first\r\n$$$$\r\n" + longRecord + "<f>\r\nv\r\n$$$$\r\n";
    // The bytes wait in the pipe, held by a reader of our own, for the viewer to read them.
    const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The non-blocking reader must come first: the open for writing would otherwise wait for a
    // reader. It also keeps the bytes alive once the writer is closed, as a pipe with no open end
    // drops its contents.
    ASSERT_GE(holder, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The 1917 bytes fit the usual pipe buffer of 64 KiB, so one write takes them all although
    // nobody is reading yet.
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);

    // Small blocks make the record far longer than the search holds in its window.
    Viewer smallBlocks(8);
    // The viewer has to open the pipe before the holder closes, or the waiting bytes would be
    // lost.
    ASSERT_EQ(Open(smallBlocks, fifo), "");
    ::close(holder);
    smallBlocks.ReadNextEntry(view);
    ASSERT_EQ(Shown(view), (Lines{"first", "$$$$"}));
    // The search ignores case, so "<F>" and "V" match "<f>" and "v". The match lies at the
    // record's end, far from its head, and a pipe offers no way to seek back for the lines before
    // it.
    EXPECT_EQ(FailureOf([&] { smallBlocks.FindEntry(view, "<F>", "V", false); }), "");
    ASSERT_EQ(view.Count(), 203U);
    EXPECT_EQ(view.Line(0), "line 0");
    EXPECT_EQ(view.Line(202), "$$$$");
}

// What must rewind fails with a clear message instead of showing other bytes; what reads on from
// the position works on; no record has a number, as another reader may have read before.
TEST_F(Fault, APipeIsReadOnceAndItsRecordsHaveNoNumbers) {
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string bytes = "one\r\n$$$$\r\ntwo\r\n<f>\r\nv\r\n$$$$\r\nthree\r\n$$$$\r\n"
                              "four\r\n<f>\r\nv\r\n$$$$\r\n";
    const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The writer stays open until near the end of the test, so the pipe never reports an end of
    // file. Reads must make do with the bytes that have arrived; waiting for the end would hang.
    ASSERT_EQ(Open(viewer, fifo), "");
    ::close(holder);
    viewer.ReadNextEntry(view);
    ASSERT_EQ(Shown(view), (Lines{"one", "$$$$"}));
    // A record number of 0 stands for "no number". A regular file could count this record as the
    // first, but for a pipe that would be a guess.
    EXPECT_EQ(viewer.Shown().record, 0);

    const std::string cannot =
        "The file is a pipe or a device: it cannot be read again from its start";
    struct Case {
        std::string what;
        std::function<void()> command;
        Lines shown;
    };
    // All three commands need the start of the file, which is gone once bytes were read. Each must
    // fail with the same message and leave the view empty, not showing the old record.
    const Case cases[] = {
        {"Go!", [&] { viewer.GotoRecord(view, "3"); }, {}},
        {"Find! from the start", [&] { viewer.FindEntry(view, "<f>", "v", true); }, {}},
        {"Display Text",
         [&] {
             std::string skip = "0";
             std::string display = "100";
             viewer.ReadNextText(view, skip, display);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailureOf(c.command), cannot);
        EXPECT_EQ(Shown(view), c.shown);
    }
    // "two" comes next, so the three refused commands took no bytes from the pipe and did not
    // close it.
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), (Lines{"two", "<f>", "v", "$$$$"}));
    EXPECT_EQ(viewer.Shown().kind, ShownState::Kind::Record);
    EXPECT_EQ(viewer.Shown().record, 0);
    // Moves on to "three", which has no such field. A search that does not start over also looks
    // at the lines on show, so with "two" still there it would match that record and never reach
    // "four".
    viewer.ReadNextEntry(view);
    EXPECT_EQ(FailureOf([&] { viewer.FindEntry(view, "<f>", "v", false); }), "");
    EXPECT_EQ(Shown(view), (Lines{"four", "<f>", "v", "$$$$"}));
    ::close(writer);
    ExpectUsable(viewer, view, dir);
}

TEST_F(Fault, AFileWithoutReadRightsIsDeniedAndTheViewerGoesOn) {
    const std::string locked = dir.Write("locked.sdf", kThreeRecords);
    // The file has to be locked after it is written, and good.sdf is written here in the parent
    // because the child may have no right to create files in this folder.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // The child may have dropped to a user who must still reach the folder.
    ASSERT_EQ(::chmod(dir.Path("").c_str(), 0755), 0);
    const std::string good = dir.Write("good.sdf", kThreeRecords);

    // The child reports its results as one string joined by "|", since the parent cannot see its
    // variables. Both viewer and view are created after the drop, so they work wholly without
    // privileges.
    const ChildReport report = RunInChild([&] {
        DropRootPrivileges();
        Viewer childViewer;
        MemoryLineView childView;
        const std::string denied = Open(childViewer, locked);
        const std::string next = FailureOf([&] { childViewer.ReadNextEntry(childView); });
        const std::string reopened = Open(childViewer, good);
        const std::string shown = FailureOf([&] { childViewer.ReadNextEntry(childView); });
        return denied + "|" + next + "|" + reopened + "|" + shown + "|" +
               ::testing::PrintToString(Shown(childView));
    });
    // Where the child could not set up its conditions, nothing was learned about the viewer, so
    // the test is skipped and not failed.
    if (report.skipped) {
        GTEST_SKIP() << report.text;
    }
    // The parts are the denied open, the read with no open file, then two empty strings for the
    // good open and its read, and last the lines shown.
    EXPECT_EQ(report.text, "File access denied|I/O error 104|||{ \"one\", \"$$$$\" }");
}

TEST_F(Fault, AFileDeletedWhileOpenReadsOnThroughItsHandleUntilTheNextRewind) {
    // Blocks of 4 bytes keep read-ahead small, so most of the second record has to come through
    // the handle after the file's name is gone.
    Viewer smallBlocks(4);
    const std::string path = dir.Write("doomed.sdf", kThreeRecords);
    ASSERT_EQ(Open(smallBlocks, path), "");
    smallBlocks.ReadNextEntry(view);
    ASSERT_EQ(::unlink(path.c_str()), 0);

    EXPECT_EQ(FailureOf([&] { smallBlocks.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), (Lines{"two", "$$$$"}));
    // Go rewinds by opening the name again, which no longer exists. The failure clears the view
    // and leaves no file open, so the next read gives 104 although the old handle could have read
    // on.
    EXPECT_EQ(FailureOf([&] { smallBlocks.GotoRecord(view, "1"); }), "File not found");
    EXPECT_EQ(Shown(view), Lines{});
    EXPECT_EQ(FailureOf([&] { smallBlocks.ReadNextEntry(view); }), "I/O error 104");
    ExpectUsable(smallBlocks, view, dir);
}

TEST_F(Fault, GoSeesAFileThatShrankBetweenTwoPresses) {
    const std::string path = dir.Write("shrinking.sdf", kThreeRecords);
    ASSERT_EQ(Open(viewer, path), "");
    viewer.GotoRecord(view, "3");
    ASSERT_EQ(Shown(view), (Lines{"three", "$$$$"}));

    // Cuts the file to its first 11 bytes, exactly the first record. Asking for record 3 is then
    // no failure: the view is empty, and record 1 can still be reached.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::string("one\r\n$$$$\r\n").size())),
              0);
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "3"); }), "");
    EXPECT_EQ(Shown(view), Lines{});
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "1"); }), "");
    EXPECT_EQ(Shown(view), (Lines{"one", "$$$$"}));

    // Replaced by a shorter file under the same name, as an editor saves.
    const std::string replacement = dir.Write("replacement.sdf", "new\r\n$$$$\r\n");
    // The rename puts another file under the name, while a handle opened earlier would still read
    // the old one. Showing "new" therefore proves that Go opens by name and keeps no earlier
    // contents.
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "2"); }), "");
    EXPECT_EQ(Shown(view), Lines{});
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "1"); }), "");
    EXPECT_EQ(Shown(view), (Lines{"new", "$$$$"}));
}

TEST_F(Fault, AFileTruncatedUnderTheReaderEndsWhereItsBytesEnd) {
    Viewer smallBlocks(4);
    const std::string path = dir.Write("cut.sdf", kThreeRecords);
    ASSERT_EQ(Open(smallBlocks, path), "");
    smallBlocks.ReadNextEntry(view);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);

    // What was read ahead before the cut may still show; then the file is at its end.
    EXPECT_EQ(FailureOf([&] { smallBlocks.ReadNextEntry(view); }), "");
    // A line may be cut short: three blocks of 4 bytes cover the first record's 11 and also hold
    // the "t" of "two". Looking for the line as a part of the original text accepts such a piece
    // but no foreign bytes.
    for (const std::string& line : Shown(view)) {
        EXPECT_NE(kThreeRecords.find(line), std::string::npos) << line;
    }
    // A read at the end of the file is a success with an empty view, not an error.
    EXPECT_EQ(FailureOf([&] { smallBlocks.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), Lines{});
    EXPECT_TRUE(smallBlocks.File().AtEnd());
}

// Larger than what a cleared view keeps and than any block or search window.
TEST_F(Fault, A32MegabyteFileWithoutLineEndIsOneRecordOfOneLine) {
    constexpr std::size_t kSize = std::size_t{32} << 20;
    const std::string path = dir.Path("no-line-end.sdf");
    {
        // The stream lives in a block of its own, so it is flushed and closed before the viewer
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        fault::WriteLongLine(out, kSize);
    }
    ASSERT_EQ(Open(viewer, path), "");
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    // The end of the file closes both the line and the record, as there is neither a line end nor
    // a "$$$$". Record 2 therefore does not exist, and Go to it leaves the view empty.
    ASSERT_EQ(view.Count(), 1U);
    EXPECT_TRUE(fault::IsLongLine(view.Line(0), kSize));

    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "2"); }), "");
    EXPECT_EQ(view.Count(), 0U);
    // The one line is the record's last, so it heads no field.
    EXPECT_EQ(FailureOf([&] { viewer.FindEntry(view, "abc", "", true); }), "");
    EXPECT_EQ(view.Count(), 0U);
    EXPECT_TRUE(viewer.File().AtEnd());
    ExpectUsable(viewer, view, dir);
}

TEST_F(Fault, AThirtyMillionByteLineComesBackWholeAndCutOnlyWhereTheViewIsRead) {
    constexpr std::size_t kSize = 30'000'000;
    const std::string path = dir.Path("long-line.sdf");
    {
        std::ofstream out(path, std::ios::binary);
        out << "head\r\n";
        fault::WriteLongLine(out, kSize);
        out << "\r\n$$$$\r\nnext\r\n$$$$\r\n";
    }
    ASSERT_EQ(Open(viewer, path), "");
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    // The long line must come back whole between "head" and "$$$$". Go to record 2 then has to
    // pass over all 30,000,000 bytes to find the right start.
    ASSERT_EQ(view.Count(), 3U);
    EXPECT_TRUE(fault::IsLongLine(view.Line(1), kSize));
    EXPECT_EQ(view.Line(2), "$$$$");

    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "2"); }), "");
    EXPECT_EQ(Shown(view), (Lines{"next", "$$$$"}));

    // Searching the lines on show reads them through the view's 4096-byte get.
    viewer.GotoRecord(view, "1");
    EXPECT_EQ(FailureOf([&] { viewer.FindEntry(view, "HEAD", "ABC", false); }), "");
    ASSERT_EQ(view.Count(), 3U);
    // The match is in the record on show, so its lines are taken from the view and not from the
    // file. The long line comes back cut to kMaxGetLength.
    EXPECT_TRUE(fault::IsLongLine(view.Line(1), LineView::kMaxGetLength));

    // Skips "head" and shows one line, counted from the start of the file. The line is whole again
    // because it is read from the file, so the cut in the view did no lasting harm.
    std::string skip = "1";
    std::string display = "1";
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextText(view, skip, display); }), "");
    ASSERT_EQ(view.Count(), 1U);
    EXPECT_TRUE(fault::IsLongLine(view.Line(0), kSize));
}

TEST_F(Fault, ALineHoldingNulIsRefusedByTheViewAndTheLinesBeforeItStay) {
    // The s suffix keeps the full length of the literal; as a plain C string it would end at the
    // NUL, after "b".
    const std::string path = dir.Write("nul.sdf", "a\r\nb\0c\r\nd\r\n$$$$\r\nnext\r\n$$$$\r\n"s);
    ASSERT_EQ(Open(viewer, path), "");
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "RichEdit line insertion error");
    EXPECT_EQ(Shown(view), (Lines{"a"}));
    // The file stands after the refused line: the rest of the record comes next.
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextEntry(view); }), "");
    EXPECT_EQ(Shown(view), (Lines{"d", "$$$$"}));

    // Go, Find! and Display Text all begin again at the start and meet the same line. Each must
    // report the view's error and keep the "a" already added, whichever way the lines reach the
    // view.
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "1"); }), "RichEdit line insertion error");
    EXPECT_EQ(Shown(view), (Lines{"a"}));
    EXPECT_EQ(FailureOf([&] { viewer.FindEntry(view, "A", "B", true); }),
              "RichEdit line insertion error");
    EXPECT_EQ(Shown(view), (Lines{"a"}));
    std::string skip = "0";
    std::string display = "100";
    EXPECT_EQ(FailureOf([&] { viewer.ReadNextText(view, skip, display); }),
              "RichEdit line insertion error");
    EXPECT_EQ(Shown(view), (Lines{"a"}));

    // Record 1 is passed over without its lines being put in the view, so the NUL in it does not
    // stop the way to record 2.
    EXPECT_EQ(FailureOf([&] { viewer.GotoRecord(view, "2"); }), "");
    EXPECT_EQ(Shown(view), (Lines{"next", "$$$$"}));
}

TEST_F(Fault, WhatCannotFitInMemoryEndsInOutOfMemoryAndTheViewerGoesOn) {
    // AddressSanitizer reserves a huge range of addresses for its own use, so a limit on the
    // address space cannot work with it.
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    constexpr std::size_t kHeadroom = std::size_t{64} << 20;
    const std::string oneLine = dir.Path("one-line.sdf");
    {
        std::ofstream out(oneLine, std::ios::binary);
        // 128 MiB of data against a headroom of 64 MiB: the record cannot be held whole, whatever
        // else the process uses.
        fault::WriteLongLine(out, 2 * kHeadroom);
    }
    const std::string manyLines = dir.Path("many-lines.sdf");
    {
        std::ofstream out(manyLines, std::ios::binary);
        fault::WriteManyShortLines(out, 2 * kHeadroom);
        out << "$$$$\r\n";
    }
    const std::string good = dir.Write("good.sdf", kThreeRecords);

    struct Case {
        std::string what;
        std::string path;
        std::function<void(Viewer&, MemoryLineView&)> command;
    };
    const Case cases[] = {
        {"Next Record of a record larger than memory", oneLine,
         [](Viewer& v, MemoryLineView& lines) { v.ReadNextEntry(lines); }},
        {"Find! of a record larger than memory", manyLines,
         [](Viewer& v, MemoryLineView& lines) { v.FindEntry(lines, "<field>", "value", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildReport report = RunInChild([&] {
            Viewer childViewer;
            MemoryLineView childView;
            // The limit stays with the process, so each case gets its own child. The viewer and
            // view exist before it is set, which leaves the headroom to the commands.
            fault::LimitChildAddressSpace(kHeadroom);
            const std::string opened = Open(childViewer, c.path);
            const std::string failure = FailureOf([&] { c.command(childViewer, childView); });
            const std::string reopened = Open(childViewer, good);
            const std::string next = FailureOf([&] { childViewer.ReadNextEntry(childView); });
            // Run last to show that the memory of the failed command is free again. The "$$$$"
            // line itself counts as the value under "one"; without a match the view would be
            // empty.
            const std::string found =
                FailureOf([&] { childViewer.FindEntry(childView, "one", "$$$$", true); });
            return opened + "|" + failure + "|" + reopened + "|" + next + "|" + found + "|" +
                   ::testing::PrintToString(Shown(childView));
        });
        ASSERT_FALSE(report.skipped) << report.text;
        // One failure stands between empty strings: the first open, then the reopening, the next
        // record and the search all succeed.
        EXPECT_EQ(report.text, "|Out of memory||||{ \"one\", \"$$$$\" }");
    }
}

// An endless line, as a device or a huge binary file gives: its bytes are passed once it cannot fit
// the view, and the view refuses it as it refuses any line too long, under a limit of the view's
// capacity and 64 MiB more.
TEST_F(Fault, ZerosWithoutALineEndEndInTheCapacityErrorNotInTheMemoryLimit) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    static constexpr std::size_t kCapacity = std::size_t{64} << 20;
    // 128 MiB in all, far below the 3 GiB of zeros in the file and the 192 MiB in the pipe. A
    // reader that kept the whole line would fail with "Out of memory" and not with the view's
    // error.
    constexpr std::size_t kHeadroom = kCapacity + (std::size_t{64} << 20);
    const std::string tail = "\r\n<f>\r\nv\r\n$$$$\r\nafter\r\n$$$$\r\n";
    const std::string sparse = dir.Path("zeros.sdf");
    {
        std::ofstream out(sparse, std::ios::binary);
        // Seeking past the end leaves a hole that reads as zeros and takes almost no disk space.
        // The tail after it ends the endless line and gives the later reads something to find.
        out.seekp(std::streamoff{3} << 30);
        out << tail;
    }
    const std::string fifo = dir.Path("zeros-pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    using Command = std::function<void(Viewer&, MemoryLineView&)>;
    struct Case {
        std::string what;
        Command command;
        Lines next;
    };
    // The next record tells where each command left the file. Next Record and Display Text stop
    // after the refused line, so "<f>" follows; Find! has read the whole matching record before
    // showing it, so "after" follows.
    const Case cases[] = {
        {"Next Record",
         [](Viewer& v, MemoryLineView& lines) { v.ReadNextEntry(lines); },
         {"<f>", "v", "$$$$"}},
        {"Display Text",
         [](Viewer& v, MemoryLineView& lines) {
             std::string skip = "0";
             std::string display = "100";
             v.ReadNextText(lines, skip, display);
         },
         {"<f>", "v", "$$$$"}},
        {"Find!",
         [](Viewer& v, MemoryLineView& lines) {
             // Puts one line without a match on show, so the search goes on from the lines on show
             // into the file, where the zeros begin the first record.
             lines.Append("0");
             v.FindEntry(lines, "<F>", "V", false);
         },
         {"after", "$$$$"}},
    };
    for (const bool throughPipe : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (throughPipe ? " through a pipe" : " of a 3 GB sparse file"));
            const ChildReport report = RunInChild([&] {
                // One malloc arena: a thread's own, reserved once the limit is set, would take
                // 64 MiB of it whenever that thread first allocates or frees.
                ::mallopt(M_ARENA_MAX, 1);
                Viewer childViewer;
                MemoryLineView childView(kCapacity);
                std::thread generator;
                // Stays -1 for the sparse file; closing that later merely returns an error, so
                // both ways can share the same code.
                int holder = -1;
                if (throughPipe) {
                    ::signal(SIGPIPE, SIG_IGN);
                    // The pipe has a reader before the generator writes, so the viewer meets no
                    // end.
                    holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                    const int writer = ::open(fifo.c_str(), O_WRONLY);
                    // The zeros far exceed a pipe's buffer, so the writes block until the viewer
                    // reads and need a thread of their own. It starts before the limit is set, so
                    // its stack is not counted against it.
                    generator = std::thread([writer, &tail] {
                        const std::string zeros(std::size_t{1} << 20, '\0');
                        for (std::size_t sent = 0; sent < 3 * kCapacity; sent += zeros.size()) {
                            // With SIGPIPE ignored, a write to a pipe without readers returns an
                            // error here instead of ending the child.
                            if (::write(writer, zeros.data(), zeros.size()) < 0) {
                                break;
                            }
                        }
                        [[maybe_unused]] const ssize_t ignored =
                            ::write(writer, tail.data(), tail.size());
                        ::close(writer);
                    });
                }
                fault::LimitChildAddressSpace(kHeadroom);
                // Once the holder is closed the viewer is the pipe's one reader, so closing the
                // viewer is what lets a blocked generator finish.
                const std::string opened = Open(childViewer, throughPipe ? fifo : sparse);
                ::close(holder);
                const std::string failure = FailureOf([&] { c.command(childViewer, childView); });
                const std::string next = FailureOf([&] { childViewer.ReadNextEntry(childView); });
                // A generator still writing meets a pipe without a reader and stops.
                childViewer.Close();
                // A thread that is still joinable when destroyed ends the process, and the join
                // also keeps tail alive for as long as the generator uses it.
                if (generator.joinable()) {
                    generator.join();
                }
                return opened + "|" + failure + "|" + next + "|" +
                       ::testing::PrintToString(Shown(childView));
            });
            ASSERT_FALSE(report.skipped) << report.text;
            EXPECT_EQ(report.text,
                      "|RichEdit line insertion error||" + ::testing::PrintToString(c.next));
        }
    }
}

namespace {

// The first number in statm is the size of the process's address space in pages, the same measure
// that the limit bounds. It counts reserved memory too, not just what is in use.
std::size_t AddressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

// Filled to its capacity with empty lines or with long ones, the view stays within the capacity
// plus a small overhead, and clearing it hands the memory back to the system.
TEST_F(Fault, TheViewsMemoryFollowsItsCapacityAndGoesBackWhenCleared) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    constexpr std::size_t kCapacity = std::size_t{64} << 20;
    struct Case {
        std::string what;
        std::size_t lineLength;
    };
    // A line costs its length plus 2 bytes of the capacity. Empty lines give 67,108,864 / 2 =
    // 33,554,432, and lines of 100,000 bytes give 67,108,864 / 100,002 = 671, rounded down.
    const Case cases[] = {{"empty lines", 0}, {"lines of 100 KB", 100'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildReport report = RunInChild([&] {
            const std::string line(c.lineLength, 'x');
            MemoryLineView childView(kCapacity);
            const std::size_t before = AddressSpaceBytes();
            // With 8 MiB beyond the capacity, bookkeeping per line must be tiny: 33 million empty
            // lines would exceed it at even one extra byte each.
            fault::LimitChildAddressSpace(kCapacity + (std::size_t{8} << 20));
            std::size_t count = 0;
            const std::string failure = FailureOf([&] {
                // Ends through the exception of the refused line. The count goes up after Append
                // returns, so that line is not included.
                for (;;) {
                    childView.Append(line);
                    ++count;
                }
            });
            childView.Clear();
            childView.Append("small");
            // Taking the smaller of the two sizes keeps the unsigned difference at 0 when the
            // process has shrunk below its starting size. Up to 4 MiB may stay with the allocator.
            const std::size_t kept = AddressSpaceBytes() - std::min(before, AddressSpaceBytes());
            return failure + "|" + std::to_string(count) + "|" +
                   (kept < (std::size_t{4} << 20) ? "given back" : std::to_string(kept) + " kept");
        });
        ASSERT_FALSE(report.skipped) << report.text;
        EXPECT_EQ(report.text, "RichEdit line insertion error|" +
                                   std::to_string(kCapacity / (c.lineLength + 2)) + "|given back");
    }
}

// Esc in the middle of an endless line: the view keeps what it had, and the input file gives back
// what the line made it take.
TEST_F(Fault, ACancelInAnEndlessLineGivesItsMemoryBack) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    static constexpr std::size_t kCapacity = std::size_t{64} << 20;
    const ChildReport report = RunInChild([&] {
        Viewer childViewer;
        MemoryLineView childView(kCapacity);
        const std::string opened = Open(childViewer, "/dev/zero");
        // Measured after the open, so what the viewer takes to open the file is not counted as
        // kept by the cancelled read.
        const std::size_t before = AddressSpaceBytes();
        // Throws once reading has passed 192 MiB, three times the capacity, when the line has long
        // been too big for the view. Without it the read of /dev/zero would never end.
        childViewer.File().SetReadObserver([](std::uint64_t offset, std::uint64_t) {
            if (offset > 3 * kCapacity) {
                throw ECancelled();
            }
        });
        const std::string failure = FailureOf([&] { childViewer.ReadNextEntry(childView); });
        const std::size_t kept = AddressSpaceBytes() - std::min(before, AddressSpaceBytes());
        return opened + "|" + failure + "|" +
               (kept < (std::size_t{4} << 20) ? "given back" : std::to_string(kept) + " kept");
    });
    ASSERT_FALSE(report.skipped) << report.text;
    EXPECT_EQ(report.text, "|Cancelled|given back");
}

TEST_F(Fault, AMatchingRecordOfManyLinesTakesLittleMoreThanItsBytes) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    constexpr std::size_t kRecordBytes = std::size_t{64} << 20;
    const std::string path = dir.Path("big-record.sdf");
    {
        std::ofstream out(path, std::ios::binary);
        out << "first\r\n$$$$\r\n";
        fault::WriteManyShortLines(out, kRecordBytes);
        out << "$$$$\r\nlast\r\n$$$$\r\n";
    }
    const ChildReport report = RunInChild([&] {
        Viewer childViewer;
        MemoryLineView childView;
        // The limit is 64 + 32 + 64 = 160 MiB for a record of 64 MiB, so the search's copy, the
        // view's lines and what is stored per line must all fit together.
        fault::LimitChildAddressSpace(kRecordBytes + kRecordBytes / 2 + (std::size_t{64} << 20));
        const std::string opened = Open(childViewer, path);
        const std::string found =
            FailureOf([&] { childViewer.FindEntry(childView, "<FIELD>", "VALUE", true); });
        // Reports just the first and last lines, as the whole record would be far too long for the
        // report. An empty view gives "", so a missed match shows up as a wrong text.
        const std::string shown = childView.Count() > 0
                                      ? std::string(childView.Line(0)) + " .. " +
                                            std::string(childView.Line(childView.Count() - 1))
                                      : "";
        // "last" must follow, which proves that the search stopped right after the matching record
        // and read no further record away.
        const std::string next = FailureOf([&] { childViewer.ReadNextEntry(childView); });
        return opened + "|" + found + "|" + shown + "|" + next + "|" +
               ::testing::PrintToString(Shown(childView));
    });
    ASSERT_FALSE(report.skipped) << report.text;
    EXPECT_EQ(report.text, "||<field> .. $$$$||{ \"last\", \"$$$$\" }");
}
