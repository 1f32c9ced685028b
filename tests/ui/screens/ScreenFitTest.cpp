// The window on a screen that cannot hold the form at its size: run with a screen configuration
// and a scale factor, and measured in that screen's own terms.
#include <QAbstractButton>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>

#include "FormLayout.h"
#include "MainTestSupport.h"

namespace {

class ScreenFit : public maintest::ShownForm {
protected:
    QRect Available() const { return form_->screen()->availableGeometry(); }

    // Every button, field and caption of the form, on the screen.
    std::vector<QRect> Controls() {
        std::vector<QRect> places;
        for (QWidget* control : Get("Client").findChildren<QWidget*>()) {
            const bool isControl = qobject_cast<QAbstractButton*>(control) != nullptr ||
                                   qobject_cast<QLineEdit*>(control) != nullptr ||
                                   qobject_cast<QGroupBox*>(control) != nullptr;
            if (isControl && control->isVisible()) {
                places.emplace_back(control->mapToGlobal(QPoint(0, 0)), control->size());
            }
        }
        return places;
    }
    // Every control lies in the visible part of the client, inside the screen's free area.
    void ExpectEveryControlInSight() {
        QWidget& visible = *Get<QScrollArea>("ClientArea").viewport();
        const QRect shown(visible.mapToGlobal(QPoint(0, 0)), visible.size());
        for (const QRect& control : Controls()) {
            EXPECT_TRUE(shown.contains(control)) << control.x() << "," << control.y();
            EXPECT_TRUE(Available().contains(control)) << control.x() << "," << control.y();
        }
    }
};

TEST_F(ScreenFit, TheWindowOpensInsideTheScreenWithEveryControlInSight) {
    ASSERT_LT(Available().height(), 700) << "the screen holds the whole form";
    EXPECT_TRUE(Available().contains(form_->frameGeometry()));
    EXPECT_GE(Get("RichEdit1").height(), FormLayout::kMinViewHeight);
    ExpectEveryControlInSight();
}

TEST_F(ScreenFit, MaximisedTheViewTakesTheRoomAndTheControlsStayInSight) {
    QWidget& view = Get("RichEdit1");
    const QSize opened = view.size();
    form_->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() > opened.width(); }));
    EXPECT_EQ(view.width(), Get<QScrollArea>("ClientArea").viewport()->width());
    EXPECT_GE(view.height(), opened.height());
    ExpectEveryControlInSight();
}

// Beside the main window where the screen has room, else over its view: never over a control.
TEST_F(ScreenFit, TheStructureWindowCoversNoControl) {
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised);
        if (maximised) {
            form_->showMaximized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return form_->frameGeometry().width() > 707; }));
        }
        Activate();
        auto& item = Get<QAction>("Structure1");
        item.setChecked(true);
        auto& structure = Get("Structure");
        ASSERT_TRUE(QTest::qWaitFor([&] { return structure.isVisible(); }));
        const QRect tool = structure.frameGeometry();
        EXPECT_TRUE(Available().contains(tool));
        for (const QRect& control : Controls()) {
            EXPECT_FALSE(tool.intersects(control)) << control.x() << "," << control.y();
        }
        item.setChecked(false);
    }
}

// Both tool windows, opened in either order: inside the screen, clear of each other and of every
// control.
TEST_F(ScreenFit, ToolWindowsCoverNeitherEachOtherNorAControl) {
    for (const auto& [firstName, secondName] :
         {std::pair("Structure1", "Table1"), std::pair("Table1", "Structure1")}) {
        SCOPED_TRACE(firstName);
        std::vector<QRect> tools;
        for (const char* name : {firstName, secondName}) {
            Activate();
            Get<QAction>(name).setChecked(true);
            QWidget& tool = Get(name == std::string("Table1") ? "Table" : "Structure");
            ASSERT_TRUE(QTest::qWaitFor([&] { return tool.isVisible(); }));
            tools.push_back(tool.frameGeometry());
        }
        EXPECT_FALSE(tools[0].intersects(tools[1]));
        for (const QRect& tool : tools) {
            EXPECT_TRUE(Available().contains(tool));
            for (const QRect& control : Controls()) {
                EXPECT_FALSE(tool.intersects(control)) << control.x() << "," << control.y();
            }
        }
        Get<QAction>(firstName).setChecked(false);
        Get<QAction>(secondName).setChecked(false);
    }
}

TEST_F(ScreenFit, TheOpenDialogsOpenInsideTheScreen) {
    for (const int key : {Qt::Key_S, Qt::Key_T}) {
        QRect place;
        maintest::ModalHandler look([&](QWidget& modal) {
            place = modal.frameGeometry();
            static_cast<QDialog&>(modal).reject();
        });
        PressOnForm(key, Qt::ControlModifier);
        EXPECT_EQ(look.Count(), 1);
        EXPECT_TRUE(Available().contains(place)) << place.width() << "x" << place.height();
    }
}

// The list of every key is long: it must still show whole.
TEST_F(ScreenFit, TheHelpBoxesOpenInsideTheScreen) {
    for (const char* item : {"KeyboardShortcuts1", "About1"}) {
        QRect place;
        maintest::ModalHandler look([&](QWidget& modal) {
            place = modal.frameGeometry();
            static_cast<QDialog&>(modal).accept();
        });
        Get<QAction>(item).trigger();
        EXPECT_EQ(look.Count(), 1);
        EXPECT_TRUE(Available().contains(place))
            << item << ": " << place.width() << "x" << place.height() << "+" << place.x() << "+"
            << place.y();
    }
}

} // namespace
