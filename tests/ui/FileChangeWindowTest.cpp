// The open file changing on disk: growth followed, any other change told by the bar, Reload.
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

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

} // namespace
