// Help's list of keys against the window: every key it names does something where it says, and
// the keys the widgets answer themselves are on it.
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QShortcutEvent>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <map>

#include "LineTextView.h"
#include "MainTestSupport.h"
#include "QueryBar.h"
#include "TableWindow.h"

namespace {

using maintest::Eventually;

// Each use the box lists: its text and its keys' names, by place.
using Listed = std::map<QString, std::vector<std::pair<QString, QStringList>>>;

Listed ReadList(const QTreeWidget& list) {
    Listed listed;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem& place = *list.topLevelItem(i);
        auto& uses = listed[place.text(0)];
        for (int j = 0; j < place.childCount(); ++j) {
            uses.emplace_back(place.child(j)->text(0),
                              place.child(j)->text(1).split(QStringLiteral(" or ")));
        }
    }
    return listed;
}

// Takes every shortcut an action of the window gets, so that none of them runs; an item waiting
// for its moment is enabled meanwhile, as a disabled one gets no shortcut.
class ShortcutCatcher : public QObject {
public:
    explicit ShortcutCatcher(QWidget& window) {
        for (QAction* action : window.findChildren<QAction*>()) {
            action->installEventFilter(this);
            if (!action->isEnabled()) {
                disabled_.push_back(action);
                action->setEnabled(true);
            }
        }
    }
    ~ShortcutCatcher() override {
        for (QAction* action : disabled_) {
            action->setEnabled(false);
        }
    }
    ShortcutCatcher(const ShortcutCatcher&) = delete;
    ShortcutCatcher& operator=(const ShortcutCatcher&) = delete;
    QStringList Caught() { return std::exchange(caught_, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) {
            return false;
        }
        // An item that shares its key with another does not run.
        const bool shared = static_cast<QShortcutEvent*>(event)->isAmbiguous();
        caught_ << static_cast<QAction*>(watched)->text().remove(u'&') +
                       (shared ? QStringLiteral(" (shared)") : QString());
        return true;
    }

private:
    QStringList caught_;
    std::vector<QAction*> disabled_;
};

// Presses the key of name on target, or turns the wheel a step with its modifiers held.
void Press(QWidget& target, const QString& name) {
    const QString wheel = QStringLiteral("Wheel");
    if (name.endsWith(wheel)) {
        const QKeySequence held = QKeySequence::fromString(name.chopped(wheel.size()) + u'A');
        auto* area = qobject_cast<QAbstractScrollArea*>(&target);
        QWidget& turned = area != nullptr ? *area->viewport() : target;
        const QPoint inside = turned.rect().center();
        QWheelEvent turn(inside, turned.mapToGlobal(inside), {}, {0, 120}, Qt::NoButton,
                         held[0].keyboardModifiers(), Qt::NoScrollPhase, false);
        QApplication::sendEvent(&turned, &turn);
        return;
    }
    const QKeySequence key = QKeySequence::fromString(name, QKeySequence::NativeText);
    ASSERT_EQ(key.count(), 1) << name.toStdString();
    QTest::keyClick(&target, key[0].key(), key[0].keyboardModifiers());
}

class KeyboardShortcuts : public maintest::ShownForm {
protected:
    TableWindow& Table() { return Get<TableWindow>("Table"); }

    Listed ShownList() {
        Listed listed;
        maintest::ModalHandler look([&](QWidget& modal) {
            EXPECT_EQ(modal.windowTitle(), "Keyboard Shortcuts");
            listed = ReadList(*modal.findChild<QTreeWidget*>());
            static_cast<QDialog&>(modal).accept();
        });
        Get<QAction>("KeyboardShortcuts1").trigger();
        EXPECT_EQ(look.Count(), 1);
        return listed;
    }

    // Opens the SD sample with its table, every row in.
    void OpenSample() {
        form_->OpenByName(SDVIEW_TEST_DATA "/cdk2.sdf");
        Get<QAction>("Table1").trigger();
        ASSERT_TRUE(Eventually([&] {
            return Table().isVisible() && !Table().Model().Growing() &&
                   Table().Model().rowCount() == 47;
        }));
    }
};

// A place's widget, the state its keys change, and the state they start from.
struct Place {
    QWidget* target;
    std::function<QString()> state;
    std::function<void()> reset;
};

TEST_F(KeyboardShortcuts, EveryListedKeyWorksWhereItsPlaceSaysAndTheWidgetsKeysAreListed) {
    OpenSample();
    const Listed listed = ShownList();

    const std::pair<const char*, std::pair<const char*, const char*>> expected[] = {
        {"In the main window", {"Open…", "Ctrl+O"}},
        {"In the main window", {"Quit", "Ctrl+Q"}},
        {"In the main window", {"Zoom In", "Ctrl++ or Ctrl+="}},
        {"In the main window", {"Find Previous", "Shift+F3"}},
        {"In the main window", {"Table", "Ctrl+B"}},
        {"In the main window", {"Reload", "F5"}},
        {"In the main window", {"Follow", "Ctrl+L"}},
        {"In the text view", {"Copy the selection", "Ctrl+C"}},
        {"In the text view", {"Select all", "Ctrl+A"}},
        {"In the text view", {"Scroll to the start or the end", "Ctrl+Home or Ctrl+End"}},
        {"In the text view", {"Zoom in or out", "Ctrl+Wheel"}},
        {"In the Table window", {"Copy", "Ctrl+C"}},
        {"In the Table window", {"Choose the first or the last row", "Ctrl+Home or Ctrl+End"}},
        {"In the Table window", {"Choose the row above or below", "Up or Down"}},
        {"In the Table window's query line", {"Clear the query", "Esc"}},
        {"In the Table window's query line", {"Run the query", "Enter or Return"}},
    };
    for (const auto& [place, row] : expected) {
        const auto uses = listed.find(QString::fromUtf8(place));
        ASSERT_NE(uses, listed.end()) << place;
        // A platform may give a key more names than those asked for.
        const auto holds = [&](const std::pair<QString, QStringList>& use) {
            return use.first == QString::fromUtf8(row.first) &&
                   std::ranges::all_of(
                       QString::fromUtf8(row.second).split(" or "),
                       [&](const QString& key) { return use.second.contains(key); });
        };
        EXPECT_TRUE(std::ranges::any_of(uses->second, holds)) << row.first;
    }

    // An item without a shortcut is not listed.
    EXPECT_TRUE(std::ranges::none_of(listed.at("In the main window"),
                                     [](const auto& use) { return use.first == "About"; }));

    // Each menu item's keys reach that item from the text view.
    auto& view = Get<LineTextView>("RichEdit1");
    {
        ShortcutCatcher catcher(*form_);
        for (const auto& [text, keys] : listed.at("In the main window")) {
            for (const QString& key : keys) {
                Activate();
                view.setFocus();
                Press(view, key);
                EXPECT_EQ(catcher.Caught(), QStringList{text}) << key.toStdString();
            }
        }
    }

    // The widgets' own keys change what their place shows, from a state they all can change.
    const auto clipboard = [] { return QApplication::clipboard()->text(); };
    QTableView& grid = Table().View();
    QLineEdit& query = Table().Bar().Edit();
    const auto selectedRows = [&] {
        QStringList rows;
        for (const QModelIndex& row : grid.selectionModel()->selectedRows()) {
            rows << QString::number(row.row());
        }
        rows.sort();
        return rows.join(u',');
    };
    const auto activate = [](QWidget& window) {
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    const std::map<QString, Place> places{
        {"In the text view",
         {&view,
          [&] {
              const TextPosition top = view.TopPosition();
              return QStringLiteral("%1.%2 %3.%4-%5.%6 %7 %8")
                  .arg(top.line)
                  .arg(top.offset)
                  .arg(view.Anchor().line)
                  .arg(view.Anchor().offset)
                  .arg(view.Cursor().line)
                  .arg(view.Cursor().offset)
                  .arg(view.Zoom())
                  .arg(clipboard());
          },
          [&] {
              activate(*form_);
              view.setFocus();
              view.SetZoom(0);
              QApplication::clipboard()->clear();
              // The caret's line at the bottom, the view scrolled off the top.
              view.Select({40, 3}, {40, 5});
          }}},
        {"In the Table window",
         {&grid,
          [&] {
              return QStringLiteral("%1 %2 %3")
                  .arg(grid.currentIndex().row())
                  .arg(selectedRows(), clipboard());
          },
          [&] {
              activate(Table());
              grid.setFocus();
              QApplication::clipboard()->clear();
              Table().SelectRecord(21);
          }}},
        {"In the Table window's query line",
         {&query, [&] { return query.text() + (Table().Matches() ? " run" : ""); },
          [&] {
              Table().ClearQuery();
              activate(Table());
              query.setFocus();
              query.setText(QStringLiteral("<Cluster> = 1"));
          }}},
    };
    ASSERT_EQ(view.Lines().Count() > 60, true);
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(listed.count(name), 1U);
        for (const auto& [text, keys] : listed.at(name)) {
            for (const QString& key : keys) {
                place.reset();
                const QString before = place.state();
                Press(*place.target, key);
                EXPECT_TRUE(Eventually([&] { return place.state() != before; }, 2000))
                    << text.toStdString() << ": " << key.toStdString() << " left "
                    << before.toStdString();
            }
        }
    }
}

} // namespace
