// Hostile files through the window: each command ends in the error box, or with the documented
// behaviour, and the window stays usable afterwards.
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../FaultSupport.h"
#include "MainTestSupport.h"

using maintest::ErrorBoxRecorder;
using maintest::FileDialogAnswer;
using Lines = std::vector<std::string>;
using Errors = std::vector<QString>;
using namespace std::string_literals;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget& widget, int& paints) : paints_(paints) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int& paints_;
};

const std::string kThreeRecords = "one\r\n$$$$\r\ntwo\r\n$$$$\r\nthree\r\n$$$$\r\n";

// Each test opens its one file through the dialog once; later faults change what lies under
// that path, and "Go!" reopens it.
class FaultWindow : public maintest::ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        path_ = folder_.filePath(QStringLiteral("hostile.sdf")).toStdString();
    }

    void Write(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // File, Open SD File, answered with the test's file; an error box on the way fails the test.
    void OpenSD() {
        FileDialogAnswer answer(QString::fromStdString(path_));
        PressOnForm(Qt::Key_S, Qt::ControlModifier);
    }

    // The texts of the error boxes that came up while trigger ran.
    Errors ErrorsOf(const std::function<void()>& trigger) {
        ErrorBoxRecorder recorder;
        trigger();
        Errors texts;
        for (const maintest::ErrorBoxSeen& seen : recorder.Seen()) {
            texts.push_back(seen.text);
        }
        return texts;
    }

    Errors GoTo(const char* number) {
        Get<QLineEdit>("Edit_RecordNo").setText(QString::fromLatin1(number));
        return ErrorsOf([&] { Click("pb_RecordNo"); });
    }

    // Nothing is left hanging, and once the file is good again the commands page through it.
    void ExpectUsable() {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(form_->isEnabled());
        EXPECT_EQ(form_->windowTitle(), QStringLiteral("Kelmi SD/Text Files - hostile.sdf"));
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        Write(kThreeRecords);
        EXPECT_EQ(GoTo("1"), Errors{});
        EXPECT_EQ(Shown(), (Lines{"one", "$$$$"}));
        EXPECT_EQ(ErrorsOf([&] { Click("pb_Next"); }), Errors{});
        EXPECT_EQ(Shown(), (Lines{"two", "$$$$"}));
    }

    // Runs in a child of its own: lowers the address-space limit, presses "Find!" for the field
    // value of a record too large for memory, reports the error box and exits with the window's
    // health.
    [[noreturn]] void FindUnderAddressSpaceLimit(std::size_t headroom) {
        // Qt's painting grows its pool of threads with the machine's load, each thread's stack
        // out of the headroom; the window under test is the viewer's, not the pool's.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        if (!fault::LimitAddressSpace(headroom)) {
            std::fprintf(stderr, "cannot lower the address-space limit\n");
            std::exit(1);
        }
        Get<QLineEdit>("eb_FieldName").setText(QStringLiteral("<field>"));
        Get<QLineEdit>("eb_Content").setText(QStringLiteral("value"));
        const Errors errors = ErrorsOf([&] { Click("pb_Find"); });
        std::fprintf(stderr, "errors: %s\n",
                     errors.empty() ? "none" : errors.front().toStdString().c_str());
        ExpectUsable();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }

    QTemporaryDir folder_;
    std::string path_;
};

} // namespace

TEST_F(FaultWindow, AFileThatTurnsUnreadableBetweenTwoPressesEndsGoInTheErrorBox) {
    const std::string other = folder_.filePath(QStringLiteral("other")).toStdString();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        Errors errors;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }, {"File not found."}},
        {"turned into a folder",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkdir(path.c_str(), 0755);
         },
         {"File access denied."}},
        {"turned into a symlink loop",
         [&](const std::string& path) {
             ::unlink(path.c_str());
             ::unlink(other.c_str());
             ::symlink(other.c_str(), path.c_str());
             ::symlink(path.c_str(), other.c_str());
         },
         {QStringLiteral("I/O error %1.").arg(1000 + ELOOP)}},
        // Without a writer the pipe reads as empty at once.
        {"turned into a FIFO without a writer",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkfifo(path.c_str(), 0644);
         },
         {}},
    };
    Write(kThreeRecords);
    OpenSD();
    ASSERT_EQ(Shown(), (Lines{"one", "$$$$"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(path_);
        EXPECT_EQ(GoTo("2"), c.errors);
        EXPECT_EQ(Shown(), Lines{});
        ExpectUsable();
    }
}

TEST_F(FaultWindow, ALineHoldingNulEndsTheCommandWithTheLinesBeforeItShown) {
    Write(kThreeRecords);
    OpenSD();
    Write("a\r\nb\0c\r\nd\r\n$$$$\r\n"s);
    EXPECT_EQ(GoTo("1"), Errors{"RichEdit line insertion error."});
    EXPECT_EQ(Shown(), (Lines{"a"}));
    // The status line tells how far the command got.
    EXPECT_EQ(Get<QLabel>("StatusText").text(),
              "Stopped: RichEdit line insertion error. (1 line on show)");
    EXPECT_EQ(ErrorsOf([&] { Click("pb_Next"); }), Errors{});
    EXPECT_EQ(Shown(), (Lines{"d", "$$$$"}));
    EXPECT_EQ(ErrorsOf([&] { Click("pbDisplayText"); }), Errors{"RichEdit line insertion error."});
    EXPECT_EQ(Shown(), (Lines{"a"}));
    EXPECT_EQ(Get<QLabel>("StatusText").text(),
              "Stopped: RichEdit line insertion error. (1 line on show)");
    ExpectUsable();
}

TEST_F(FaultWindow, HugeLinesAreShownAndPaintedWithoutHanging) {
    struct Case {
        const char* what;
        std::size_t size;
        const char* lineEnd;
    };
    const Case cases[] = {
        {"a 30,000,000-byte line", 30'000'000, "\r\n$$$$\r\n"},
        {"32 MB without any line end", std::size_t{32} << 20, ""},
    };
    Write(kThreeRecords);
    OpenSD();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(path_, std::ios::binary);
            fault::WriteLongLine(out, c.size);
            out << c.lineEnd;
        }
        EXPECT_EQ(GoTo("1"), Errors{});
        const MemoryLineView& lines = Get<LineTextView>("RichEdit1").Lines();
        ASSERT_GE(lines.Count(), 1U);
        EXPECT_TRUE(fault::IsLongLine(lines.Line(0), c.size));
        // Painting is where a line this long could stall the window.
        EXPECT_FALSE(form_->grab().isNull());
        ExpectUsable();
    }
}

// A read that waits on a pipe whose writer sends nothing, as a hung network file system or a slow
// device would: the progress dialog comes up as for a long read, the window is painted meanwhile,
// and Esc ends the command. What the writer sends later is read on from where reading stopped.
TEST_F(FaultWindow, AReadWaitingOnAPipeShowsProgressPaintsAndEndsOnEsc) {
    const QString fifo = folder_.filePath(QStringLiteral("silent.sdf"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    // Opened for writing without waiting for a reader; it sends nothing until told.
    std::atomic<int> writer = ::open(fifo.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(writer.load(), 0);
    // Should the window wait inside the read, only the end of the pipe could free it: it comes
    // long after the dialog would have, and the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable stopped;
    bool waitOver = false;
    std::thread lastResort([&] {
        std::unique_lock lock(mutex);
        if (!stopped.wait_for(lock, std::chrono::minutes(1), [&] { return waitOver; })) {
            ::close(writer.exchange(-1));
        }
    });

    QWidget& button = Get("pb_Next");
    int paints = 0;
    PaintCounter counter(button, paints);
    enum class Seen { Nothing, Dialog, Painted } seen = Seen::Nothing;
    int paintsBefore = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = form_->findChild<QProgressDialog*>();
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        if (seen == Seen::Nothing) {
            seen = Seen::Dialog;
            paintsBefore = paints;
            button.update();
        } else if (seen == Seen::Dialog && paints > paintsBefore) {
            seen = Seen::Painted;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    watch.start(5);
    const Errors errors = ErrorsOf([&] { form_->OpenByName(fifo); });
    watch.stop();
    {
        const std::lock_guard lock(mutex);
        waitOver = true;
    }
    stopped.notify_all();
    lastResort.join();

    EXPECT_EQ(seen, Seen::Painted);
    EXPECT_EQ(errors, Errors{});
    EXPECT_EQ(Get<QLabel>("StatusText").text(), "Cancelled");
    EXPECT_EQ(Shown(), Lines{});
    EXPECT_TRUE(form_->findChildren<QProgressDialog*>().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const std::string late = "late\r\n$$$$\r\n";
    ASSERT_EQ(::write(writer, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(writer.exchange(-1));
    EXPECT_EQ(ErrorsOf([&] { Click("pb_Next"); }), Errors{});
    EXPECT_EQ(Shown(), (Lines{"late", "$$$$"}));
}

// Records read from a pipe have no number and no total; "Go!" cannot rewind it and says so, and
// "Next Record" reads on.
TEST_F(FaultWindow, APipeShowsNoRecordNumbersAndGoSaysItCannotRewind) {
    const QString fifo = folder_.filePath(QStringLiteral("records.sdf"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    const int holder = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, kThreeRecords.data(), kThreeRecords.size()),
              static_cast<ssize_t>(kThreeRecords.size()));
    ::close(writer);
    const auto status = [&] { return Get<QLabel>("StatusText").text(); };
    EXPECT_EQ(ErrorsOf([&] { form_->OpenByName(fifo); }), Errors{});
    ::close(holder);
    EXPECT_EQ(Shown(), (Lines{"one", "$$$$"}));
    EXPECT_EQ(status(), "Next record");
    EXPECT_EQ(GoTo("3"), Errors{"The file is a pipe or a device: it cannot be read again from its "
                                "start."});
    EXPECT_EQ(Shown(), Lines{});
    EXPECT_EQ(ErrorsOf([&] { Click("pb_Next"); }), Errors{});
    EXPECT_EQ(Shown(), (Lines{"two", "$$$$"}));
    EXPECT_EQ(status(), "Next record");
    EXPECT_EQ(Get<QLabel>("StatusSize").text(), "");
}

TEST_F(FaultWindow, FindThroughARecordLargerThanMemoryShowsOutOfMemoryAndTheWindowGoesOn) {
    if (fault::kAddressSanitizer) {
        GTEST_SKIP() << fault::kNoAddressSpaceLimit;
    }
    // Room enough for what the window's threads allocate after the failure (a malloc arena is
    // 64 MiB of address space), and a record larger than all of it.
    constexpr std::size_t kHeadroom = std::size_t{256} << 20;
    {
        std::ofstream out(path_, std::ios::binary);
        // A small first record, so that opening the file shows little.
        out << "small\r\n$$$$\r\n";
        fault::WriteManyShortLines(out, kHeadroom);
        out << "$$$$\r\n";
    }
    OpenSD();
    ASSERT_EQ(Shown(), (Lines{"small", "$$$$"}));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FindUnderAddressSpaceLimit(kHeadroom), ::testing::ExitedWithCode(0),
                "errors: Out of memory\\.");
}
