// Save Records As and Copy Records in the window: the chosen records' bytes in the chosen order,
// the table's columns as CSV, the status line, a refused write over the file on view, and the
// records of the selected rows on the clipboard.
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <zlib.h>

#include "MainTestSupport.h"
#include "TableWindow.h"

namespace {

using maintest::Eventually;

const std::string kRecord1 = "one\r\n\r\n\r\n> <a>\r\n1,5\r\n\r\n$$$$\r\n";
const std::string kRecord2 = "two\r\n\r\n\r\n> <a>\r\n-2\r\n\r\n$$$$\r\n";
// The last record has no separator line: a saved one is given it.
const std::string kRecord3 = "three\r\n\r\n\r\n> <a>\r\n\"3\"\r\n";
const std::string kContent = kRecord1 + kRecord2 + kRecord3;

std::string GunzipFile(const char* path) {
    gzFile file = gzopen(path, "rb");
    std::string content;
    char buffer[4096];
    for (int n = 0; file != nullptr && (n = gzread(file, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (file != nullptr) {
        gzclose(file);
    }
    return content;
}

// Answers the save dialog with path, the question whether to replace a file with Yes, and every
// error box with OK, keeping what the error boxes said. The boxes come up inside the dialog's
// answer, and a timer never fires inside its own handler: each kind has its own.
class SaveAnswer {
public:
    explicit SaveAnswer(QString path) : path_(std::move(path)) {
        QObject::connect(&dialogTimer_, &QTimer::timeout, [this] {
            if (auto* dialog = ActiveModal<QFileDialog>()) {
                ++dialogs_;
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path_);
                auto& buttons = *dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                QTest::mouseClick(buttons.button(QDialogButtonBox::Save), Qt::LeftButton);
            }
        });
        QObject::connect(&boxTimer_, &QTimer::timeout, [this] {
            if (auto* box = ActiveModal<QMessageBox>()) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    QTest::mouseClick(yes, Qt::LeftButton);
                    return;
                }
                errors_.push_back(box->text());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        dialogTimer_.start(5);
        boxTimer_.start(5);
    }
    int Dialogs() const { return dialogs_; }
    const std::vector<QString>& Errors() const { return errors_; }

private:
    template <typename Modal> static Modal* ActiveModal() {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->isVisible() && modal->isActiveWindow()
                   ? qobject_cast<Modal*>(modal)
                   : nullptr;
    }

    QString path_;
    int dialogs_ = 0;
    std::vector<QString> errors_;
    QTimer dialogTimer_;
    QTimer boxTimer_;
};

class SaveRecordsWindowTest : public maintest::ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        source_ = folder_.filePath("source.sdf");
        QFile file(source_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kContent.data(), qint64(kContent.size()));
        file.close();
        form_->OpenByName(source_);
        Get<QAction>("Table1").trigger();
        ASSERT_TRUE(Eventually([&] { return Table().isVisible() && !Table().Model().Growing(); }));
    }
    TableWindow& Table() { return Get<TableWindow>("Table"); }
    void SelectRows(const std::vector<int>& rows) {
        QItemSelectionModel& selection = *Table().View().selectionModel();
        selection.clearSelection();
        for (const int row : rows) {
            selection.select(Table().Model().index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Saves through the dialog with the choices at their places in its lists, as Ctrl+E does; what
    // the error boxes said.
    std::vector<QString> SaveAs(const QString& path, int what, int order) {
        Get<QComboBox>("SaveWhat").setCurrentIndex(what);
        Get<QComboBox>("SaveOrder").setCurrentIndex(order);
        const SaveAnswer answer(path);
        PressOnForm(Qt::Key_E, Qt::ControlModifier);
        EXPECT_TRUE(Eventually(
            [&] { return answer.Dialogs() == 1 && QApplication::activeModalWidget() == nullptr; }));
        return answer.Errors();
    }
    QString Status() { return Get<QLabel>("StatusText").text(); }

    QTemporaryDir folder_;
    QString source_;
};

constexpr int kSelected = 1;
constexpr int kOnShow = 2;
constexpr int kEvery = 3;
constexpr int kFileOrder = 0;
constexpr int kTableOrder = 1;

TEST_F(SaveRecordsWindowTest, TheChosenRecordsAreSavedAsTheyStandInTheChosenOrder) {
    // Rows by title: records 1, 3, 2.
    Table().SortBy(RecordTableModel::kTitleColumn);
    ASSERT_TRUE(Eventually([&] { return !Table().Sorting() && Table().Model().RecordAt(1) == 3; }));
    SelectRows({1, 2});
    const auto saved = [](const QString& path) {
        return maintest::ReadWholeFile(path.toLocal8Bit().constData());
    };
    const QString hits = folder_.filePath("hits.sdf");
    EXPECT_EQ(SaveAs(hits, kSelected, kFileOrder), std::vector<QString>{});
    EXPECT_EQ(saved(hits), kRecord2 + kRecord3 + "$$$$\r\n");
    EXPECT_EQ(Status(), "Saved 2 records to hits.sdf");
    const QString sorted = folder_.filePath("sorted.sdf");
    SaveAs(sorted, kSelected, kTableOrder);
    EXPECT_EQ(saved(sorted), kRecord3 + "$$$$\r\n" + kRecord2);

    const QString shown = folder_.filePath("shown.sdf.gz");
    SaveAs(shown, kOnShow, kFileOrder);
    EXPECT_EQ(GunzipFile(shown.toLocal8Bit().constData()), kRecord1);
    EXPECT_EQ(Status(), "Saved 1 record to shown.sdf.gz");

    const QString every = folder_.filePath("every");
    SaveAs(every, kEvery, kTableOrder);
    EXPECT_EQ(saved(every + ".sdf"), kRecord1 + kRecord3 + "$$$$\r\n" + kRecord2);
}

// The matches of the table's query are saved in the order chosen.
TEST_F(SaveRecordsWindowTest, TheTablesMatchesAreSaved) {
    constexpr int kMatching = 0;
    auto& edit = Get<QLineEdit>("QueryEdit");
    edit.setText(QStringLiteral("title contains \"t\""));
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_TRUE(Eventually([&] { return !Table().Querying(); }));
    Table().SortBy(RecordTableModel::kTitleColumn);
    ASSERT_TRUE(Eventually([&] { return !Table().Sorting(); }));
    const QString hits = folder_.filePath("hits.sdf");
    EXPECT_EQ(SaveAs(hits, kMatching, kTableOrder), std::vector<QString>{});
    EXPECT_EQ(maintest::ReadWholeFile(hits.toLocal8Bit().constData()),
              kRecord3 + "$$$$\r\n" + kRecord2);
    EXPECT_EQ(Status(), "Saved 2 records to hits.sdf");
}

TEST_F(SaveRecordsWindowTest, ATableIsSavedWithItsColumnsAsCsv) {
    const QString table = folder_.filePath("table.csv");
    SaveAs(table, kEvery, kFileOrder);
    EXPECT_EQ(maintest::ReadWholeFile(table.toLocal8Bit().constData()),
              "No.,Title,a\r\n1,one,\"1,5\"\r\n2,two,-2\r\n3,three,\"\"\"3\"\"\"\r\n");
    EXPECT_EQ(Status(), "Saved 3 records to table.csv");
}

#ifdef SDVIEW_DEPICT_PROGRAM

// The property columns in view follow the field columns, computed for each record saved; these
// records hold no molecule, so their cells are empty.
TEST_F(SaveRecordsWindowTest, ATableIsSavedWithThePropertyColumnsInView) {
    Table().Model().Pictures().SetHelperProgram(SDVIEW_DEPICT_PROGRAM);
    Table().ShowProperties(true);
    const int first = RecordTableModel::kFirstFieldColumn + 1;
    for (int column = first + 1; column < Table().Model().columnCount(); ++column) {
        Table().View().setColumnHidden(column, column != first + 6);
    }
    const QString table = folder_.filePath("properties.csv");
    EXPECT_EQ(SaveAs(table, kEvery, kFileOrder), std::vector<QString>{});
    EXPECT_EQ(
        maintest::ReadWholeFile(table.toLocal8Bit().constData()),
        "No.,Title,a,mw,tpsa\r\n1,one,\"1,5\",,\r\n2,two,-2,,\r\n3,three,\"\"\"3\"\"\",,\r\n");
}

#endif

TEST_F(SaveRecordsWindowTest, ASaveOverTheFileOnViewIsRefusedAndLeavesItAsItWas) {
    const std::vector<QString> errors = SaveAs(source_, kEvery, kFileOrder);
    EXPECT_EQ(errors, std::vector<QString>{"source.sdf is the file being viewed: the viewer "
                                           "never writes over a file it reads."});
    EXPECT_EQ(maintest::ReadWholeFile(source_.toLocal8Bit().constData()), kContent);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"source.sdf"});
    EXPECT_FALSE(Status().startsWith("Saved"));
}

TEST_F(SaveRecordsWindowTest, CopyRecordsPutsTheSelectedRowsRecordsOnTheClipboard) {
    SelectRows({1, 2});
    QApplication::clipboard()->clear();
    Get<QAction>("CopyRecords").trigger();
    ASSERT_TRUE(Eventually([] { return !QApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kRecord2 + kRecord3 + "$$$$\r\n");
}

} // namespace
