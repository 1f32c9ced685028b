// The open file changing on disk: growth followed, any other change told by the bar, Reload, and
// View > Follow on SD files, text files and pipes.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "../core/Compressors.h"
#include "MainTestSupport.h"

namespace {

std::string Records(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += "record " + std::to_string(i) + "\n  M  END\n> <ID>\n" + std::to_string(i) +
                 "\n\n$$$$\n";
    }
    return bytes;
}

class FileChangeWindow : public maintest::ShownForm {
protected:
    std::string Path() const { return folder_.filePath("watched.sdf").toStdString(); }
    void Rewrite(const std::string& bytes) const {
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes;
    }
    void Append(const std::string& bytes) const {
        std::ofstream(Path(), std::ios::binary | std::ios::app) << bytes;
    }
    QString Status() { return Get<QLabel>("StatusText").text(); }
    bool BarShown() { return Get<QWidget>("ChangeBar").isVisible(); }
    // Waits for the status line to read status.
    void ExpectStatus(const QString& status) {
        EXPECT_TRUE(maintest::Eventually([&] { return Status() == status; }))
            << Status().toStdString() << " for " << status.toStdString();
    }
    void Open(int records) { OpenAs(Records(records)); }
    void OpenAs(const std::string& bytes) {
        Rewrite(bytes);
        form_->OpenByName(QString::fromStdString(Path()));
    }
    void GoTo(int record) {
        auto& field = Get<QLineEdit>("Edit_RecordNo");
        field.setText(QString::number(record));
        Click("pb_RecordNo");
    }

    QTemporaryDir folder_;
};

TEST_F(FileChangeWindow, ARewriteShowsTheBarAndReloadKeepsTheRecordByNumberOrShowsTheLast) {
    Open(5);
    GoTo(4);
    ExpectStatus("Record 4 of 5");
    EXPECT_FALSE(BarShown());

    Rewrite(Records(2));
    EXPECT_TRUE(maintest::Eventually([&] { return BarShown(); }));
    // The earlier version's total goes with the bar.
    EXPECT_EQ(Status(), "Record 4");

    Activate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    ExpectStatus("Record 2 of 2");
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Shown().front(), "record 2");

    Rewrite("first\n$$$$\n" + Records(2));
    EXPECT_TRUE(maintest::Eventually([&] { return BarShown(); }));
    Click("pb_Reload");
    ExpectStatus("Record 2 of 3");
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Shown().front(), "record 1");
}

TEST_F(FileChangeWindow, AFileDeletedOrRenamedOverShowsTheBar) {
    Open(2);
    ExpectStatus("Record 1 of 2");
    std::filesystem::remove(Path());
    EXPECT_TRUE(maintest::Eventually([&] { return BarShown(); }));

    Open(2);
    ExpectStatus("Record 1 of 2");
    EXPECT_FALSE(BarShown());
    const std::string other = folder_.filePath("other.sdf").toStdString();
    std::ofstream(other, std::ios::binary) << Records(3);
    std::filesystem::rename(other, Path());
    EXPECT_TRUE(maintest::Eventually([&] { return BarShown(); }));
    Activate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    ExpectStatus("Record 1 of 3");
}

// A record appended in two parts, then two at once.
TEST_F(FileChangeWindow, AppendedRecordsGrowTheTotalWithoutTheBar) {
    Open(2);
    ExpectStatus("Record 1 of 2");
    const std::string third = Records(3).substr(Records(2).size());
    Append(third.substr(0, 10));
    Append(third.substr(10));
    ExpectStatus("Record 1 of 3");
    Append(Records(5).substr(Records(3).size()));
    ExpectStatus("Record 1 of 5");
    EXPECT_EQ(Get<QLabel>("StatusSize").text(),
              QLocale(QLocale::English).formattedDataSize(qint64(Records(5).size())));
    EXPECT_FALSE(BarShown());
}

// A writer appending record after record as fast as it can, from the first pass on: the total
// ends at every record, the bar never shows.
TEST_F(FileChangeWindow, AppendsAtAHighRateEndAtTheRightTotal) {
    constexpr int kBefore = 200000;
    const std::string before = Records(kBefore);
    const std::string added = Records(kBefore + 500).substr(before.size());
    Open(kBefore);
    std::thread writer([&] {
        std::ofstream out(Path(), std::ios::binary | std::ios::app);
        for (std::size_t at = 0; at < added.size(); at += 17) {
            out << added.substr(at, 17) << std::flush;
        }
    });
    ExpectStatus("Record 1 of 200,500");
    writer.join();
    EXPECT_FALSE(BarShown());
}

// Its content is read from its start again when it grows.
TEST_F(FileChangeWindow, AGzipMemberAppendedShowsTheBar) {
    OpenAs(Gzip(Records(2)));
    ExpectStatus("Record 1 of 2");
    Append(Gzip(Records(3).substr(Records(2).size())));
    EXPECT_TRUE(maintest::Eventually([&] { return BarShown(); }));
    Activate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    ExpectStatus("Record 1 of 3");
}

// Each record as it arrives whole, half of one being written; a move elsewhere ends following, and
// choosing it again takes it up.
TEST_F(FileChangeWindow, FollowShowsTheNewestCompleteRecordUntilAMoveElsewhere) {
    Open(2);
    ExpectStatus("Record 1 of 2");
    PressOnForm(Qt::Key_L, Qt::ControlModifier);
    ExpectStatus("Record 2 of 2");
    EXPECT_TRUE(Get<QAction>("Follow1").isChecked());
    Append(Records(4).substr(Records(2).size()));
    ExpectStatus("Record 4 of 4");
    EXPECT_EQ(Shown().front(), "record 4");
    const std::string fifth = Records(5).substr(Records(4).size());
    Append(fifth.substr(0, 12));
    ExpectStatus("Record 4 of 5 (record 5 being written)");
    Append(fifth.substr(12));
    ExpectStatus("Record 5 of 5");
    EXPECT_EQ(Shown().front(), "record 5");

    Activate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::AltModifier);
    ExpectStatus("Record 1 of 5");
    EXPECT_FALSE(Get<QAction>("Follow1").isChecked());
    Append(Records(6).substr(Records(5).size()));
    ExpectStatus("Record 1 of 6");
    PressOnForm(Qt::Key_L, Qt::ControlModifier);
    ExpectStatus("Record 6 of 6");
}

// The last "Display Lines" lines, a last line shown before its line end comes.
TEST_F(FileChangeWindow, FollowOnATextFileShowsItsLastLinesAsItGrows) {
    const std::string path = folder_.filePath("log.txt").toStdString();
    std::ofstream(path, std::ios::binary) << "1\n2\n3\n4\n";
    Get<QLineEdit>("eb_Display").setText("2");
    form_->OpenByName(QString::fromStdString(path));
    ExpectStatus("Lines 1 to 2");
    PressOnForm(Qt::Key_L, Qt::ControlModifier);
    ExpectStatus("Lines 3 to 4");
    std::ofstream(path, std::ios::binary | std::ios::app) << "5\n6";
    ExpectStatus("Lines 5 to 6");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"5", "6"}));
    std::ofstream(path, std::ios::binary | std::ios::app) << "7\n8\n";
    ExpectStatus("Lines 6 to 7");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"67", "8"}));
}

// A pipe tells of no growth: its lines are read on as they come, the window never waiting.
TEST_F(FileChangeWindow, FollowOnAPipeReadsOnAsLinesArrive) {
    const std::string fifo = folder_.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto write = [&](const std::string& bytes) {
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    // More bytes than it takes to tell the content's compression, which a read waits for.
    write("one\ntwo\n");
    Get<QLineEdit>("eb_Display").setText("2");
    form_->OpenByName(QString::fromStdString(fifo));
    ::close(holder);
    ExpectStatus("Lines 1 to 2");
    PressOnForm(Qt::Key_L, Qt::ControlModifier);
    write("3\n");
    ExpectStatus("Lines 2 to 3");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"two", "3"}));
    write("4\n5\n");
    ExpectStatus("Lines 4 to 5");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"4", "5"}));
    ::close(writer);
}

} // namespace
