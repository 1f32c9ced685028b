// The Table window: its cells against the records "Go!" shows, read without the window's thread
// waiting, sorting by a header click, the selection link with the main window both ways, the copy
// as tab-separated text, and the failures of its background work shown to the user.
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "../LineEnds.h"
#include "../core/Compressors.h"
#include "Errors.h"
#include "MainTestSupport.h"
#include "TableWindow.h"
#include "sd/RecordRows.h"

namespace {

using maintest::Eventually;

// A cell's text as the table shows a value: its lines joined by the mark.
QString CellShowing(const std::string& value) {
    return QString::fromUtf8(value).replace(
        u'\n', QStringLiteral(" %1 ").arg(RecordTableModel::kLineMark));
}

class TableWindowTest : public maintest::ShownForm {
protected:
    TableWindow& Table() { return Get<TableWindow>("Table"); }
    RecordTableModel& Model() { return Table().Model(); }
    QString Write(const char* name, const std::string& bytes) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return file.fileName();
    }
    // Opens the file and the table, and waits until every row and column is in.
    void OpenWithTable(const QString& path) {
        form_->OpenByName(path);
        if (!Table().isVisible()) {
            Get<QAction>("Table1").trigger();
        }
        ASSERT_TRUE(Eventually([&] { return Table().isVisible() && !Model().Growing(); }));
    }
    // The cell once its row has arrived.
    QModelIndex Arrived(int row, int column) {
        const QModelIndex cell = Model().index(row, column);
        EXPECT_TRUE(
            Eventually([&] { return !cell.data(RecordTableModel::kPendingRole).toBool(); }));
        return cell;
    }
    QString Cell(int row, int column) { return Arrived(row, column).data().toString(); }
    int ColumnOf(const QString& name) {
        for (int column = 0; column < Model().columnCount(); ++column) {
            if (Model().headerData(column, Qt::Horizontal).toString() == name) {
                return column;
            }
        }
        return -1;
    }
    std::vector<std::int64_t> RecordsInRowOrder() {
        std::vector<std::int64_t> records;
        for (int row = 0; row < Model().rowCount(); ++row) {
            records.push_back(Cell(row, RecordTableModel::kNumberColumn).toLongLong());
        }
        return records;
    }
    void ClickHeader(int column) {
        QHeaderView& header = *Table().View().horizontalHeader();
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(column) + 5, 5));
        ASSERT_TRUE(Eventually([&] { return !Table().Sorting(); }));
    }
    int CurrentRow() { return Table().View().currentIndex().row(); }
    // Copies the selected cells and waits until they are on the clipboard.
    QString CopyOfSelection() {
        Table().CopySelection();
        EXPECT_TRUE(Eventually([&] { return !Table().Copying(); }));
        return QApplication::clipboard()->text();
    }

    QTemporaryDir folder_;
};

TEST_F(TableWindowTest, ViewMenuOpensTheTableBesideTheMainWindow) {
    QAction& item = Get<QAction>("Table1");
    EXPECT_EQ(item.text(), "&Table");
    EXPECT_TRUE(item.isCheckable());
    EXPECT_EQ(item.shortcut().toString(QKeySequence::NativeText), "Ctrl+B");
    PressOnForm(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(Eventually([&] { return Table().isVisible(); }));
    EXPECT_TRUE(Table().isWindow());
    EXPECT_EQ(Table().windowTitle(), "Table");
    EXPECT_EQ(Model().rowCount(), 0);

    PressOnForm(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(Eventually([&] { return !Table().isVisible(); }));
    EXPECT_FALSE(item.isChecked());
}

// Every field of every record of the sample, in both line-end styles, as "Go!" shows it.
TEST_F(TableWindowTest, CellsHoldTheFieldsOfTheRecordsGoShows) {
    const std::string sample = maintest::ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    for (const char* lineEnd : {"\n", "\r\n"}) {
        OpenWithTable(Write("sample.sdf", WithLineEnds(sample, lineEnd)));
        ASSERT_EQ(Model().rowCount(), 47);
        ASSERT_GT(Model().columnCount(), RecordTableModel::kFirstFieldColumn);
        for (int row = 0; row < Model().rowCount(); ++row) {
            Get<QLineEdit>("Edit_RecordNo").setText(QString::number(row + 1));
            Click("pb_RecordNo");
            RecordRowBuilder builder;
            for (const std::string& line : Shown()) {
                builder.Add(line);
            }
            const RecordRow record = builder.Take();
            EXPECT_EQ(Cell(row, RecordTableModel::kTitleColumn), QString::fromUtf8(record.title));
            for (int column = RecordTableModel::kFirstFieldColumn; column < Model().columnCount();
                 ++column) {
                const std::string name =
                    Model().headerData(column, Qt::Horizontal).toString().toStdString();
                const DataField* field = record.Field(name);
                const QModelIndex cell = Arrived(row, column);
                EXPECT_EQ(cell.data(RecordTableModel::kPresentRole).toBool(), field != nullptr)
                    << row << " " << name;
                EXPECT_EQ(cell.data().toString(), field ? CellShowing(field->value) : QString())
                    << row << " " << name;
            }
        }
    }
}

TEST_F(TableWindowTest, ColumnsInFirstMetOrderMissingAndMultiLineCells) {
    OpenWithTable(Write("fields.sdf", "one\n> <b>\nx\ny\n\n> <a>\n\n$$$$\n"
                                      "two\n> <c>\n3\n\n$$$$\n"));
    ASSERT_EQ(Model().columnCount(), 6);
    EXPECT_EQ(Model().headerData(0, Qt::Horizontal).toString(), "No.");
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(Model().headerData(2, Qt::Horizontal).toString(), "Structure");
    EXPECT_EQ(ColumnOf("b"), 3);
    EXPECT_EQ(ColumnOf("a"), 4);
    EXPECT_EQ(ColumnOf("c"), 5);
    EXPECT_EQ(Cell(0, 3), CellShowing("x\ny"));
    EXPECT_EQ(Arrived(0, 3).data(Qt::ToolTipRole).toString(), "x\ny");
    // An empty value is there; a field the record lacks is not, and looks different.
    EXPECT_TRUE(Arrived(0, 4).data(RecordTableModel::kPresentRole).toBool());
    EXPECT_FALSE(Arrived(1, 4).data(RecordTableModel::kPresentRole).toBool());
    EXPECT_FALSE(Arrived(0, 4).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(Arrived(1, 4).data(Qt::BackgroundRole).isValid());
}

TEST_F(TableWindowTest, HeaderClicksSortNumbersAndGoBackToFileOrder) {
    OpenWithTable(Write("sort.sdf", "r1\n> <v>\n10\n\n$$$$\nr2\n$$$$\nr3\n> <v>\n9\n\n$$$$\n"
                                    "r4\n> <v>\n-1e1\n\n$$$$\nr5\n> <v>\n9\n\n$$$$\n"));
    const int v = ColumnOf("v");
    ASSERT_GT(v, 0);
    ClickHeader(v);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{4, 3, 5, 1, 2}));
    EXPECT_EQ(Cell(0, v), "-1e1");
    ClickHeader(v);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 3, 5, 4, 2}));
    ClickHeader(RecordTableModel::kTitleColumn);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    ClickHeader(v);
    ClickHeader(RecordTableModel::kNumberColumn);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

// A new order shows from its top, the record on show still selected; a sort that does not end
// (a file gone, or Cancel) leaves the order and the arrow as they were.
TEST_F(TableWindowTest, ASortShowsTheTopAndOneThatDidNotEndPutsTheArrowBack) {
    std::string records;
    for (int record = 1; record <= 200; ++record) {
        records += "r\n> <v>\n" + std::to_string(record) + "\n\n$$$$\n";
    }
    const QString path = Write("top.sdf", records);
    OpenWithTable(path);
    Get<QLineEdit>("Edit_RecordNo").setText("150");
    Click("pb_RecordNo");
    ASSERT_TRUE(Eventually([&] { return CurrentRow() == 149; }));
    ASSERT_GT(Table().View().rowAt(0), 0);
    const int v = ColumnOf("v");
    ClickHeader(v);
    ClickHeader(v);
    EXPECT_EQ(CurrentRow(), 50);
    EXPECT_EQ(Table().View().rowAt(0), 0);
    EXPECT_EQ(Cell(0, v), "200");

    QHeaderView& header = *Table().View().horizontalHeader();
    const maintest::ErrorBoxRecorder errors;
    ASSERT_TRUE(QFile::remove(path));
    ClickHeader(RecordTableModel::kTitleColumn);
    ASSERT_EQ(errors.Seen().size(), 1U);
    EXPECT_EQ(Cell(0, v), "200");
    EXPECT_TRUE(header.isSortIndicatorShown());
    EXPECT_EQ(header.sortIndicatorSection(), v);
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(TableWindowTest, SelectionFollowsTheMainWindowAndLeadsIt) {
    OpenWithTable(Write("link.sdf", "r1\n> <v>\n3\n\n$$$$\nr2\n> <v>\n1\n\n$$$$\n"
                                    "r3\n> <v>\n2\n\n$$$$\n"));
    // The table follows every command.
    ASSERT_TRUE(Eventually([&] { return CurrentRow() == 0; }));
    Click("pb_Next");
    ASSERT_TRUE(Eventually([&] { return CurrentRow() == 1; }));

    // A chosen row shows its record as "Go!" would.
    Table().View().setCurrentIndex(Model().index(2, RecordTableModel::kTitleColumn));
    ASSERT_TRUE(Eventually([&] { return !Shown().empty() && Shown().front() == "r3"; }));
    EXPECT_EQ(Get<QLineEdit>("Edit_RecordNo").text(), "3");
    EXPECT_EQ(CurrentRow(), 2);

    // Sorted, the rows move and the record on show keeps its row selected.
    ClickHeader(ColumnOf("v"));
    EXPECT_EQ(CurrentRow(), 1);
    Click("pb_Next");
    ASSERT_TRUE(Eventually([&] { return Shown().empty(); }));
    Get<QAction>("FirstRecord1").trigger();
    ASSERT_TRUE(Eventually([&] { return CurrentRow() == 2; }));
    Table().View().setCurrentIndex(Model().index(0, RecordTableModel::kTitleColumn));
    ASSERT_TRUE(Eventually([&] { return !Shown().empty() && Shown().front() == "r2"; }));
}

TEST_F(TableWindowTest, CopyGivesTheSelectedCellsAsTabSeparatedText) {
    OpenWithTable(Write("copy.sdf", "r1\n> <a>\nx\ty\n\n> <b>\n1\n2\n\n$$$$\nr2\n> <b>\n3\n\n$$$$\n"
                                    "r3\n> <a>\nz\n\n$$$$\n"));
    QItemSelectionModel& selection = *Table().View().selectionModel();
    selection.select(QItemSelection(Model().index(0, 1), Model().index(1, 4)),
                     QItemSelectionModel::ClearAndSelect);
    selection.select(Model().index(2, 0), QItemSelectionModel::Select);
    EXPECT_EQ(CopyOfSelection(), "No.\tTitle\ta\tb\n"
                                 "\tr1\tx y\t1 2\n"
                                 "\tr2\t\t3\n"
                                 "3\t\t\t\n");
}

// Shift and Ctrl make a selection of many rows that the main window's following keeps, and copy
// gives every row of it; the main window shows the current row's record.
TEST_F(TableWindowTest, ASelectionOfManyRowsStaysAndIsCopiedWhole) {
    OpenWithTable(Write("rows.sdf", "r1\n$$$$\nr2\n$$$$\nr3\n$$$$\nr4\n$$$$\nr5\n$$$$\n"));
    QTableView& view = Table().View();
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(
            view.viewport(), Qt::LeftButton, modifiers,
            view.visualRect(Model().index(row, RecordTableModel::kTitleColumn)).center());
    };
    const auto selectedRows = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
            rows.push_back(index.row());
        }
        std::ranges::sort(rows);
        return rows;
    };
    const auto showing = [&](const char* title) {
        return Eventually([&] { return !Shown().empty() && Shown().front() == title; });
    };
    Table().activateWindow();
    click(0, {});
    ASSERT_TRUE(showing("r1"));
    click(2, Qt::ShiftModifier);
    ASSERT_TRUE(showing("r3"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2}));
    click(4, Qt::ControlModifier);
    ASSERT_TRUE(showing("r5"));
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_TRUE(showing("r4"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    const QString copied = CopyOfSelection();
    EXPECT_TRUE(copied.endsWith("1\tr1\n2\tr2\n3\tr3\n4\tr4\n5\tr5\n")) << copied.toStdString();

    // Arrows move the row, Ctrl+Home and Ctrl+End go to the first and last rows.
    QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_TRUE(showing("r3"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{2}));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(showing("r5"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{4}));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(showing("r1"));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0}));
}

// The numbers show with their thousands separators, none of them cut; a long field name shows whole
// in its tooltip, and a double click on a border fits the column to its header.
TEST_F(TableWindowTest, NumbersShowWholeAndHeadersShowTheirNames) {
    const std::string name = "a_field_name_far_too_long_for_any_column_of_the_table_end";
    std::string records =
        "r\n> <" + name + ">\n1\n\n> <a_name_longer_than_its_values>\n1\n\n$$$$\n";
    for (int record = 2; record <= 10200; ++record) {
        records += "r\n$$$$\n";
    }
    OpenWithTable(Write("many.sdf", records));
    ASSERT_EQ(Model().rowCount(), 10200);
    QTableView& view = Table().View();
    view.scrollToBottom();
    EXPECT_EQ(Cell(10199, RecordTableModel::kNumberColumn), "10,200");
    // What the view itself measures of the rows on screen.
    const int width = view.columnWidth(RecordTableModel::kNumberColumn);
    view.resizeColumnToContents(RecordTableModel::kNumberColumn);
    EXPECT_GE(width, view.columnWidth(RecordTableModel::kNumberColumn));

    const int column = ColumnOf(QString::fromStdString(name));
    EXPECT_EQ(Model().headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QString::fromStdString(name));

    // A double click on a column's border fits its header too.
    const int named = ColumnOf("a_name_longer_than_its_values");
    QHeaderView& header = *view.horizontalHeader();
    QTest::mouseDClick(header.viewport(), Qt::LeftButton, {},
                       QPoint(header.sectionViewportPosition(named) + header.sectionSize(named) - 1,
                              header.height() / 2));
    EXPECT_GE(header.sectionSize(named), header.sectionSizeHint(named));
}

TEST_F(TableWindowTest, BadRecordsAndBinaryBytesStillShowATable) {
    std::string binary;
    for (int i = 0; i < 70000; ++i) {
        // Any byte but the end-of-file byte, which would end the file here.
        const auto byte = static_cast<char>((i * 7919) % 256);
        binary += byte == '\x1a' ? '\x1b' : byte;
    }
    const maintest::ErrorBoxRecorder errors;
    OpenWithTable(Write("binary.sdf", binary + "\n$$$$\nok\n> <a>\n1\n\n$$$$\n"));
    // The main window refuses the NUL bytes of the first record, once.
    EXPECT_EQ(errors.Seen().size(), 1U);
    ASSERT_GE(Model().rowCount(), 2);
    const int last = Model().rowCount() - 1;
    EXPECT_EQ(Cell(last, RecordTableModel::kTitleColumn), "ok");
    EXPECT_EQ(Cell(last, ColumnOf("a")), "1");
    Table().View().scrollToBottom();
    Table().View().scrollToTop();
}

// Where the threads of a test wait until released, then go on or fail. It is shared with them,
// as they may outlive the test, and released as the test's holder goes: a test that fails before
// its release leaves nothing held.
class Hold {
public:
    static constexpr std::chrono::seconds kPatience{20};

    void Wait() {
        std::unique_lock lock(mutex_);
        // Released only at the end of the test; a window that waited for it would stall here
        // until the time runs out.
        ++holding_;
        if (!released_.wait_for(lock, kPatience, [this] { return free_; })) {
            timedOut_ = true;
        }
        --holding_;
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }
    void FailWith(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    bool TimedOut() {
        const std::lock_guard lock(mutex_);
        return timedOut_;
    }
    // Whether a thread waits here now, and has not run out of time.
    bool Holding() {
        const std::lock_guard lock(mutex_);
        return holding_ > 0 && !timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int holding_ = 0;
    bool free_ = false;
    bool timedOut_ = false;
    std::exception_ptr failure_;
};

class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { hold_->Release(); }

    void Release() { hold_->Release(); }
    void FailWith(std::exception_ptr failure) { hold_->FailWith(std::move(failure)); }
    bool TimedOut() { return hold_->TimedOut(); }
    bool Holding() { return hold_->Holding(); }

protected:
    std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

// Rows from a source that holds every read until released, then reads the file, or fails.
class HeldRows : public Held {
public:
    RecordRowFeed::SourceMaker Maker(const std::string& path) {
        return [hold = hold_, path] {
            RecordRowFeed::Source file = RecordRowFeed::FileSource(path, nullptr)();
            return [hold, file](std::int64_t first, const std::stop_token& stop) {
                hold->Wait();
                return file(first, stop);
            };
        };
    }
};

// Structure answers held until released, then none: every record's molecule failed.
class HeldStructures : public Held {
public:
    TableWindow::OracleMaker Maker() {
        return [hold = hold_] { return std::make_shared<Oracle>(hold); };
    }

private:
    class Oracle : public StructureOracle {
    public:
        explicit Oracle(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
        void Check(const StructureQuestion& /*question*/) override { hold_->Wait(); }
        const std::vector<std::string>& PatternFingerprints() const override { return none_; }
        std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                            const std::stop_token& /*stop*/) override {
            StructureAnswer failed;
            failed.outcome = StructureAnswer::Outcome::Failed;
            return std::vector<StructureAnswer>(requests.size(), failed);
        }

    private:
        std::shared_ptr<Hold> hold_;
        std::vector<std::string> none_;
    };
};

// While no row can be read, the table shows its rows with a mark in every cell but the number,
// paints, scrolls and sorts; once released, the rows arrive by themselves.
TEST_F(TableWindowTest, TheWindowNeverWaitsForARowAndTheRowsArriveOnceRead) {
    HeldRows held;
    std::string bytes;
    for (int record = 1; record <= 200; ++record) {
        bytes += "r" + std::to_string(record) + "\n> <v>\n" + std::to_string(1000 - record) +
                 "\n\n$$$$\n";
    }
    const QString path = Write("held.sdf", bytes);
    Model().SetRowSource(held.Maker(path.toStdString()));
    OpenWithTable(path);
    ASSERT_EQ(Model().rowCount(), 200);
    QTableView& view = Table().View();
    view.viewport()->repaint();
    view.scrollToBottom();
    view.viewport()->repaint();
    const QModelIndex last = Model().index(199, RecordTableModel::kTitleColumn);
    EXPECT_TRUE(last.data(RecordTableModel::kPendingRole).toBool());
    EXPECT_EQ(last.data().toString(), QStringLiteral("\u2026"));
    EXPECT_EQ(Cell(199, RecordTableModel::kNumberColumn), "200");
    ClickHeader(ColumnOf("v"));
    EXPECT_EQ(RecordsInRowOrder().front(), 200);
    EXPECT_FALSE(held.TimedOut());

    QSignalSpy changed(&Model(), &QAbstractItemModel::dataChanged);
    held.Release();
    EXPECT_EQ(Cell(0, RecordTableModel::kTitleColumn), "r200");
    EXPECT_EQ(Cell(199, ColumnOf("v")), "999");
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_FALSE(held.TimedOut());
}

// A copy of rows not read yet, of a compressed file, waits on the row feed with its progress
// dialog up and the window painting meanwhile; Cancel drops it, and a copy lands on the clipboard
// once its rows arrive.
TEST_F(TableWindowTest, ACopyOfRowsNotReadYetNeverWaitsAndLandsOnceTheyArrive) {
    HeldRows held;
    std::string bytes;
    QString expected = "No.\tTitle\tv\n";
    for (int record = 1; record <= 1000; ++record) {
        const std::string number = std::to_string(record);
        bytes += "r" + number + "\n> <v>\n" + number + "0\n\n$$$$\n";
        expected += QString::fromStdString(number + "\tr" + number + "\t" + number + "0\n");
    }
    const QString path = Write("held.sdf.gz", Gzip(bytes));
    Model().SetRowSource(held.Maker(path.toStdString()));
    OpenWithTable(path);
    ASSERT_EQ(Model().rowCount(), 1000);
    QApplication::clipboard()->setText("before");
    QTableView& view = Table().View();
    view.selectAll();
    const auto copyDialog = [&] { return Table().findChild<QProgressDialog*>("CopyProgress"); };
    Table().activateWindow();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Table().Copying());
    ASSERT_TRUE(Eventually([&] { return copyDialog() != nullptr && copyDialog()->isVisible(); }));
    EXPECT_EQ(copyDialog()->labelText(), "Copying the cells...");
    view.viewport()->repaint();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::mouseClick(copyDialog()->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(Table().Copying());
    ASSERT_TRUE(Eventually([&] { return copyDialog() == nullptr; }));

    Table().CopySelection();
    EXPECT_TRUE(Table().Copying());
    EXPECT_FALSE(held.TimedOut());
    held.Release();
    ASSERT_TRUE(Eventually([&] { return !Table().Copying(); }));
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_TRUE(Eventually([&] { return copyDialog() == nullptr; }));
    EXPECT_FALSE(held.TimedOut());
}

// Whatever ends the rows' feed while its read is held, the window's thread comes back at once: a
// call queued before lands while the read is still held.
TEST_F(TableWindowTest, EndingTheFeedOfAHeldReadNeverWaitsForIt) {
    enum class End { OpenAnother, CloseTable, WindowGone };
    for (const End end : {End::OpenAnother, End::CloseTable, End::WindowGone}) {
        SCOPED_TRACE(static_cast<int>(end));
        SetUp();
        HeldRows held;
        const QString path = Write("held.sdf", "r1\n> <v>\n1\n\n$$$$\n");
        Model().SetRowSource(held.Maker(path.toStdString()));
        OpenWithTable(path);
        ASSERT_TRUE(Eventually([&] { return held.Holding(); }));
        Model().SetRowSource({});

        std::optional<bool> heldWhenLanded;
        QMetaObject::invokeMethod(
            qApp, [&] { heldWhenLanded = held.Holding(); }, Qt::QueuedConnection);
        if (end == End::OpenAnother) {
            form_->OpenByName(Write("other.sdf", "o1\n$$$$\n"));
        } else if (end == End::CloseTable) {
            Table().close();
        } else {
            form_.reset();
        }
        EXPECT_TRUE(Eventually([&] { return heldWhenLanded.has_value(); }));
        EXPECT_EQ(heldWhenLanded, true);
    }
}

// Whatever ends a query whose pass is held, the window's thread comes back at once: a call queued
// before lands while the pass is still held.
TEST_F(TableWindowTest, EndingAHeldQueryNeverWaitsForIt) {
    enum class End { Cancel, Replace, CloseTable };
    for (const End end : {End::Cancel, End::Replace, End::CloseTable}) {
        SCOPED_TRACE(static_cast<int>(end));
        SetUp();
        HeldStructures held;
        Table().SetStructureOracle(held.Maker());
        OpenWithTable(Write("query.sdf", "r1\n> <v>\n1\n\n$$$$\n"));
        Table().RunQuery(QStringLiteral("heavy_atoms > 0"));
        ASSERT_TRUE(Eventually([&] { return held.Holding(); }));

        std::optional<bool> heldWhenLanded;
        QMetaObject::invokeMethod(
            qApp, [&] { heldWhenLanded = held.Holding(); }, Qt::QueuedConnection);
        if (end == End::Cancel) {
            Get<QPushButton>("QueryCancel").click();
        } else if (end == End::Replace) {
            Table().RunQuery(QStringLiteral("<v> exists"));
        } else {
            Table().close();
        }
        EXPECT_TRUE(Eventually([&] { return heldWhenLanded.has_value(); }));
        EXPECT_EQ(heldWhenLanded, true);
        if (end == End::Cancel) {
            EXPECT_EQ(Get<QLabel>("QueryMessage").text(), "Cancelled.");
        } else if (end == End::Replace) {
            EXPECT_TRUE(Eventually([&] { return !Table().Querying(); }));
            EXPECT_EQ(Get<QLabel>("QueryCount").text(), "1 of 1 records match");
        }
    }
}

// Background work never fails unseen: a row that cannot be read is marked with the reason, a
// sort that cannot read ends in the error box and leaves the order, an index pass that fails says
// so on the status line, and a field names pass that fails under the table.
TEST_F(TableWindowTest, BackgroundFailuresReachTheUser) {
    HeldRows failing;
    failing.FailWith(std::make_exception_ptr(EInOutError(kAccessDenied)));
    failing.Release();
    const QString path = Write("fail.sdf", "r1\n> <v>\n2\n\n$$$$\nr2\n> <v>\n1\n\n$$$$\n");
    Model().SetRowSource(failing.Maker(path.toStdString()));
    OpenWithTable(path);
    const QModelIndex cell = Arrived(1, RecordTableModel::kTitleColumn);
    EXPECT_EQ(cell.data().toString(), "!");
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "File access denied.");
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(200, 0, 0));
    {
        // A copy of rows that cannot be read says why and leaves the clipboard as it was.
        const maintest::ErrorBoxRecorder copyErrors;
        QApplication::clipboard()->setText("before");
        Table().View().selectAll();
        EXPECT_EQ(CopyOfSelection(), "before");
        ASSERT_EQ(copyErrors.Seen().size(), 1U);
        EXPECT_EQ(copyErrors.Seen().front().text, "File access denied.");
    }

    const maintest::ErrorBoxRecorder errors;
    ASSERT_TRUE(QFile::remove(path));
    ClickHeader(ColumnOf("v"));
    ASSERT_EQ(errors.Seen().size(), 1U);
    EXPECT_EQ(errors.Seen().front().text, "File not found.");
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(Table().View().horizontalHeader()->isSortIndicatorShown());

    // The gzip checksum at the end no longer matches: the first record shows, the pass fails.
    std::string records;
    for (int record = 1; record <= 2000; ++record) {
        records += "r" + std::to_string(record) + "\n$$$$\n";
    }
    std::string damaged = Gzip(records);
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 0x55);
    form_->OpenByName(Write("damaged.sdf.gz", damaged));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"r1", "$$$$"}));
    EXPECT_TRUE(Eventually([&] {
        return Get<QLabel>("StatusProgress").text() ==
               "Indexing stopped: The compressed file is damaged.";
    })) << Get<QLabel>("StatusProgress").text().toStdString();
    // The table's field names pass fails on it too, and says so under the table.
    QLabel& namesFailure = *Table().findChild<QLabel*>("TableNamesFailure");
    EXPECT_TRUE(Eventually([&] { return namesFailure.isVisible(); }));
    EXPECT_EQ(namesFailure.text(), "Columns may be missing: The compressed file is damaged.");
    EXPECT_TRUE(Eventually([&] { return !Model().Growing(); }));
    EXPECT_EQ(errors.Seen().size(), 1U);
    // Another file, another pass: the note goes.
    OpenWithTable(Write("good.sdf", "r1\n$$$$\n"));
    EXPECT_FALSE(namesFailure.isVisible());
}

#ifdef SDVIEW_BATCH_PROBE

// The SD sample's first records, the first titled so that the test helper dies on it, and after
// them a record whose molfile the parser refuses, one whose valence fails the library's checks and
// one without a molfile.
std::string PictureRecords() {
    const std::string sample = maintest::ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    std::vector<std::string> records;
    for (std::size_t start = 0; records.size() < 4;) {
        const std::size_t end = sample.find("$$$$\n", start) + 5;
        records.push_back(sample.substr(start, end - start));
        start = end;
    }
    records[0] = "exit here" + records[0].substr(records[0].find('\n'));
    return records[0] + records[1] + records[2] + records[3] +
           "broken\n\n\n  1  1  0  0  0  0            999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0\n  1  9  1  0\nM  END\n$$$$\n"
           "five\n\n\n  6  5  0  0  0  0            999 V2000\n"
           "    0.0000    0.0000    0.0000 C   0  0\n    1.0000    0.0000    0.0000 C   0  0\n"
           "   -1.0000    0.0000    0.0000 C   0  0\n    0.0000    1.0000    0.0000 C   0  0\n"
           "    0.0000   -1.0000    0.0000 C   0  0\n    0.7000    0.7000    0.0000 C   0  0\n"
           "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n  1  6  1  0\nM  END\n$$$$\n"
           "none\n> <a>\n1\n\n$$$$\n";
}

TEST_F(TableWindowTest, StructureCellsShowPicturesAndMarkOnlyTheMoleculeAHelperDiedOn) {
    StructureCells& pictures = Model().Pictures();
    pictures.SetHelperProgram(SDVIEW_BATCH_PROBE);
    OpenWithTable(Write("pictures.sdf", PictureRecords()));
    ASSERT_EQ(Model().rowCount(), 7);
    const int column = RecordTableModel::kStructureColumn;
    const auto picture = [&](int row) {
        return Model().index(row, column).data(Qt::DecorationRole).value<QPixmap>();
    };
    const auto tip = [&](int row) {
        return Model().index(row, column).data(Qt::ToolTipRole).toString();
    };
    ASSERT_TRUE(Eventually([&] {
        for (int row = 0; row < 6; ++row) {
            if (picture(row).isNull()) {
                return false;
            }
        }
        return !pictures.Busy();
    }));
    for (const int row : {1, 2, 3}) {
        EXPECT_EQ(picture(row).deviceIndependentSize().toSize(), StructureCells::kPictureSize)
            << row;
        EXPECT_EQ(tip(row), "") << row;
    }
    EXPECT_LT(picture(0).width(), StructureCells::kPictureSize.width());
    EXPECT_EQ(tip(0), "The structure cannot be drawn: the helper program ended with status 3 and "
                      "gave no reason.");
    EXPECT_LT(picture(4).width(), StructureCells::kPictureSize.width());
    EXPECT_TRUE(tip(4).startsWith("The structure cannot be drawn: the molfile cannot be read: "))
        << tip(4).toStdString();
    // Drawn as written, the picture says so in its tooltip.
    EXPECT_EQ(picture(5).deviceIndependentSize().toSize(), StructureCells::kPictureSize);
    EXPECT_TRUE(tip(5).startsWith("It is drawn as written: ")) << tip(5).toStdString();
    EXPECT_TRUE(picture(6).isNull());
    EXPECT_EQ(tip(6), "The record holds no molfile to draw.");
    EXPECT_NE(picture(0).toImage(), picture(4).toImage());
    // The first row's molecule went to the first helper, which died; the next molecule it is
    // given starts a new one, if the rest did not already.
    EXPECT_EQ(pictures.Sent(), 6);
    const std::string carbon = "carbon\n  sdview\n\n  1  0  0  0  0  0            999 V2000\n"
                               "    0.0000    0.0000    0.0000 C   0  0\nM  END\n";
    ASSERT_TRUE(Eventually([&] { return pictures.Find(1, carbon) != nullptr; }));
    EXPECT_EQ(pictures.Find(1, carbon)->kind, StructureCells::Cell::Kind::Picture);
    EXPECT_EQ(pictures.Sent(), 7);
    EXPECT_EQ(pictures.Started(), 3);
}

// A hidden column asks for nothing; shown, it asks only for the rows on screen when a helper is
// free: rows scrolled away while they waited are never sent.
TEST_F(TableWindowTest, StructuresAreDrawnOnlyForRowsOnScreenWithTheColumnShown) {
    StructureCells& pictures = Model().Pictures();
    pictures.SetHelperProgram(SDVIEW_BATCH_PROBE);
    QTableView& view = Table().View();
    QAction& structures = Get<QAction>("TableStructures");
    ASSERT_TRUE(structures.isChecked());
    const int shownRows = view.verticalHeader()->defaultSectionSize();
    structures.trigger();
    EXPECT_LT(view.verticalHeader()->defaultSectionSize(), shownRows);
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    // Its records are one chunk of rows: once they are in, every paint finds its molfiles.
    Arrived(Model().rowCount() - 1, RecordTableModel::kTitleColumn);
    view.viewport()->repaint();
    view.scrollToBottom();
    view.viewport()->repaint();
    EXPECT_TRUE(view.isColumnHidden(RecordTableModel::kStructureColumn));
    EXPECT_EQ(pictures.Sent(), 0);
    EXPECT_EQ(pictures.Started(), 0);

    // No answer can come before the event loop runs: the first two rows on top go to the two
    // helpers, and the rest of the top rows wait, to be dropped once the bottom is on screen.
    view.scrollToTop();
    structures.trigger();
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), shownRows);
    view.viewport()->repaint();
    EXPECT_EQ(pictures.Sent(), StructureCells::kHelpers);
    view.scrollToBottom();
    view.viewport()->repaint();
    const int onScreen = Model().rowCount() - view.rowAt(0);
    ASSERT_LT(onScreen + StructureCells::kHelpers, Model().rowCount());
    ASSERT_TRUE(Eventually([&] { return !pictures.Busy(); }));
    EXPECT_EQ(pictures.Sent(), StructureCells::kHelpers + onScreen);
}

#endif

#ifdef SDVIEW_DEPICT_PROGRAM

// Show Hydrogens in the table's context menu draws the pictures again, with every hydrogen.
TEST_F(TableWindowTest, ShowHydrogensDrawsEveryPictureAgainWithEveryHydrogen) {
    const QString runs = Write("runs", "");
    const QString helper = Write("helper", "#!/bin/sh\necho \"$*\" >> '" + runs.toStdString() +
                                               "'\nexec '" SDVIEW_DEPICT_PROGRAM "' \"$@\"\n");
    QFile::setPermissions(helper, QFile::permissions(helper) | QFile::ExeOwner);
    StructureCells& pictures = Model().Pictures();
    pictures.SetHelperProgram(helper);
    QAction& hydrogens = Get<QAction>("TableHydrogens");
    EXPECT_TRUE(Table().View().actions().contains(&hydrogens));
    EXPECT_FALSE(hydrogens.isChecked());
    OpenWithTable(SDVIEW_TEST_DATA "/cdk2.sdf");
    const auto picture = [&] {
        return Model()
            .index(0, RecordTableModel::kStructureColumn)
            .data(Qt::DecorationRole)
            .value<QPixmap>()
            .toImage();
    };
    ASSERT_TRUE(Eventually([&] { return !picture().isNull() && !pictures.Busy(); }));
    const QImage needed = picture();

    hydrogens.trigger();
    ASSERT_TRUE(Eventually([&] { return !picture().isNull() && !pictures.Busy(); }));
    EXPECT_NE(picture(), needed);
    QFile file(runs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray arguments = file.readAll();
    EXPECT_TRUE(arguments.startsWith("--batch 100 60\n")) << arguments.toStdString();
    EXPECT_TRUE(arguments.contains("\n--hydrogens --batch 100 60\n")) << arguments.toStdString();
}

// Real files as a chemistry package ships them, where installed: every molecule on the first screen
// drawn by the helper, none of them failing it.
TEST_F(TableWindowTest, StructuresOfTheSDFilesOfRDKitDataAreDrawn) {
    const std::filesystem::path root = SDVIEW_RDKIT_DATA;
    if (root.empty()) {
        GTEST_SKIP() << "rdkit-data is not installed";
    }
    Model().Pictures().SetHelperProgram(SDVIEW_DEPICT_PROGRAM);
    QTableView& view = Table().View();
    const int column = RecordTableModel::kStructureColumn;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".sdf") {
            continue;
        }
        const std::string path = entry.path().string();
        OpenWithTable(QString::fromStdString(path));
        const int last = view.rowAt(view.viewport()->height() - 1);
        const int bottom = last < 0 ? Model().rowCount() - 1 : last;
        ASSERT_GE(bottom, 2) << path;
        ASSERT_TRUE(Eventually([&] {
            for (int row = 0; row <= bottom; ++row) {
                if (Model().index(row, column).data(Qt::DecorationRole).isNull()) {
                    return false;
                }
            }
            return !Model().Pictures().Busy();
        })) << path;
        for (int row = 0; row <= bottom; ++row) {
            const QVariant tip = Model().index(row, column).data(Qt::ToolTipRole);
            EXPECT_FALSE(tip.isValid())
                << path << " row " << row << ": " << tip.toString().toStdString();
        }
    }
}

#endif

} // namespace

class QueryBarTest : public TableWindowTest {
protected:
    void OpenFive() {
        OpenWithTable(Write("query.sdf", "r1\n> <v>\n10\n\n$$$$\nr2\n$$$$\nr3\n> <v>\n9\n\n$$$$\n"
                                         "r4\n> <v>\n-1e1\n\n$$$$\nr5\n> <v>\n9\n\n$$$$\n"));
    }
    QLineEdit& Edit() { return Get<QLineEdit>("QueryEdit"); }
    // Types the query and Enter, and waits for its pass to end.
    void Ask(const QString& query) {
        Edit().setFocus();
        Edit().selectAll();
        QTest::keyClicks(&Edit(), query);
        QTest::keyClick(&Edit(), Qt::Key_Return);
        ASSERT_TRUE(Eventually([&] { return !Table().Querying(); }));
    }
    QString Count() { return Get<QLabel>("QueryCount").text(); }
    QString Message() { return Get<QLabel>("QueryMessage").text(); }
};

// Enter shows the matching rows and their count and keeps the query in the history; Esc and
// Clear show every record again.
TEST_F(QueryBarTest, EnterShowsTheMatchesAndEscOrClearRemovesThem) {
    OpenFive();
    Ask("<v> < 10");
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(Count(), "3 of 5 records match");
    EXPECT_TRUE(Get<QLabel>("QueryCount").isVisible());
    EXPECT_EQ(Message(), "");
    QTest::keyClick(&Edit(), Qt::Key_Escape);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(Get<QLabel>("QueryCount").isVisible());
    EXPECT_EQ(Edit().text(), "");

    Ask("title = \"r2\" or <v> missing");
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(Count(), "1 of 5 records match");
    Click("QueryClear");
    EXPECT_EQ(Model().rowCount(), 5);
    auto& history = Get<QComboBox>("QueryHistory");
    ASSERT_EQ(history.count(), 2);
    EXPECT_EQ(history.itemText(0), "title = \"r2\" or <v> missing");
    EXPECT_EQ(history.itemText(1), "<v> < 10");
}

// A query that asks of the molecules is answered by the structure helpers, as the chemistry
// library's own reader answers it.
TEST_F(QueryBarTest, AStructureQueryIsAnsweredByTheStructureHelpers) {
    OpenWithTable(QStringLiteral(SDVIEW_TEST_DATA "/cdk2.sdf"));
    Model().Pictures().SetHelperProgram(SDVIEW_DEPICT_PROGRAM);
    const maintest::ErrorBoxRecorder errors;
    Ask("substructure \"S(=O)(=O)N\" and not mw >= 400");
    const std::vector<std::int64_t> sulfonamides = {18, 25, 26, 27, 30, 32, 34, 39, 40, 44, 47};
    std::vector<std::int64_t> light;
    for (const std::int64_t record : RecordsInRowOrder()) {
        light.push_back(record);
    }
    EXPECT_FALSE(light.empty());
    for (const std::int64_t record : light) {
        EXPECT_NE(std::find(sulfonamides.begin(), sulfonamides.end(), record), sulfonamides.end())
            << record;
    }
    Ask("substructure \"S(=O)(=O)N\"");
    EXPECT_EQ(RecordsInRowOrder(), sulfonamides);
    EXPECT_EQ(Count(), "11 of 47 records match");
    EXPECT_TRUE(errors.Seen().empty());
}

// A field no record has matches nothing and the window says so; field names are offered as
// completions where a term starts.
TEST_F(QueryBarTest, AnUnknownFieldMatchesNothingAndNamesAreOffered) {
    OpenFive();
    Ask("<w> exists");
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Count(), "0 of 5 records match");
    EXPECT_EQ(Message(), "No record so far has a field named <w>.");

    Edit().clear();
    QTest::keyClicks(&Edit(), "<v> exists and <");
    auto* completer = Table().findChild<QCompleter*>("QueryCompleter");
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(Eventually([&] { return completer->popup()->isVisible(); }));
    EXPECT_EQ(completer->currentCompletion(), "<v>");
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(Edit().text(), "<v> exists and <v>");
    // The completion ran nothing.
    EXPECT_EQ(Model().rowCount(), 0);
}

// A query that does not parse changes nothing but the caret and the sentence beside the bar.
TEST_F(QueryBarTest, ARefusedQueryPutsTheCaretAtItsColumnAndKeepsTheMatches) {
    OpenFive();
    Ask("<v> = 9");
    ASSERT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{3, 5}));
    Edit().selectAll();
    QTest::keyClicks(&Edit(), "<v> = 9 and <v> <= or <v> exists");
    QTest::keyClick(&Edit(), Qt::Key_Return);
    EXPECT_EQ(Message(), "Expected a value after '<=' at column 20");
    EXPECT_EQ(Edit().cursorPosition(), 19);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(Count(), "2 of 5 records match");
    EXPECT_EQ(Get<QComboBox>("QueryHistory").count(), 1);
}

// Sorting a filtered table sorts its matches, and copy gives the selected matching rows.
TEST_F(QueryBarTest, AFilteredTableSortsAndCopiesItsMatches) {
    OpenFive();
    const int v = ColumnOf("v");
    Ask("<v> exists");
    ClickHeader(v);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{4, 3, 5, 1}));
    ClickHeader(v);
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 3, 5, 4}));
    Ask("<v> <= 9");
    EXPECT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{3, 5, 4}));
    QItemSelectionModel& selection = *Table().View().selectionModel();
    selection.select(QItemSelection(Model().index(1, RecordTableModel::kNumberColumn),
                                    Model().index(2, RecordTableModel::kTitleColumn)),
                     QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(CopyOfSelection(), "No.\tTitle\n5\tr5\n4\tr4\n");
}

// Records appended meet the query and the sort in force, and Reload keeps both.
TEST_F(QueryBarTest, AGrowingFileKeepsItsQueryAndSortAndSoDoesReload) {
    OpenFive();
    const int v = ColumnOf("v");
    Ask("<v> exists");
    ClickHeader(v);
    ClickHeader(v);
    ASSERT_EQ(RecordsInRowOrder(), (std::vector<std::int64_t>{1, 3, 5, 4}));
    {
        std::ofstream(folder_.filePath("query.sdf").toStdString(), std::ios::app)
            << "r6\n> <v>\n20\n\n$$$$\nr7\n$$$$\n";
    }
    EXPECT_TRUE(Eventually([&] {
        return !Table().Querying() && !Table().Sorting() &&
               RecordsInRowOrder() == std::vector<std::int64_t>{6, 1, 3, 5, 4};
    }));
    EXPECT_EQ(Count(), "5 of 7 records match");
    Activate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_TRUE(Eventually([&] {
        return !Table().Querying() && !Table().Sorting() &&
               RecordsInRowOrder() == std::vector<std::int64_t>{6, 1, 3, 5, 4};
    }));
}

// Ctrl+End in the table follows the file: its last row stays chosen as records arrive.
TEST_F(TableWindowTest, TheTablesEndFollowsTheNewestRecord) {
    const QString path = Write("grow.sdf", "r1\n$$$$\nr2\n$$$$\nr3\n$$$$\n");
    OpenWithTable(path);
    Table().View().setFocus();
    QTest::keyClick(&Table().View(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(Get<QAction>("Follow1").isChecked());
    EXPECT_TRUE(Eventually([&] { return CurrentRow() == 2 && Shown().front() == "r3"; }));
    std::ofstream(path.toStdString(), std::ios::app) << "r4\n$$$$\nr5\n$$$$\n";
    EXPECT_TRUE(Eventually([&] { return CurrentRow() == 4 && Shown().front() == "r5"; }));
    QTest::keyClick(&Table().View(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(Get<QAction>("Follow1").isChecked());
}

// Next and Previous Match show the matches in file order as "Go!" does, and the status line tells
// the match's place; without a query they are greyed.
TEST_F(QueryBarTest, NextAndPreviousMatchGoThroughTheMatchesInFileOrder) {
    OpenFive();
    auto& next = Get<QAction>("NextMatch1");
    auto& previous = Get<QAction>("PreviousMatch1");
    EXPECT_FALSE(next.isEnabled());
    EXPECT_FALSE(previous.isEnabled());
    ClickHeader(ColumnOf("v"));
    Ask("<v> = 9 or <v> = 10");
    EXPECT_TRUE(next.isEnabled());
    EXPECT_TRUE(previous.isEnabled());
    const auto& status = Get<QLabel>("StatusText");
    const auto shows = [&](const char* title, const QString& line) {
        return Eventually(
            [&] { return !Shown().empty() && Shown().front() == title && status.text() == line; });
    };
    Get<QLineEdit>("Edit_RecordNo").setText("2");
    Click("pb_RecordNo");
    ASSERT_TRUE(shows("r2", "Record 2 of 5"));
    next.trigger();
    EXPECT_TRUE(shows("r3", QStringLiteral("Match 2 of 3 \u00B7 Record 3 of 5")));
    EXPECT_EQ(Get<QLineEdit>("Edit_RecordNo").text(), "3");
    next.trigger();
    EXPECT_TRUE(shows("r5", QStringLiteral("Match 3 of 3 \u00B7 Record 5 of 5")));
    next.trigger();
    EXPECT_TRUE(shows("r5", QStringLiteral("Match 3 of 3 \u00B7 Record 5 of 5")));
    previous.trigger();
    previous.trigger();
    EXPECT_TRUE(shows("r1", QStringLiteral("Match 1 of 3 \u00B7 Record 1 of 5")));
    Click("QueryClear");
    EXPECT_FALSE(next.isEnabled());
    EXPECT_TRUE(shows("r1", "Record 1 of 5"));

    // Another file drops the query, and the bar keeps its text to run it there.
    Ask("<v> = 9");
    ASSERT_TRUE(next.isEnabled());
    OpenWithTable(Write("other.sdf", "s1\n> <v>\n9\n\n$$$$\n"));
    EXPECT_FALSE(next.isEnabled());
    EXPECT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Edit().text(), "<v> = 9");
}
