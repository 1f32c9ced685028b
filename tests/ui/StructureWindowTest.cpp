// The Structure window: the View menu, following the commands, and helpers that fail or hang.
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

#include "../LineEnds.h"
#include "HelperProcess.h"
#include "HelperProtocol.h"
#include "MainTestSupport.h"
#include "StructureCells.h"
#include "StructureWindow.h"
#include "sd/Molfile.h"
#include "text/LineView.h"

namespace {

using maintest::Eventually;

// The first records of the SD sample with CR LF line ends, as the viewer splits them.
std::string SampleRecords(int count) {
    // The sample must hold at least count records, because the loop below relies on finding a
    // delimiter at each turn.
    const std::string sample = maintest::ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    std::size_t end = 0;
    for (int record = 0; record < count; ++record) {
        // Moves past the four dollar signs and the line feed, so end is the start of the next
        // record and the delimiter belongs to the text returned.
        end = sample.find("$$$$\n", end) + 5;
    }
    // Converted only after the cut, because the search above looks for delimiters that end in a
    // bare line feed.
    return WithLineEnds(sample.substr(0, end), "\r\n");
}

// Signal 0 sends nothing and only asks whether the process exists. A child that has ended but has
// not been waited for still exists for this call, so true also means that its parent has collected
// it. Any error other than ESRCH counts as still there.
bool ProcessIsGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// The folder and its files are removed with the object. Tests that make their own window declare
// it first, so it outlives the window and the helper scripts that window runs.
class TempFolder {
public:
    // Returns the full path, so a script can be handed straight to SetHelperProgram. The file is
    // closed on return, which matters because Linux refuses to run a program that is still open
    // for writing. Writing to a name again replaces the content.
    QString Write(const char* name, const std::string& bytes, bool executable = false) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        if (executable) {
            // Added to the permissions the file already has; without the execute bit the script
            // could not be started as a helper.
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
        return file.fileName();
    }
    // Only builds the path and creates nothing, so it also serves for files a script will write
    // and for a helper that is meant to be missing.
    QString PathOf(const char* name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
};

class StructureWindowTest : public maintest::ShownForm {
protected:
    // Gives each test the real drawing program and two files: five records with molfiles, and a
    // text without one. A test that needs another helper replaces the program before it opens the
    // window.
    void SetUp() override {
        ShownForm::SetUp();
        Structure().SetHelperProgram(QStringLiteral(SDVIEW_DEPICT_PROGRAM));
        folder_.Write("sample.sdf", SampleRecords(5));
        folder_.Write("notes.txt", "plain\r\ntext\r\n");
    }

    StructureWindow& Structure() { return Get<StructureWindow>("Structure"); }
    QString Title() { return Get<QLabel>("StructureTitle").text(); }
    // The answer is set up before the shortcut is pressed and lives until the press returns, so it
    // is there while the command asks for a file.
    void Open(int shortcutKey, const char* name) {
        maintest::FileDialogAnswer answer(folder_.PathOf(name));
        PressOnForm(shortcutKey, Qt::ControlModifier);
    }
    // Cleared first because key clicks add to the text already there. Typing sends real key
    // events, as a user would.
    void Type(const char* editName, const QString& text) {
        auto& edit = Get<QLineEdit>(editName);
        edit.clear();
        QTest::keyClicks(&edit, text);
    }

    TempFolder folder_;
};

} // namespace

TEST_F(StructureWindowTest, ViewMenuOpensAndClosesASeparateWindowBesideTheMainWindow) {
    auto& menuBar = Get<QMenuBar>("MainMenu1");
    auto& view = Get<QMenu>("View1");
    // An assertion, not an expectation, because the next line indexes into the list.
    ASSERT_EQ(menuBar.actions().size(), 4);
    EXPECT_EQ(menuBar.actions()[1], view.menuAction());
    EXPECT_EQ(view.title(), "&View");
    ASSERT_FALSE(view.actions().isEmpty());
    QAction& item = *view.actions().constFirst();
    EXPECT_EQ(&item, &Get<QAction>("Structure1"));
    EXPECT_EQ(item.text(), "&Structure");
    EXPECT_TRUE(item.isCheckable());
    EXPECT_EQ(item.shortcut().toString(QKeySequence::NativeText), "Ctrl+M");

    // The shortcut works from a field, as the File menu's do.
    Get<QLineEdit>("eb_Content").setFocus();
    PressOnForm(Qt::Key_M, Qt::ControlModifier);
    StructureWindow& window = Structure();
    ASSERT_TRUE(Eventually([&] { return window.isVisible(); }));
    EXPECT_TRUE(item.isChecked());
    // Together these two say that it is a top-level window of its own and does not block the main
    // window while open.
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.windowTitle(), "Structure");
    // No file has been opened yet, so an empty view must give the same sentence as a text without
    // a molfile.
    EXPECT_EQ(window.Sentence(),
              "The lines on show hold no molfile, so there is no structure to draw.");

    PressOnForm(Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(Eventually([&] { return !window.isVisible(); }));
    EXPECT_FALSE(item.isChecked());

    // Closed by its own frame, the menu item follows.
    item.trigger();
    // The window must be on show before it is closed, or the closing would prove nothing about the
    // check mark.
    ASSERT_TRUE(Eventually([&] { return window.isVisible(); }));
    window.close();
    EXPECT_FALSE(item.isChecked());
}

// Each step waits for a title different from the one before it, so a wait cannot pass on the
// previous step's drawing.
TEST_F(StructureWindowTest, FollowsEveryCommandThatChangesTheView) {
    Get<QAction>("Structure1").trigger();
    ASSERT_TRUE(Eventually([&] { return Structure().isVisible(); }));

    Open(Qt::Key_S, "sample.sdf");
    ASSERT_TRUE(Eventually([&] { return Title() == "ZINC03814457"; })) << Title().toStdString();
    EXPECT_EQ(Get<QLabel>("StructureCaption").text(), "C10H13N5O2   MW 235.25");
    EXPECT_TRUE(Get<StructurePicture>("StructurePicture").isVisible());
    EXPECT_EQ(Structure().Sentence(), "");

    Click("pb_Next");
    ASSERT_TRUE(Eventually([&] { return Title() == "ZINC03814459"; })) << Title().toStdString();

    Type("Edit_RecordNo", "4");
    Click("pb_RecordNo");
    ASSERT_TRUE(Eventually([&] { return Title() == "ZINC00023543"; })) << Title().toStdString();

    Type("eb_FieldName", "<id>");
    // Typed in lower case although the title expected below is in capitals, so the search must
    // ignore case.
    Type("eb_Content", "zinc03814458");
    QTest::mouseClick(&Get("rbBOF"), Qt::LeftButton);
    Click("pb_Find");
    ASSERT_TRUE(Eventually([&] { return Title() == "ZINC03814458"; })) << Title().toStdString();

    // Display Text shows the file's first lines: the first record's molfile again.
    Click("pbDisplayText");
    ASSERT_TRUE(Eventually([&] { return Title() == "ZINC03814457"; })) << Title().toStdString();

    Open(Qt::Key_T, "notes.txt");
    ASSERT_TRUE(Eventually([&] {
        return Structure().Sentence() ==
               "The lines on show hold no molfile, so there is no structure to draw.";
    })) << Structure().Sentence().toStdString();
    // The picture of the last molecule must go as well, not just its title.
    EXPECT_FALSE(Get<StructurePicture>("StructurePicture").isVisible());
}

TEST_F(StructureWindowTest, AHangingHelperIsStoppedAtTheTimeLimitWhileTheMainWindowAnswers) {
    // A helper that tells its process id and never answers.
    const QString pidFile = folder_.PathOf("pid");
    // The shell writes its process id and then becomes sleep through exec, which keeps the id, so
    // the id in the file is that of the process to be killed. Appending gives one line per helper
    // started, in starting order. Sixty seconds is far beyond the 2 second limit.
    Structure().SetHelperProgram(folder_.Write(
        "hang", "#!/bin/sh\necho $$ >> '" + pidFile.toStdString() + "'\nexec sleep 60\n", true));
    // Reads the file afresh at each call, so it can be polled; before the first helper has
    // written, the list is empty.
    const auto pids = [&] {
        QFile file(pidFile);
        std::vector<qint64> ids;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    ids.push_back(line.toLongLong());
                }
            }
        }
        return ids;
    };
    Get<QAction>("Structure1").trigger();
    Open(Qt::Key_S, "sample.sdf");
    // The first helper must have told its id before the next click replaces it, or there would be
    // no first id to check.
    ASSERT_TRUE(Eventually([&] { return pids().size() == 1u; }));

    // The main window goes on: the next record shows at once, and its drawing replaces the older.
    Click("pb_Next");
    // Checked without waiting: the new record must be on show when the click returns, although a
    // helper is still hanging.
    EXPECT_EQ(Shown().front(), "ZINC03814459");
    ASSERT_TRUE(Eventually([&] { return pids().size() == 2u; }));
    ASSERT_TRUE(Eventually([&] { return ProcessIsGone(pids()[0]); }));
    // Shows that only the replaced helper was stopped. The second is left running so that the time
    // limit can end it below.
    EXPECT_FALSE(ProcessIsGone(pids()[1]));

    ASSERT_TRUE(Eventually([&] {
        return Structure().Sentence() == "The drawing took longer than 2 seconds and was stopped.";
    })) << Structure().Sentence().toStdString();
    ASSERT_TRUE(Eventually([&] { return ProcessIsGone(pids()[1]); }));
}

namespace {

// The first record of the SD sample, as the view holds it.
void ShowSampleRecord(MemoryLineView& view) {
    // Cuts the text at each CR LF and appends the lines without their ends. The loop ends exactly
    // at the text's size because the last line has its CR LF too.
    const std::string records = SampleRecords(1);
    for (std::size_t start = 0; start < records.size();) {
        const std::size_t end = records.find("\r\n", start);
        view.Append(std::string_view(records).substr(start, end - start));
        start = end + 2;
    }
}

// The lines of a file, none while it is missing.
std::vector<QByteArray> LinesOf(const QString& path) {
    // A missing file counts as no lines, so tests can poll it before a helper has started. Empty
    // pieces are dropped, among them the one after the last line feed, so the size equals the
    // number of lines the helpers wrote.
    QFile file(path);
    std::vector<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// A helper that adds its arguments as a line to runs and draws an empty picture.
QString RecordingHelper(TempFolder& folder, const QString& runs) {
    // "$*" joins the arguments with blanks into one line, so the number of lines in runs is the
    // number of drawings. The script reads its input to the end before it answers, so the sender
    // can write the whole molfile without meeting a closed pipe.
    return folder.Write(
        "draw",
        "#!/bin/sh\necho \"$*\" >> '" + runs.toStdString() +
            "'\ncat >/dev/null\n"
            "echo '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>'\n",
        true);
}

} // namespace

TEST(StructureWindowAlone, ClosingTheWindowStopsItsHelperAndReopeningDrawsAgain) {
    TempFolder folder;
    const QString pids = folder.PathOf("pids");
    StructureWindow window(nullptr);
    window.SetHelperProgram(folder.Write(
        "hang", "#!/bin/sh\necho $$ >> '" + pids.toStdString() + "'\nexec sleep 60\n", true));
    QSignalSpy closed(&window, &StructureWindow::Closed);
    MemoryLineView sample;
    ShowSampleRecord(sample);
    window.show();
    window.ShowStructureOf(sample);
    // Waits until the helper runs, so that the closing below has a process to stop.
    ASSERT_TRUE(Eventually([&] { return LinesOf(pids).size() == 1u; }));

    window.close();
    EXPECT_EQ(closed.count(), 1);
    // The id stays readable after the process has ended, because it comes from the file and not
    // from the window.
    const qint64 first = LinesOf(pids)[0].toLongLong();
    EXPECT_TRUE(Eventually([&] { return ProcessIsGone(first); }));
    // Stopped by the closing, not left to the time limit.
    EXPECT_FALSE(window.Sentence().contains(QStringLiteral("took longer")));

    // The same record draws again once the window is back.
    window.show();
    // The molfile is unchanged, yet a second helper must start: closing ended the first drawing,
    // so there is no finished picture to keep.
    window.ShowStructureOf(sample);
    ASSERT_TRUE(Eventually([&] { return LinesOf(pids).size() == 2u; }));
    window.close();
    const qint64 second = LinesOf(pids)[1].toLongLong();
    EXPECT_TRUE(Eventually([&] { return ProcessIsGone(second); }));
}

// The helper is told the picture's place; the same molfile is not drawn twice, but a new size is.
TEST(StructureWindowAlone, DrawsAgainForANewSizeAndNotForTheSameMolfile) {
    TempFolder folder;
    const QString runs = folder.PathOf("runs");
    StructureWindow window(nullptr);
    window.SetHelperProgram(RecordingHelper(folder, runs));
    MemoryLineView sample;
    ShowSampleRecord(sample);
    // Sized before it is shown, so the first drawing is already made for 300 by 320 and not for a
    // default size.
    window.resize(300, 320);
    window.show();
    auto& picture = *window.findChild<StructurePicture*>();
    window.ShowStructureOf(sample);
    // Once the picture shows, the first drawing is over, so the spy made next counts only what
    // follows it.
    ASSERT_TRUE(Eventually([&] { return picture.isVisible(); })) << window.Sentence().toStdString();

    QSignalSpy settled(&window, &StructureWindow::Settled);
    window.ShowStructureOf(sample);
    // Checked without waiting: for a molfile already drawn, Settled must come within the call
    // itself, as no helper has to run.
    EXPECT_EQ(settled.count(), 1);

    window.resize(600, 640);
    ASSERT_TRUE(Eventually([&] { return LinesOf(runs).size() == 2u; }));
    ASSERT_TRUE(Eventually([&] { return settled.count() == 2; }));
    const std::vector<QByteArray> sizes = LinesOf(runs);
    // Exactly two runs, the first drawing and the one for the new size, so the repeated call in
    // between started none.
    ASSERT_EQ(sizes.size(), 2u);
    const QList<QByteArray> small = sizes[0].split(' ');
    const QList<QByteArray> large = sizes[1].split(' ');
    ASSERT_EQ(small.size(), 2);
    ASSERT_EQ(large.size(), 2);
    // The picture's place: the window less its margins and the captions under it.
    EXPECT_GT(small[0].toInt(), 200);
    EXPECT_LE(small[0].toInt(), 300);
    EXPECT_GT(small[1].toInt(), 200);
    EXPECT_LE(small[1].toInt(), 320);
    // Margins and captions take the same room at both sizes, so the picture grows by as much as
    // the window: 600 - 300 = 300 wide and, below, 640 - 320 = 320 high.
    EXPECT_EQ(large[0].toInt() - small[0].toInt(), 300);
    EXPECT_EQ(large[1].toInt() - small[1].toInt(), 320);
}

// Show Hydrogens, in the picture's context menu, draws the same molfile again with every
// hydrogen, and back.
TEST(StructureWindowAlone, ShowHydrogensDrawsAgainWithEveryHydrogen) {
    TempFolder folder;
    const QString runs = folder.PathOf("runs");
    StructureWindow window(nullptr);
    window.SetHelperProgram(RecordingHelper(folder, runs));
    MemoryLineView sample;
    ShowSampleRecord(sample);
    window.show();
    auto& picture = *window.findChild<StructurePicture*>();
    auto& hydrogens = *window.findChild<QAction*>(QStringLiteral("StructureHydrogens"));
    EXPECT_EQ(picture.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(picture.actions().contains(&hydrogens));
    EXPECT_FALSE(hydrogens.isChecked());
    window.ShowStructureOf(sample);
    ASSERT_TRUE(Eventually([&] { return picture.isVisible(); })) << window.Sentence().toStdString();

    hydrogens.trigger();
    // Waits for the run to be recorded before switching back, or the second switch could replace
    // this drawing before its line is written.
    ASSERT_TRUE(Eventually([&] { return LinesOf(runs).size() == 2u; }));
    hydrogens.trigger();
    ASSERT_TRUE(Eventually([&] { return LinesOf(runs).size() == 3u; }));
    const std::vector<QByteArray> arguments = LinesOf(runs);
    EXPECT_FALSE(arguments[0].startsWith("--hydrogens")) << arguments[0].toStdString();
    // The option comes first and the width and height stay as they were, so hydrogens are the only
    // difference between the two runs.
    EXPECT_EQ(arguments[1], "--hydrogens " + arguments[0]);
    EXPECT_EQ(arguments[2], arguments[0]);
    ASSERT_TRUE(Eventually([&] { return picture.isVisible(); })) << window.Sentence().toStdString();
}

// The picture's context menu copies the molecule as SMILES, as the molfile on show and as the
// picture, both as SVG and as an image.
TEST(StructureWindowAlone, ThePicturesMenuCopiesTheMoleculeThreeWays) {
    StructureWindow window(nullptr);
    // The real program is needed here, because the SMILES expected below has to come from an
    // actual reading of the molfile.
    window.SetHelperProgram(QStringLiteral(SDVIEW_DEPICT_PROGRAM));
    MemoryLineView sample;
    ShowSampleRecord(sample);
    window.show();
    auto& picture = *window.findChild<StructurePicture*>();
    window.ShowStructureOf(sample);
    ASSERT_TRUE(Eventually([&] { return picture.isVisible(); })) << window.Sentence().toStdString();
    // Finds an entry by its object name and gives null if there is none, so the order checks below
    // fail for a missing entry.
    const auto action = [&window](const char* name) {
        return window.findChild<QAction*>(QString::fromLatin1(name));
    };
    const QList<QAction*> menu = picture.actions();
    ASSERT_EQ(menu.size(), 5);
    EXPECT_EQ(menu[0], action("StructureCopySmiles"));
    EXPECT_EQ(menu[1], action("StructureCopyMolfile"));
    EXPECT_EQ(menu[2], action("StructureCopyPicture"));
    EXPECT_TRUE(menu[3]->isSeparator());
    EXPECT_EQ(menu[4], action("StructureHydrogens"));
    QClipboard& clipboard = *QGuiApplication::clipboard();

    action("StructureCopySmiles")->trigger();
    EXPECT_EQ(clipboard.text(), "CC(C)C(=O)COc1nc(N)nc2[nH]cnc12");

    action("StructureCopyMolfile")->trigger();
    std::string molfile = SampleRecords(1);
    std::erase(molfile, '\r');
    // Keeps the text up to and including the "M  END" line, whose six characters and line feed
    // make the 7. The record's data fields and its delimiter are not part of the copied molfile.
    molfile.resize(molfile.find("M  END\n") + 7);
    EXPECT_EQ(clipboard.text(), QString::fromStdString(molfile));

    action("StructureCopyPicture")->trigger();
    const QMimeData& copied = *clipboard.mimeData();
    EXPECT_TRUE(copied.data("image/svg+xml").contains("<metadata id='smiles'>"));
    const QImage image = qvariant_cast<QImage>(copied.imageData());
    EXPECT_FALSE(image.isNull());
    // Compared with a grab of the widget rather than with fixed numbers, so the check also holds
    // on a display whose pixel ratio is not 1.
    EXPECT_EQ(image.size(), picture.grab().toImage().size());
}

// Each row pairs a helper with the lines on show and names the one sentence the window must settle
// on. The first three rows use the real program with bad molfiles; the others use a good record
// with a helper that fails in its own way.
TEST(StructureWindowAlone, EveryFailureLeavesOneSentence) {
    TempFolder folder;
    MemoryLineView sample;
    ShowSampleRecord(sample);
    // The counts line announces 2 atoms and 1 bond, but one atom line follows. The "M  END" line
    // is there, so the text counts as a whole molfile and the parser has to refuse it.
    MemoryLineView broken;
    for (const char* line : {"broken", "", "", "  2  1  0  0  0  0            999 V2000",
                             "    0.0000    0.0000    0.0000 C   0  0", "M  END"}) {
        broken.Append(line);
    }
    // Copies the sample's lines up to but without "M  END", so the end line is all that is missing
    // from the molfile.
    MemoryLineView unfinished;
    for (std::size_t i = 0; i + 1 < sample.Count() && sample.Line(i) != "M  END"; ++i) {
        unfinished.Append(sample.Line(i));
    }
    // Starts with the sample's three header lines and its counts line, then repeats the first atom
    // line until the atom lines alone, each counted with one byte for its line end, exceed
    // kMaxMolfileBytes.
    MemoryLineView tooLarge;
    for (std::size_t i = 0; i < 4; ++i) {
        tooLarge.Append(sample.Line(i));
    }
    for (std::size_t bytes = 0; bytes <= kMaxMolfileBytes; bytes += sample.Line(4).size() + 1) {
        tooLarge.Append(sample.Line(4));
    }
    // Closed properly, so that the size is the reason given and not a missing end line.
    tooLarge.Append("M  END");
    // The helper, with what a molfile that took over its parser would try inside its sandbox.
    const auto probe = [&folder](const char* action) {
        // The script becomes the probe through exec, so a signal that kills the probe ends the
        // helper process itself; a shell left waiting would report an ordinary exit status
        // instead. The action goes before the arguments the window passes.
        return folder.Write(action,
                            std::string("#!/bin/sh\nexec '" SDVIEW_SANDBOX_PROBE "' ") + action +
                                " \"$@\"\n",
                            true);
    };
    const QString stopped = "The drawing stopped unexpectedly: the helper program crashed.";
    // The parser's own reason follows the parser's sentence; only the sentence is ours.
    struct Case {
        const char* name;
        QString helper;
        // Only a reference, so the views above must stay in place as long as the table is used.
        const MemoryLineView& lines;
        QString sentence;
        // When set, the sentence is only the start of what is expected, and the reason behind it
        // is checked for its form alone.
        bool reasonFollows = false;
    };
    // A reason is the first line of the helper's error output, trimmed: "  first " followed by
    // "second" gives "first". The endless message prints 2 * kMaxReasonBytes zeros without a line
    // feed, of which kMaxReasonBytes are kept before the full stop. The open, exec and socket
    // probes must all end as a crash, which means that the attempt itself kills them.
    const Case cases[] = {
        {"parser's reason", SDVIEW_DEPICT_PROGRAM, broken,
         "The structure cannot be drawn: the molfile cannot be read: ", true},
        {"no M  END", SDVIEW_DEPICT_PROGRAM, unfinished,
         "The molfile on show ends without its M  END line, so it is not drawn."},
        {"over the limit", SDVIEW_DEPICT_PROGRAM, tooLarge,
         "The molfile on show is larger than 4 MiB, too large to draw."},
        {"failing helper", folder.Write("fails", "#!/bin/sh\necho 'no luck' >&2\nexit 3\n", true),
         sample, "The structure cannot be drawn: no luck."},
        {"message of lines",
         folder.Write("lines", "#!/bin/sh\nprintf '  first \\nsecond\\n' >&2\nexit 1\n", true),
         sample, "The structure cannot be drawn: first."},
        {"endless message",
         folder.Write("endless",
                      "#!/bin/sh\nprintf '%0" + std::to_string(2 * kMaxReasonBytes) +
                          "d' 0 >&2\nexit 1\n",
                      true),
         sample,
         "The structure cannot be drawn: " + QString(qsizetype(kMaxReasonBytes), u'0') + '.'},
        {"silent helper", folder.Write("silent", "#!/bin/sh\nexit 1\n", true), sample,
         "The structure cannot be drawn: the helper program ended with status 1 and gave no "
         "reason."},
        {"crashing helper", folder.Write("crashes", "#!/bin/sh\nkill -SEGV $$\n", true), sample,
         stopped},
        {"opening a file", probe("open"), sample, stopped},
        {"starting a process", probe("exec"), sample, stopped},
        {"opening a socket", probe("socket"), sample, stopped},
        {"no sandbox", probe("refused"), sample,
         "The structure cannot be drawn: the system refuses the helper program its sandbox (a "
         "seccomp filter), and it draws nothing without one."},
        {"no picture", folder.Write("garbage", "#!/bin/sh\necho 'not svg'\n", true), sample,
         "The structure cannot be drawn: its picture cannot be read."},
        {"missing helper", folder.PathOf("missing"), sample,
         "The structure cannot be drawn: the helper program " + folder.PathOf("missing") +
             " does not start."},
    };
    for (const Case& c : cases) {
        // A new window for each row, so no sentence or picture of an earlier row can satisfy the
        // checks.
        StructureWindow window(nullptr);
        window.SetHelperProgram(c.helper);
        window.show();
        window.ShowStructureOf(c.lines);
        EXPECT_TRUE(Eventually([&] {
            // The size must exceed the sentence by more than one character, so that at least one
            // character of reason stands before the final full stop.
            return c.reasonFollows ? window.Sentence().startsWith(c.sentence) &&
                                         window.Sentence().size() > c.sentence.size() + 1 &&
                                         window.Sentence().endsWith(u'.')
                                   : window.Sentence() == c.sentence;
        })) << c.name
            << ": " << window.Sentence().toStdString();
        EXPECT_FALSE(window.findChild<StructurePicture*>()->isVisible()) << c.name;
    }
}

namespace {

// The Qt messages printed while it lives.
class QtMessages {
public:
    // Keeps the handler that was in place, so the destructor can put it back. Copying is ruled out
    // because a second destructor would install it again.
    QtMessages() { previous_ = qInstallMessageHandler(&Keep); }
    ~QtMessages() { qInstallMessageHandler(previous_); }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;
    QStringList Seen() const { return seen_; }

private:
    // Static because Qt takes a plain function pointer, which cannot carry an object; the list it
    // fills is static for the same reason. The message is not passed on, so it is recorded instead
    // of printed.
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& message) {
        seen_.append(message);
    }
    static inline QStringList seen_;
    QtMessageHandler previous_ = nullptr;
};

// A complete molfile of one atom and no bonds, for tests where only the helper's process or its
// answers matter.
const std::string kCarbon = "carbon\n  sdview\n\n  1  0  0  0  0  0            999 V2000\n"
                            "    0.0000    0.0000    0.0000 C   0  0\nM  END\n";

} // namespace

// Quitting with helpers at work: each owner's end kills its helper and waits for it, so no
// process is left and Qt has nothing to say.
TEST(StructureHelpers, EndingWithTheViewerLeavesNoProcessAndPrintsNothing) {
    TempFolder folder;
    const QString pids = folder.PathOf("pids");
    const QString hang = folder.Write(
        "hang", "#!/bin/sh\necho $$ >> '" + pids.toStdString() + "'\nexec sleep 60\n", true);
    MemoryLineView carbon;
    // Goes from line to line by the next line feed. The text ends in one, so start reaches the
    // size after the last line and the loop stops.
    for (std::size_t start = 0; start < kCarbon.size(); start = kCarbon.find('\n', start) + 1) {
        carbon.Append(std::string_view(kCarbon).substr(start, kCarbon.find('\n', start) - start));
    }
    // Each function makes an owner, waits until its helper has written its id, and destroys the
    // owner by returning. Both helpers append to the same file, so the expected counts 1 and 2
    // depend on this order.
    const std::function<void()> owners[] = {
        [&] {
            StructureWindow window(nullptr);
            window.SetHelperProgram(hang);
            window.show();
            window.ShowStructureOf(carbon);
            ASSERT_TRUE(Eventually([&] { return LinesOf(pids).size() == 1u; }));
        },
        [&] {
            StructureCells cells(nullptr);
            cells.SetHelperProgram(hang);
            // The first request finds no cell and only sets the helper to work, hence null.
            EXPECT_EQ(cells.Find(1, kCarbon), nullptr);
            ASSERT_TRUE(Eventually([&] { return LinesOf(pids).size() == 2u; }));
        },
    };
    for (std::size_t owner = 0; owner < std::size(owners); ++owner) {
        // Made before the owner, so messages from the owner's destructor are caught too.
        const QtMessages messages;
        owners[owner]();
        // Checked again here because an assertion that fails inside the function only leaves that
        // function, and the next line needs the id.
        ASSERT_EQ(LinesOf(pids).size(), owner + 1);
        // Checked without waiting: the destructor must have both killed the process and collected
        // it by the time the owner is gone.
        EXPECT_TRUE(ProcessIsGone(LinesOf(pids)[owner].toLongLong())) << owner;
        EXPECT_EQ(messages.Seen().filter(QStringLiteral("QProcess")), QStringList()) << owner;
    }
}

namespace {

// In a child test process, whose own hard limit is lowered below the helper's: the sentence of
// a helper that does not start, on standard error.
[[noreturn]] void StartUnderLoweredLimit(int resource, rlim_t hardLimit, HelperProcess::Life life) {
    // Lowers the soft and the hard limit together. A process without privileges cannot raise its
    // hard limit again, and the helper inherits it, so setting the helper's higher limit is
    // refused.
    const rlimit lowered{hardLimit, hardLimit};
    if (::setrlimit(resource, &lowered) != 0) {
        std::fputs("the test cannot lower its own limit\n", stderr);
        // Leaves at once without destructors or exit handlers. Status 2 differs from the 0 the
        // tests expect, so a failed preparation cannot pass.
        std::_Exit(2);
    }
    HelperProcess helper(nullptr);
    QString failure;
    QObject::connect(&helper, &HelperProcess::Failed,
                     [&failure](const QString& sentence) { failure = sentence; });
    // A helper that runs after all also ends the wait, but with a text that does not match the
    // expected one, so the test still fails.
    QObject::connect(&helper, &HelperProcess::Done,
                     [&failure] { failure = QStringLiteral("the helper ran"); });
    // The command itself would succeed, so a failure can only come from starting it.
    helper.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}, life);
    (void)Eventually([&] { return !failure.isEmpty(); });
    // The death test matches its pattern against standard error, so the sentence has to be printed
    // there.
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    // Status 1 means that neither signal came before the wait ran out.
    std::_Exit(failure.isEmpty() ? 1 : 0);
}

} // namespace

// A limit the child cannot set ends it before the helper runs, and the owner tells a start
// failure with the limit's reason.
TEST(StructureHelpers, ALimitThatCannotBeSetFailsTheStart) {
    // This style runs the test program anew for each death test instead of going on in a bare
    // fork, so the child starts without state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string notStarted =
        "The structure cannot be drawn: the helper program /bin/sh does not start: ";
    // The expected text is a regular expression, hence the escaped brackets around the system's
    // reason.
    EXPECT_EXIT(StartUnderLoweredLimit(RLIMIT_CPU, 5, HelperProcess::Life::OneShot),
                ::testing::ExitedWithCode(0),
                notStarted +
                    "its processor time limit cannot be set \\(Operation not permitted\\)");
#if !defined(__SANITIZE_ADDRESS__)
    // One byte below the helper's limit is the smallest lowering that must make the start fail.
    // The case is left out under AddressSanitizer, which reserves far more address space than such
    // a limit allows.
    EXPECT_EXIT(StartUnderLoweredLimit(RLIMIT_AS, rlim_t(HelperProcess::kMemoryLimitBytes) - 1,
                                       HelperProcess::Life::LongLived),
                ::testing::ExitedWithCode(0),
                notStarted + "its memory limit cannot be set \\(Operation not permitted\\)");
#endif
}

// The table's cells read a helper's answers by the shared framing and its limits: an answer at
// the limits is taken, one past them ends the helper at once with the cell marked.
TEST(StructureCellsAlone, AnswersAreReadByTheSharedFramingAndItsLimits) {
    TempFolder folder;
    // A header for the first request, its id padded with zeros to headerBytes.
    const auto header = [](std::size_t headerBytes, char kind, std::uint64_t length) {
        // The header's size is counted without its line feed. For 10 bytes, kind E and length 5,
        // the rest " E 5" has 4 bytes, so 10 - 4 - 1 = 5 zeros go before the 1, and the id still
        // reads as 1.
        const std::string rest = std::string(" ") + kind + ' ' + std::to_string(length);
        return std::string(headerBytes - rest.size() - 1, '0') + "1" + rest + "\n";
    };
    // The description's first line is the caption and its second a remark on the picture, which
    // the cell must give as its reason even though it was drawn.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                            "<desc>C   MW 12.01\nIts bonds are left out.</desc></svg>";
    const QString unreadable =
        "The structure cannot be drawn: the helper program gave an answer that cannot be read.";
    using Kind = StructureCells::Cell::Kind;
    struct Case {
        const char* name;
        std::string answer;
        Kind kind;
        QString reason;
    };
    // NotDrawn is for a readable answer that gives a reason, Failed for one that breaks the
    // framing. A header of kMaxBatchHeaderBytes is taken and one byte more is refused. The endless
    // header never gets its line feed, and the answer past the limit announces a length but sends
    // no content, so both must be refused without waiting for more.
    const Case cases[] = {
        {"picture", "1 P " + std::to_string(svg.size()) + "\n" + svg, Kind::Picture,
         "Its bonds are left out."},
        {"header at the limit", header(kMaxBatchHeaderBytes, 'E', 5) + "sorry", Kind::NotDrawn,
         "The structure cannot be drawn: sorry."},
        {"reason of lines", "1 E 16\n  sorry \nthe rest", Kind::NotDrawn,
         "The structure cannot be drawn: sorry."},
        {"header past the limit", header(kMaxBatchHeaderBytes + 1, 'E', 5) + "sorry", Kind::Failed,
         unreadable},
        {"endless header", std::string(kMaxBatchHeaderBytes + 1, '1'), Kind::Failed, unreadable},
        {"answer past the limit", "1 P " + std::to_string(kMaxBatchAnswerBytes + 1) + "\n",
         Kind::Failed, unreadable},
        {"another request's answer", "2 E 5\nsorry", Kind::Failed, unreadable},
        {"unknown kind", "1 X 5\nsorry", Kind::Failed, unreadable},
    };
    for (const Case& c : cases) {
        const QString answer = folder.Write("answer", c.answer);
        StructureCells cells(nullptr);
        // The answer is printed from a file, so its quotes and line feeds need no escaping in the
        // script. The helper then stays alive, so a refusal has to come from reading the answer
        // and not from the helper's end.
        cells.SetHelperProgram(folder.Write(
            "answers", "#!/bin/sh\ncat '" + answer.toStdString() + "'\nexec sleep 60\n", true));
        EXPECT_EQ(cells.Find(1, kCarbon), nullptr) << c.name;
        // The same request is repeated until its cell is there; Find itself does not wait for the
        // helper.
        ASSERT_TRUE(Eventually([&] { return cells.Find(1, kCarbon) != nullptr; })) << c.name;
        const StructureCells::Cell& cell = *cells.Find(1, kCarbon);
        EXPECT_EQ(cell.kind, c.kind) << c.name;
        EXPECT_EQ(cell.reason, c.reason) << c.name;
    }
}
