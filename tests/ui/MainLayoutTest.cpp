// The main window's form: components, places, captions, focus walk, menu and open dialogs.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <string_view>

#include "MainTestSupport.h"
#include "OpenFileDialog.h"

using maintest::ShownForm;

namespace {

QString Caption(QWidget& widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        return label->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
        return group->title();
    }
    return {};
}

using MainLayout = ShownForm;

TEST_F(MainLayout, StartsWithOneEmptyLineTheDefaultTextsAndFocusOnNextRecord) {
    EXPECT_EQ(form_->windowTitle(), "Kelmi SD/Text Files");
    EXPECT_EQ(form_->windowHandle()->title(), "Kelmi SD/Text Files");
    EXPECT_EQ(Shown(), std::vector<std::string>{""});
    EXPECT_TRUE(Get<QRadioButton>("rbBOF").isChecked());
    EXPECT_FALSE(Get<QRadioButton>("rbFromHere").isChecked());
    EXPECT_EQ(QApplication::focusWidget(), &Get("pb_Next"));
    EXPECT_FALSE(form_->windowIcon().isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Labels fit themselves to their captions, so only their places are fixed.
TEST_F(MainLayout, EveryComponentSitsInItsParentWithItsCaption) {
    struct Case {
        const char* name;
        const char* parent;
        QRect place;
        const char* caption;
    };
    const Case cases[] = {
        {"pb_Next", "Client", {576, 560, 105, 33}, "Next Record"},
        {"GroupBox1", "Client", {368, 552, 201, 41}, ""},
        {"Label1", "GroupBox1", {8, 18, 0, 0}, "Goto Record No.:"},
        {"Edit_RecordNo", "GroupBox1", {96, 12, 41, 21}, "1"},
        {"pb_RecordNo", "GroupBox1", {144, 12, 49, 25}, "Go!"},
        {"GroupBox2", "Client", {368, 408, 313, 137}, "Find Entry (Case insensitive!)"},
        {"Label2", "GroupBox2", {16, 25, 0, 0}, "Field Name:"},
        {"Label3", "GroupBox2", {16, 57, 0, 0}, "Field Content:"},
        {"eb_FieldName", "GroupBox2", {88, 24, 129, 21}, "<dtag_nr>"},
        {"eb_Content", "GroupBox2", {88, 56, 129, 21}, ""},
        {"pb_Find", "GroupBox2", {232, 24, 65, 57}, "Find!"},
        {"rbBOF", "GroupBox2", {24, 88, 273, 17}, "Start Search from Begin of File"},
        {"rbFromHere",
         "GroupBox2",
         {24, 104, 273, 17},
         "Start Search from current Position in File"},
        {"gbText", "Client", {8, 408, 273, 185}, "Text Files:"},
        {"Label4", "gbText", {16, 32, 0, 0}, "Skip Lines before Display:"},
        {"Label5", "gbText", {16, 64, 0, 0}, "Display Lines:"},
        {"eb_Skip", "gbText", {152, 32, 89, 21}, "0"},
        {"eb_Display", "gbText", {152, 64, 89, 21}, "100"},
        {"pbDisplayText", "gbText", {64, 120, 129, 41}, "Display Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget& widget = Get(c.name);
        EXPECT_EQ(widget.parentWidget()->objectName(), c.parent);
        EXPECT_EQ(Caption(widget), c.caption);
        if (qobject_cast<QLabel*>(&widget) != nullptr) {
            EXPECT_EQ(widget.pos(), c.place.topLeft());
        } else {
            EXPECT_EQ(widget.geometry(), c.place);
        }
    }
    QWidget& view = Get("RichEdit1");
    EXPECT_EQ(view.parentWidget()->objectName(), "Client");
    EXPECT_EQ(view.geometry(), QRect(0, 0, Get("Client").width(), 401));
}

// The status line adds its height below the form's outer 707 x 646.
TEST_F(MainLayout, WindowIsCentredOnThePrimaryScreenNeverAboveIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form_->frameGeometry();
    const int statusHeight = Get("StatusBar1").height();
    EXPECT_GT(statusHeight, 0);
    EXPECT_EQ(outer.size(), QSize(707, 646 + statusHeight));
    EXPECT_EQ(Get("StatusBar1").mapTo(form_.get(), QPoint(0, 0)).y(),
              Get("ClientArea").mapTo(form_.get(), QPoint(0, 0)).y() + Get("ClientArea").height());
    EXPECT_EQ(outer.left(), screen.left() + std::max(0, (screen.width() - outer.width()) / 2));
    EXPECT_EQ(outer.top(), screen.top() + std::max(0, (screen.height() - outer.height()) / 2));
}

TEST_F(MainLayout, ViewSpansTheClientWidthAndTheWindowScrollsWhenTooSmall) {
    auto& clientArea = Get<QScrollArea>("ClientArea");
    QWidget& view = Get("RichEdit1");
    const QRect nextPlace = Get("pb_Next").geometry();
    const auto visiblePart = [&] {
        return QRect(view.mapTo(clientArea.viewport(), QPoint(0, 0)), view.size());
    };

    form_->resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(visiblePart(), QRect(0, 0, clientArea.viewport()->width(), 401));
    EXPECT_EQ(clientArea.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(clientArea.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(Get("pb_Next").geometry(), nextPlace);

    form_->resize(400, 300);
    QApplication::processEvents();
    auto& across = *clientArea.horizontalScrollBar();
    EXPECT_GT(across.maximum(), 0);
    EXPECT_GT(clientArea.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(Get("pb_Next").geometry(), nextPlace);
    for (const int scrolledTo : {across.maximum(), across.maximum() / 2, 0}) {
        SCOPED_TRACE(scrolledTo);
        across.setValue(scrolledTo);
        EXPECT_EQ(visiblePart(), QRect(0, 0, clientArea.viewport()->width(), 401));
        EXPECT_EQ(Get("pb_Next").mapTo(clientArea.viewport(), QPoint(0, 0)).x(),
                  nextPlace.x() - scrolledTo);
    }
}

// Seven digits show unscrolled: the caret after them stands their full width from the empty
// field's caret.
TEST_F(MainLayout, RecordNumberFieldShowsSevenDigitsInFull) {
    auto& number = Get<QLineEdit>("Edit_RecordNo");
    const auto caret = [&] {
        return number.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    number.clear();
    const int emptyCaret = caret();
    const QString digits = QStringLiteral("4608017");
    number.setText(digits);
    number.setCursorPosition(int(digits.size()));
    EXPECT_EQ(caret() - emptyCaret, number.fontMetrics().horizontalAdvance(digits));
    EXPECT_LE(caret(), number.width());
    EXPECT_GE(QFontInfo(number.font()).pixelSize(), 8);
}

TEST_F(MainLayout, CaptionsEndBeforeTheirEdits) {
    const std::pair<const char*, const char*> pairs[] = {
        {"Label1", "Edit_RecordNo"}, {"Label2", "eb_FieldName"}, {"Label3", "eb_Content"},
        {"Label4", "eb_Skip"},       {"Label5", "eb_Display"},
    };
    for (const auto& [labelName, editName] : pairs) {
        SCOPED_TRACE(labelName);
        auto& label = Get<QLabel>(labelName);
        const int textEnd =
            label.x() + label.fontMetrics().horizontalAdvance(label.text()) + label.margin();
        EXPECT_GE(label.width(), label.sizeHint().width());
        EXPECT_LE(textEnd, Get(editName).x() - 3);
    }
}

TEST_F(MainLayout, TabWalksTheFormVisitingOnlyTheCheckedRadioButton) {
    const auto walk = [this] {
        std::vector<QString> names;
        Get("pb_Next").setFocus();
        for (int step = 0; step < 11; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names.push_back(QApplication::focusWidget()->objectName());
        }
        return names;
    };
    const std::vector<QString> afterNext = {"RichEdit1",    "Edit_RecordNo", "pb_RecordNo",
                                            "eb_FieldName", "eb_Content",    "pb_Find"};
    std::vector<QString> expected = afterNext;
    expected.insert(expected.end(), {"rbBOF", "eb_Skip", "eb_Display", "pbDisplayText", "pb_Next"});
    EXPECT_EQ(walk(), expected);

    QTest::mouseClick(&Get("rbFromHere"), Qt::LeftButton);
    expected = afterNext;
    expected.insert(expected.end(),
                    {"rbFromHere", "eb_Skip", "eb_Display", "pbDisplayText", "pb_Next"});
    EXPECT_EQ(walk(), expected);
}

TEST_F(MainLayout, RadioButtonsExcludeEachOther) {
    auto& fromStart = Get<QRadioButton>("rbBOF");
    auto& fromHere = Get<QRadioButton>("rbFromHere");
    QTest::mouseClick(&fromHere, Qt::LeftButton);
    EXPECT_TRUE(fromHere.isChecked());
    EXPECT_FALSE(fromStart.isChecked());
    QTest::mouseClick(&fromStart, Qt::LeftButton);
    EXPECT_TRUE(fromStart.isChecked());
    EXPECT_FALSE(fromHere.isChecked());
}

TEST_F(MainLayout, FileAndRecordMenusShowTheirItemsWithMnemonicsAndShortcuts) {
    auto& menuBar = Get<QMenuBar>("MainMenu1");
    // File comes first; the View menu follows it, then the Record menu.
    ASSERT_EQ(menuBar.actions().size(), 3);
    struct Item {
        const char* name;
        const char* text;
        const char* shortcut;
    };
    struct Menu {
        const char* name;
        int place;
        const char* title;
        std::vector<Item> items;
    };
    const Menu menus[] = {
        {"File1",
         0,
         "&File",
         {{"OpenSD", "Open &SD File", "Ctrl+S"},
          {"OpenText", "Open &Text File", "Ctrl+T"},
          {"N1", "", ""},
          {"Quit1", "&Quit", "Ctrl+Q"}}},
        {"Record1",
         2,
         "&Record",
         {{"PreviousRecord1", "&Previous Record", "Ctrl+PgUp"},
          {"NextRecord1", "&Next Record", "Ctrl+PgDown"},
          {"FirstRecord1", "&First Record", "Alt+Home"},
          {"LastRecord1", "&Last Record", "Alt+End"},
          {"N2", "", ""},
          {"FindNext1", "Find &Next", "F3"},
          {"FindPrevious1", "Find Pre&vious", "Shift+F3"}}},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.name);
        auto& shown = Get<QMenu>(menu.name);
        EXPECT_EQ(menuBar.actions().at(menu.place), shown.menuAction());
        EXPECT_EQ(shown.title(), menu.title);
        const QList<QAction*> items = shown.actions();
        ASSERT_EQ(items.size(), qsizetype(menu.items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& item = menu.items[std::size_t(i)];
            SCOPED_TRACE(item.name);
            EXPECT_EQ(items[i]->objectName(), item.name);
            EXPECT_EQ(items[i]->text(), item.text);
            EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::NativeText), item.shortcut);
            EXPECT_EQ(items[i]->isSeparator(), std::string_view(item.text).empty());
        }
    }
}

TEST(MainOpenDialog, OneStringFiltersBecomeQtFiltersWhereAllFilesMeansEveryName) {
    EXPECT_EQ(OpenFileDialog::QtNameFilters("SD Files ( *.sdf)|*.sdf|All Files (*.*)|*.*"),
              QStringList({"SD Files ( *.sdf) (*.sdf)", "All Files (*.*) (*)"}));
    EXPECT_EQ(OpenFileDialog::QtNameFilters("Pictures|*.png;*.jpg"),
              QStringList({"Pictures (*.png *.jpg)"}));
}

TEST_F(MainLayout, OpenDialogsShowTheirTitlesFiltersAndRequireAnExistingFile) {
    struct Case {
        const char* name;
        const char* title;
        QStringList shownFilters;
        const char* suffix;
    };
    const Case cases[] = {
        {"OpenDialogSD", "Open SD File", {"SD Files ( *.sdf)", "All Files (*.*)"}, "sdf"},
        {"OpenDialogText", "Open Text File", {"Text Files (*.txt)", "All Files (*.*)"}, "txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& dialog = Get<QFileDialog>(c.name);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.defaultSuffix(), c.suffix);
        auto& types = *dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QStringList shown;
        for (int i = 0; i < types.count(); ++i) {
            shown.append(types.itemText(i));
        }
        EXPECT_EQ(shown, c.shownFilters);
        EXPECT_EQ(types.currentIndex(), 0);
    }
}

bool Lists(QListView& files, const char* name) {
    return maintest::ListedIndex(files, QString::fromLatin1(name)).isValid();
}

TEST_F(MainLayout, AllFilesListsNamesWithAndWithoutDot) {
    QTemporaryDir folder;
    for (const char* name : {"records.sdf", "notes.txt", "README"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool sdOnly = false;
    bool allListed = false;
    maintest::ModalHandler answer([&](QWidget& modal) {
        auto& dialog = static_cast<QFileDialog&>(modal);
        auto& files = *dialog.findChild<QListView*>(QStringLiteral("listView"));
        dialog.setDirectory(folder.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lists(files, "records.sdf"); }));
        sdOnly = !Lists(files, "notes.txt") && !Lists(files, "README");
        auto& types = *dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QTest::keyClick(&types, Qt::Key_Down);
        allListed = QTest::qWaitFor([&] {
            return Lists(files, "records.sdf") && Lists(files, "notes.txt") &&
                   Lists(files, "README");
        });
        dialog.reject();
    });
    PressOnForm(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(answer.Count(), 1);
    EXPECT_TRUE(sdOnly);
    EXPECT_TRUE(allListed);
}

} // namespace
