// The main window's form: components, places at any size, captions, focus walk, menus, zoom
// and open dialogs.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

#include <cmath>
#include <map>
#include <string_view>

#include "FormLayout.h"
#include "MainTestSupport.h"
#include "OpenFileDialog.h"

using maintest::ShownForm;

namespace {

// The text compared as a caption depends on the widget's kind, tried in turn. For an edit it is
// the content, so a table row can give "1" for a number field. A widget of none of the four kinds
// yields an empty string, which fails against any non-empty caption.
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
    // Checked apart from the widget's title: this is the one held by the native window.
    // windowHandle() is null until that window exists, so the form has to be shown first.
    EXPECT_EQ(form_->windowHandle()->title(), "Kelmi SD/Text Files");
    // An empty view still holds one line of no characters, not an empty list.
    EXPECT_EQ(Shown(), std::vector<std::string>{""});
    EXPECT_TRUE(Get<QRadioButton>("rbBOF").isChecked());
    EXPECT_FALSE(Get<QRadioButton>("rbFromHere").isChecked());
    EXPECT_EQ(QApplication::focusWidget(), &Get("pb_Next"));
    EXPECT_FALSE(form_->windowIcon().isNull());
    // A null override cursor means no wait cursor is left over from starting up.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Labels fit themselves to their captions, so only their places are fixed.
TEST_F(MainLayout, EveryComponentSitsInItsParentWithItsCaption) {
    struct Case {
        const char* name;
        const char* parent;
        // Relative to the direct parent, which is why the parent's name is checked along with it.
        // Labels give 0 for width and height because just their top left corner is compared.
        QRect place;
        const char* caption;
    };
    // The record number field widens into the free room left of its box; the box moves by as
    // much.
    const int widened = Get("Edit_RecordNo").width() - 41;
    // With a field 61 pixels wide, widened is 20: the box starts at 348 and is 221 wide, and the
    // button starts at 164. The box's right edge stays at 569 whatever the amount. The field's own
    // width is taken from the form here, so its bounds are tested in
    // RecordNumberFieldShowsNineDigitsInFull.
    const Case cases[] = {
        {"pb_Next", "Client", {576, 560, 105, 33}, "Next Record"},
        {"GroupBox1", "Client", {368 - widened, 552, 201 + widened, 41}, ""},
        {"Label1", "GroupBox1", {8, 18, 0, 0}, "Goto Record No.:"},
        {"Edit_RecordNo", "GroupBox1", {96, 12, 41 + widened, 21}, "1"},
        {"pb_RecordNo", "GroupBox1", {144 + widened, 12, 49, 25}, "Go!"},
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
        // The expectations below share their lines across all rows, so the trace is what names the
        // failing component.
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
    // The view stands outside the table because its width is not a fixed number but follows the
    // Client's. Its 401 pixels of height leave a gap of 7 above the boxes that start at 408.
    QWidget& view = Get("RichEdit1");
    EXPECT_EQ(view.parentWidget()->objectName(), "Client");
    EXPECT_EQ(view.geometry(), QRect(0, 0, Get("Client").width(), 401));
}

// The status line adds its height below the form's outer 707 x 646.
TEST_F(MainLayout, WindowIsCentredOnThePrimaryScreenNeverAboveIt) {
    // The whole screen, not the area left free by task bars, is what the window is centred on.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form_->frameGeometry();
    const int statusHeight = Get("StatusBar1").height();
    EXPECT_GT(statusHeight, 0);
    EXPECT_EQ(outer.size(), QSize(707, 646 + statusHeight));
    // Both places are mapped to the form, so they compare whatever parents the two widgets have.
    // The status line has to begin exactly where the client area ends, with no gap or overlap.
    EXPECT_EQ(Get("StatusBar1").mapTo(form_.get(), QPoint(0, 0)).y(),
              Get("ClientArea").mapTo(form_.get(), QPoint(0, 0)).y() + Get("ClientArea").height());
    EXPECT_EQ(outer.left(), screen.left() + std::max(0, (screen.width() - outer.width()) / 2));
    EXPECT_EQ(outer.top(), screen.top() + std::max(0, (screen.height() - outer.height()) / 2));
}

// Beyond the form's size the view takes every pixel, across and down, and the controls keep
// their distance to its bottom edge and their place across; smaller, the view gives up height
// down to its shortest before the client scrolls.
TEST_F(MainLayout, ViewTakesEveryPixelBeyondTheFormAndGivesItUpBeforeTheWindowScrolls) {
    auto& clientArea = Get<QScrollArea>("ClientArea");
    QWidget& visible = *clientArea.viewport();
    QWidget& view = Get("RichEdit1");
    const char* const controls[] = {"pb_Next", "GroupBox1", "GroupBox2", "gbText"};
    // Taken before the first resize. Every later stage compares against these places, moved up or
    // down by the height the view has gained or lost.
    std::vector<QRect> formPlaces;
    for (const char* name : controls) {
        formPlaces.push_back(Get(name).geometry());
    }
    const QSize formVisible = visible.size();
    const QSize formWindow = form_->size();
    const QSize outer = form_->frameGeometry().size();
    // The view's place as seen through the viewport. It differs from geometry(), which is relative
    // to the Client and does not change when the client is scrolled.
    const auto visiblePart = [&] { return QRect(view.mapTo(&visible, QPoint(0, 0)), view.size()); };
    // Resizing takes effect through events, so this waits for the layout and returns false if it
    // does not settle in time. The window and the viewport normally differ by a constant,
    // formWindow - formVisible. Once the client scrolls, its bars take room from the viewport and
    // that sum no longer holds, so a vertical scroll range ends the wait instead.
    const auto resizeTo = [&](QSize size) {
        form_->resize(size);
        return QTest::qWaitFor([&] {
            return visible.size() + (formWindow - formVisible) == size ||
                   clientArea.verticalScrollBar()->maximum() > 0;
        });
    };

    // The window grows by its own outer size in both directions, far enough that any pixel not
    // passed on to the view would show.
    ASSERT_TRUE(resizeTo(formWindow + outer));
    EXPECT_EQ(visible.size(), formVisible + outer);
    EXPECT_EQ(visiblePart(),
              QRect(0, 0, formVisible.width() + outer.width(), 401 + outer.height()));
    for (std::size_t i = 0; i < formPlaces.size(); ++i) {
        SCOPED_TRACE(controls[i]);
        // translated() keeps x and size, so this also proves that the controls neither widen nor
        // drift across in a wider window.
        EXPECT_EQ(Get(controls[i]).geometry(), formPlaces[i].translated(0, outer.height()));
    }
    EXPECT_EQ(clientArea.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(clientArea.verticalScrollBar()->maximum(), 0);

    // Shorter than the components, the view gives up the height and the client does not scroll:
    // the view's scroll bar is the only one at the right.
    // The components end 593 pixels down the form; the window is made 100 pixels shorter.
    const int spare = formVisible.height() - 593;
    // The lowest components all end at 593: 408 + 185, 552 + 41 and 560 + 33. Taking off the spare
    // room below them and 100 more leaves 493 pixels visible, so the view has to shrink from 401
    // to 301.
    ASSERT_TRUE(resizeTo(formWindow - QSize(0, spare + 100)));
    EXPECT_EQ(clientArea.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.height(), 301);
    for (std::size_t i = 0; i < formPlaces.size(); ++i) {
        EXPECT_EQ(Get(controls[i]).geometry(), formPlaces[i].translated(0, -100)) << controls[i];
    }

    // Below the shortest view, the client scrolls.
    ASSERT_TRUE(resizeTo({400, 300}));
    // At 400 pixels the window is narrower than the components, which reach 681 (576 + 105), so
    // the client has to scroll across as well as down.
    const int shortest = FormLayout::kMinViewHeight;
    auto& across = *clientArea.horizontalScrollBar();
    EXPECT_GT(across.maximum(), 0);
    EXPECT_GT(clientArea.verticalScrollBar()->maximum(), 0);
    for (std::size_t i = 0; i < formPlaces.size(); ++i) {
        // The shift is negative: the controls have moved up by all the height the view could give.
        // Being relative to the Client, these places hold however far it is scrolled.
        EXPECT_EQ(Get(controls[i]).geometry(), formPlaces[i].translated(0, shortest - 401))
            << controls[i];
    }
    // Right end, middle and left end. The view must stay put and fill the visible width at each,
    // while the controls slide under the viewport: at 200, pb_Next would move from 576 to 376.
    // Ending on 0 leaves the client unscrolled for the next resize.
    for (const int scrolledTo : {across.maximum(), across.maximum() / 2, 0}) {
        SCOPED_TRACE(scrolledTo);
        across.setValue(scrolledTo);
        EXPECT_EQ(visiblePart(), QRect(0, 0, visible.width(), shortest));
        EXPECT_EQ(Get("pb_Next").mapTo(&visible, QPoint(0, 0)).x(), formPlaces[0].x() - scrolledTo);
    }

    // Back at the first size everything must stand where it began, so places follow from the size
    // alone and no rounding or offset builds up over the resizes.
    ASSERT_TRUE(resizeTo(formWindow));
    EXPECT_EQ(view.geometry(), QRect(0, 0, formVisible.width(), 401));
    for (std::size_t i = 0; i < formPlaces.size(); ++i) {
        EXPECT_EQ(Get(controls[i]).geometry(), formPlaces[i]) << controls[i];
    }
}

// Whatever the height, one vertical scroll bar stands at the right: the view's while the client
// fits, the client's once the view is at its shortest and the client scrolls.
TEST_F(MainLayout, OneVerticalScrollBarShowsAtEveryHeight) {
    auto& clientArea = Get<QScrollArea>("ClientArea");
    QWidget& visible = *clientArea.viewport();
    auto& view = Get<LineTextView>("RichEdit1");
    // The window's height outside the viewport. Adding it to a wanted visible height gives the
    // height to resize the form to.
    const int chrome = form_->height() - visible.height();
    // The client's height with the view at its shortest, below which the client scrolls.
    const int shortestClient = 593 - 401 + FormLayout::kMinViewHeight;
    // 593 - 401 = 192 pixels are taken by the gap and the controls under the view, whatever the
    // view's height.
    struct Case {
        int width;
        int visibleHeight;
        bool clientScrolls;
    };
    // The second and third rows sit on either side of the limit, one pixel apart. Sizes are read
    // from the form while the table is built, before the loop resizes it, so the last row means
    // 200 more than the starting height.
    const Case cases[] = {
        {form_->width(), visible.height(), false},
        {form_->width(), shortestClient, false},
        {form_->width(), shortestClient - 1, true},
        {form_->width(), shortestClient - 60, true},
        {form_->width(), 150, true},
        {400, 200, true},
        {form_->width(), visible.height() + 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.visibleHeight);
        form_->resize(c.width, c.visibleHeight + chrome);
        // The scroll areas lay out their bars after the resize.
        const auto oneBar = [&] {
            // The second condition demands exactly one visible bar, so the view has to show its
            // bar even when its text would fit. Two bars, or none, keep the wait going until it
            // fails.
            const bool clientBar = clientArea.verticalScrollBar()->isVisible();
            return clientBar == c.clientScrolls &&
                   view.verticalScrollBar()->isVisible() != clientBar;
        };
        EXPECT_TRUE(QTest::qWaitFor(oneBar));
    }
}

// Nine digits show unscrolled: the caret after them stands their full width from the empty
// field's caret.
TEST_F(MainLayout, RecordNumberFieldShowsNineDigitsInFull) {
    auto& number = Get<QLineEdit>("Edit_RecordNo");
    // The caret's rectangle has a width of its own, so its centre is used. Subtracting two such
    // positions cancels the frame and padding, leaving the width of the text between them.
    const auto caret = [&] {
        return number.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    number.clear();
    const int emptyCaret = caret();
    const QString digits = QStringLiteral("460801723");
    number.setText(digits);
    number.setCursorPosition(int(digits.size()));
    // If the field had scrolled to keep the caret in sight, the caret would have moved by less
    // than the digits' full width.
    EXPECT_EQ(caret() - emptyCaret, number.fontMetrics().horizontalAdvance(digits));
    EXPECT_LE(caret(), number.width());
    // In the form's font, widened into the room left of its box, which keeps a gap to the box
    // beside it.
    EXPECT_EQ(number.font(), form_->font());
    EXPECT_GE(number.width(), 41);
    // QRect::right() is the last pixel inside, hence the + 1. With gbText at 8 and 273 wide that
    // is 280 + 1 + 8 = 289, so the box may move left from 368 by at most 79 and the field may grow
    // to at most 120.
    EXPECT_GE(Get("GroupBox1").x(), Get("gbText").geometry().right() + 1 + 8);
}

TEST_F(MainLayout, CaptionsEndBeforeTheirEdits) {
    const std::pair<const char*, const char*> pairs[] = {
        {"Label1", "Edit_RecordNo"}, {"Label2", "eb_FieldName"}, {"Label3", "eb_Content"},
        {"Label4", "eb_Skip"},       {"Label5", "eb_Display"},
    };
    for (const auto& [labelName, editName] : pairs) {
        SCOPED_TRACE(labelName);
        auto& label = Get<QLabel>(labelName);
        // Where the drawn text ends, which can be short of the label's own right edge. Label and
        // edit share a parent in each pair, so their x values compare directly.
        const int textEnd =
            label.x() + label.fontMetrics().horizontalAdvance(label.text()) + label.margin();
        // A label narrower than its size hint would cut its caption off, and the gap check below
        // would not notice.
        EXPECT_GE(label.width(), label.sizeHint().width());
        // For Label2 at 16 and its edit at 88, the text has to end by 85.
        EXPECT_LE(textEnd, Get(editName).x() - 3);
    }
}

TEST_F(MainLayout, TabWalksTheFormVisitingOnlyTheCheckedRadioButton) {
    // Each walk starts from pb_Next, so the second does not depend on where the mouse click left
    // the focus. Every Tab goes to the widget that has the focus at that moment; one that kept the
    // key for itself would show up as a repeated name. Eleven steps cover the ten other stops and
    // the return to pb_Next, which proves the circle closes.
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

    // Checking the other button must swap a single stop in the walk: the group is entered at its
    // checked button, and the unchecked one is passed over.
    QTest::mouseClick(&Get("rbFromHere"), Qt::LeftButton);
    expected = afterNext;
    expected.insert(expected.end(),
                    {"rbFromHere", "eb_Skip", "eb_Display", "pbDisplayText", "pb_Next"});
    EXPECT_EQ(walk(), expected);
}

TEST_F(MainLayout, RadioButtonsExcludeEachOther) {
    auto& fromStart = Get<QRadioButton>("rbBOF");
    auto& fromHere = Get<QRadioButton>("rbFromHere");
    // rbBOF starts checked, so the first click has to go to the other button to change anything.
    QTest::mouseClick(&fromHere, Qt::LeftButton);
    EXPECT_TRUE(fromHere.isChecked());
    EXPECT_FALSE(fromStart.isChecked());
    QTest::mouseClick(&fromStart, Qt::LeftButton);
    EXPECT_TRUE(fromStart.isChecked());
    EXPECT_FALSE(fromHere.isChecked());
}

TEST_F(MainLayout, FileAndRecordMenusShowTheirItemsWithMnemonicsAndShortcuts) {
    auto& menuBar = Get<QMenuBar>("MainMenu1");
    // File comes first; the View menu follows it, then the Record menu, then Help.
    ASSERT_EQ(menuBar.actions().size(), 4);
    // A separator is written as an item with empty text and shortcut, but still has a name.
    struct Item {
        const char* name;
        const char* text;
        const char* shortcut;
    };
    struct Menu {
        const char* name;
        // The index in the menu bar. Place 1, the View menu, is left out here; its items are
        // checked in the zoom test.
        int place;
        const char* title;
        std::vector<Item> items;
    };
    const Menu menus[] = {
        {"File1",
         0,
         "&File",
         {{"Open1", "&Open…", "Ctrl+O"},
          {"OpenSD", "Open &SD File", "Ctrl+S"},
          {"OpenText", "Open &Text File", "Ctrl+T"},
          {"SaveRecordsAs1", "Save &Records As…", "Ctrl+E"},
          {"Reload1", "Re&load", "F5"},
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
          {"FindPrevious1", "Find Pre&vious", "Shift+F3"},
          {"N3", "", ""},
          {"NextMatch1", "Next &Match", "Alt+PgDown"},
          {"PreviousMatch1", "Previous M&atch", "Alt+PgUp"}}},
        {"Help1",
         3,
         "&Help",
         {{"KeyboardShortcuts1", "&Keyboard Shortcuts", ""}, {"About1", "&About", ""}}},
    };
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.name);
        auto& shown = Get<QMenu>(menu.name);
        EXPECT_EQ(menuBar.actions().at(menu.place), shown.menuAction());
        EXPECT_EQ(shown.title(), menu.title);
        const QList<QAction*> items = shown.actions();
        // Fatal on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(items.size(), qsizetype(menu.items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& item = menu.items[std::size_t(i)];
            SCOPED_TRACE(item.name);
            EXPECT_EQ(items[i]->objectName(), item.name);
            EXPECT_EQ(items[i]->text(), item.text);
            // NativeText gives the spelling shown to the user, and shortcut() gives the first key
            // alone. Further keys, such as the second one for zooming in, are checked in the zoom
            // test.
            EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::NativeText), item.shortcut);
            // Holds both ways: an item with text must not be a separator, and one without must be.
            // The string_view makes this a test of the characters, not of the pointer.
            EXPECT_EQ(items[i]->isSeparator(), std::string_view(item.text).empty());
        }
    }
}

// About names the version and each library with its licence.
TEST_F(MainLayout, AboutNamesTheVersionAndTheLibrariesWithTheirLicences) {
    QString about;
    {
        // Set up before the trigger, since the box is read and closed from inside the handler. The
        // text is copied out so that it can be checked once the box is gone.
        maintest::ModalHandler look([&](QWidget& modal) {
            auto& box = static_cast<QMessageBox&>(modal);
            about = box.text();
            box.accept();
        });
        Get<QAction>("About1").trigger();
        EXPECT_EQ(look.Count(), 1);
    }
    // Just the leading "1." is pinned, so later parts of the version can change without touching
    // this test. The tag in the match ties the number to the product name before it.
    EXPECT_TRUE(about.contains("Kelmi SD/Text Files</b> 1.")) << about.toStdString();
    // Name, use and licence are matched as one run of cells, so a licence standing beside the
    // wrong library fails.
    for (const char* row : {"<td>Qt 6</td><td>the window</td><td>GNU LGPL 3</td>",
                            "<td>RDKit</td><td>the structure helper's drawing</td>"}) {
        EXPECT_TRUE(about.contains(QString::fromUtf8(row))) << row;
    }
}

// The zoom items act on the text view from any field; the form keeps its fonts, and no two
// items of the window share a shortcut.
TEST_F(MainLayout, ZoomItemsEnlargeOnlyTheTextViewFromAnywhereWithShortcutsOfTheirOwn) {
    auto& view = Get<LineTextView>("RichEdit1");
    auto& field = Get<QLineEdit>("eb_Content");
    // Fonts are noted before the first zoom, as the yardstick for what must change and what must
    // not.
    const QFont formFont = form_->font();
    const QFont fieldFont = field.font();
    const qreal actualSize = view.font().pointSizeF();

    std::vector<QString> viewItems;
    for (const QAction* item : Get<QMenu>("View1").actions()) {
        viewItems.push_back(item->text());
    }
    EXPECT_EQ(viewItems, (std::vector<QString>{"&Structure", "&Table", "F&ollow", "", "Zoom &In",
                                               "Zoom &Out", "&Actual Size", "&Fixed-Width Font"}));

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The level expected after this press. Levels build on one another, so the order of the
        // rows matters.
        int zoom;
    };
    // The levels run 1, 2, 1, 0, -1. From a 10 point font that is 11.25, 12.66, 11.25, 10 and 8.89
    // points. Ctrl+0 follows a level of 1, so it has something to reset.
    const Press presses[] = {
        {Qt::Key_Plus, Qt::ControlModifier, 1},   {Qt::Key_Equal, Qt::ControlModifier, 2},
        {Qt::Key_Minus, Qt::ControlModifier, 1},  {Qt::Key_0, Qt::ControlModifier, 0},
        {Qt::Key_Minus, Qt::ControlModifier, -1},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.zoom);
        // Shortcuts of a window fire while it is active. The focus is then put in an edit, away
        // from the view, to show that the keys work from there.
        Activate();
        field.setFocus();
        QTest::keyClick(&field, press.key, press.modifiers);
        EXPECT_EQ(view.Zoom(), press.zoom);
        EXPECT_NEAR(view.font().pointSizeF(), actualSize * std::pow(1.125, press.zoom), 0.01);
        // The key must be taken by the shortcut and not typed into the field.
        EXPECT_EQ(field.text(), "");
        EXPECT_EQ(field.font(), fieldFont);
        EXPECT_EQ(form_->font(), formFont);
    }

    // Maps each key to the first action found with it. All the keys of an action are entered, not
    // just the one its menu shows.
    std::map<QKeySequence, QString> owners;
    for (const QAction* action : form_->findChildren<QAction*>()) {
        const auto* holder = qobject_cast<const QWidget*>(action->parent());
        // findChildren() also descends into dialogs owned by the form. Their actions belong to
        // another window and may reuse a key without a clash, so they are left out.
        if (holder == nullptr || holder->window() != form_.get()) {
            continue;
        }
        for (const QKeySequence& key : action->shortcuts()) {
            // emplace() leaves an existing entry alone and returns it, so on a clash owner still
            // names the earlier action and the message can give both.
            const auto [owner, fresh] = owners.emplace(key, action->objectName());
            EXPECT_TRUE(fresh) << key.toString().toStdString() << " belongs to "
                               << owner->second.toStdString() << " and "
                               << action->objectName().toStdString();
        }
    }
    const std::pair<const char*, const char*> zoomKeys[] = {{"Ctrl++", "ZoomIn"},
                                                            {"Ctrl+=", "ZoomIn"},
                                                            {"Ctrl+-", "ZoomOut"},
                                                            {"Ctrl+0", "ActualSize"}};
    for (const auto& [key, name] : zoomKeys) {
        // For a key nobody owns, the lookup adds an empty name, which then fails the comparison.
        EXPECT_EQ(owners[QKeySequence(QString::fromLatin1(key))], name) << key;
    }
}

// Whether a molfile's columns line up in font.
bool FixedWidth(const QFont& font) {
    // A narrow and a wide letter have the same advance in a fixed-width font and differ in a
    // proportional one. Measuring tests the font really in use, not the one asked for.
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(u'i') == metrics.horizontalAdvance(u'M');
}

// The text view alone takes the fixed-width font, at the zoom's size, and gives it back.
TEST_F(MainLayout, FixedWidthFontSetsTheViewInTheSystemsFixedFontAndZoomKeepsIt) {
    auto& view = Get<LineTextView>("RichEdit1");
    auto& item = Get<QAction>("FixedWidthFont");
    const QFont formFont = form_->font();
    const qreal actualSize = view.font().pointSizeF();
    // Without a proportional font to begin with, the checks after the trigger would prove nothing.
    ASSERT_FALSE(FixedWidth(view.font()));
    item.trigger();
    EXPECT_TRUE(item.isChecked());
    EXPECT_TRUE(FixedWidth(view.font()));
    EXPECT_NEAR(view.font().pointSizeF(), actualSize, 0.01);
    // Zooming sets the size anew, which must not bring the proportional family back. Two steps
    // from 10 points give 10 x 1.125 x 1.125 = 12.66.
    view.SetZoom(2);
    EXPECT_TRUE(FixedWidth(view.font()));
    EXPECT_NEAR(view.font().pointSizeF(), actualSize * 1.125 * 1.125, 0.01);
    view.SetZoom(0);
    EXPECT_TRUE(FixedWidth(view.font()));
    EXPECT_EQ(form_->font(), formFont);
    item.trigger();
    EXPECT_FALSE(FixedWidth(view.font()));
    // The whole font is compared, so switching back has to restore the size as well as the family.
    EXPECT_EQ(view.font(), formFont);
}

// The string alternates captions and patterns, parted by "|". Each pair becomes the caption
// followed by its pattern in brackets, even if the caption already has brackets of its own. "*.*"
// turns into "*", since Qt would take the dot literally and miss names such as README. Several
// patterns change their ";" to a space.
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
        // The texts as the type box shows them, without the bracket of patterns that QtNameFilters
        // adds at the end.
        QStringList shownFilters;
        const char* suffix;
    };
    const Case cases[] = {
        {"OpenDialogSD",
         "Open SD File",
         {"SD Files ( *.sdf)", "All Files (*.*)",
          "Compressed SD Files (*.sdf.gz *.sdf.zst *.sdf.bz2 *.sdf.xz)"},
         "sdf"},
        {"OpenDialogText",
         "Open Text File",
         {"Text Files (*.txt)", "All Files (*.*)",
          "Compressed Text Files (*.txt.gz *.txt.zst *.txt.bz2 *.txt.xz)"},
         "txt"},
        {"OpenDialog",
         "Open",
         {"All Files (*.*)", "SD Files ( *.sdf)", "Text Files (*.txt)",
          "Compressed SD Files (*.sdf.gz *.sdf.zst *.sdf.bz2 *.sdf.xz)",
          "Compressed Text Files (*.txt.gz *.txt.zst *.txt.bz2 *.txt.xz)"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& dialog = Get<QFileDialog>(c.name);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        // The widgets looked up by name below exist in Qt's own dialog, not in the platform's.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.defaultSuffix(), c.suffix);
        auto& types = *dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QStringList shown;
        for (int i = 0; i < types.count(); ++i) {
            shown.append(types.itemText(i));
        }
        EXPECT_EQ(shown, c.shownFilters);
        // The first filter is the one in force when the dialog opens, so the order of the list
        // matters.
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
    // Set inside the handler and checked after the dialog closes. They start as false, so a
    // handler that never gets that far fails the test.
    bool sdOnly = false;
    bool allListed = false;
    maintest::ModalHandler answer([&](QWidget& modal) {
        auto& dialog = static_cast<QFileDialog&>(modal);
        auto& files = *dialog.findChild<QListView*>(QStringLiteral("listView"));
        dialog.setDirectory(folder.path());
        // The dialog's model reads a folder in the background, so the listing has to be waited
        // for. Once the SD file is there, the absence of the other two means something.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lists(files, "records.sdf"); }));
        sdOnly = !Lists(files, "notes.txt") && !Lists(files, "README");
        auto& types = *dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // One step down moves the type box from the SD filter to "All Files", the second entry.
        QTest::keyClick(&types, Qt::Key_Down);
        allListed = QTest::qWaitFor([&] {
            return Lists(files, "records.sdf") && Lists(files, "notes.txt") &&
                   Lists(files, "README");
        });
        // Closing the dialog lets the key press that opened it return.
        dialog.reject();
    });
    PressOnForm(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(answer.Count(), 1);
    EXPECT_TRUE(sdOnly);
    EXPECT_TRUE(allListed);
}

// A name of 40 characters shows whole in the name column, and every column shows beside it.
TEST_F(MainLayout, OpenDialogsShowNamesOfFortyCharactersAndEveryColumnWhole) {
    QTemporaryDir folder;
    // 36 characters, so that the name with its extension of four comes to 40.
    const QString stem = QStringLiteral("compound_library_2024_batch_0001_000");
    for (const char* extension : {".sdf", ".txt"}) {
        QFile file(folder.filePath(stem + QLatin1String(extension)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 322,560 bytes are exactly 315 x 1024, which gives the size column a long text to fit.
        file.write(QByteArray(322'560, 'x'));
    }
    // Each dialog's first filter hides the other file, so the entry in row 0 is the one with the
    // extension paired with its key.
    for (const auto& [key, extension] :
         {std::pair(Qt::Key_S, ".sdf"), std::pair(Qt::Key_T, ".txt")}) {
        const QString name = stem + QLatin1String(extension);
        ASSERT_EQ(name.size(), 40);
        int needed = 0;
        int nameColumn = 0;
        int columns = 0;
        int shown = 0;
        maintest::ModalHandler look([&](QWidget& modal) {
            auto& dialog = static_cast<QFileDialog&>(modal);
            auto& tree = *dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            dialog.setDirectory(folder.path());
            // Fetched afresh at each call, because the rows and the root can change while the
            // folder is still loading.
            const auto entry = [&] { return tree.model()->index(0, 0, tree.rootIndex()); };
            const bool listed = QTest::qWaitFor([&] { return entry().data() == name; });
            EXPECT_TRUE(listed);
            // The width the entry asks for with everything drawn in its cell, not just the letters
            // of the name.
            needed = tree.sizeHintForIndex(entry()).width();
            nameColumn = tree.header()->sectionSize(0);
            // Size, type and date whole: "315.00 KiB", not "315...KiB". A cell's text stands
            // inside the style's margin on either side.
            const int margins =
                2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1);
            const QFontMetrics metrics(tree.font());
            const auto cellsFit = [&] {
                const int rows = tree.model()->rowCount(tree.rootIndex());
                // Starts at 1 because the name column is judged by its size hint after the dialog
                // closes.
                for (int column = 1; column < tree.header()->count(); ++column) {
                    for (int row = 0; row < rows; ++row) {
                        const QString text =
                            tree.model()->index(row, column, tree.rootIndex()).data().toString();
                        if (!tree.isColumnHidden(column) &&
                            metrics.horizontalAdvance(text) + margins >
                                tree.header()->sectionSize(column)) {
                            return false;
                        }
                    }
                }
                // With no rows the loops find nothing too wide, so an empty listing must not count
                // as a fit.
                return rows > 0;
            };
            EXPECT_TRUE(QTest::qWaitFor(cellsFit));
            columns = tree.header()->length();
            shown = tree.viewport()->width();
            dialog.reject();
        });
        PressOnForm(key, Qt::ControlModifier);
        // The four widths start at 0 and would satisfy the comparisons below by themselves. This
        // count shows that the handler ran and filled them.
        EXPECT_EQ(look.Count(), 1);
        EXPECT_GE(nameColumn, needed) << key;
        // All columns together fit the visible width, so none has to be scrolled to.
        EXPECT_LE(columns, shown) << key;
    }
}

} // namespace
