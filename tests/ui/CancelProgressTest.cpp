// The progress dialog with Cancel alone: when it comes up, its end, its busy bar, and Cancel and
// Esc, the same for every wait of the window.
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>
#include <chrono>

#include "CancelProgress.h"
#include "MainTestSupport.h"

namespace {

using maintest::Eventually;
using std::chrono::milliseconds;

// Work on the window's thread shows its dialog at once; background work after a delay, through
// the event loop.
TEST(CancelProgress, ComesUpStaysAtItsEndAndIsCancelledByItsButtonOrEsc) {
    struct Case {
        const char* name;
        milliseconds delay;
        bool esc;
    };
    for (const Case& c : {Case{"at once, Esc", milliseconds(0), true},
                          Case{"after a delay, Cancel", milliseconds(20), false}}) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.show();
        CancelProgress progress(parent, {"Waiting", "Title", "Working...", Qt::WindowModal},
                                c.delay);
        EXPECT_EQ(progress.isVisible(), c.delay.count() == 0);
        ASSERT_TRUE(Eventually([&] { return progress.isVisible(); }));
        EXPECT_EQ(progress.objectName(), "Waiting");
        EXPECT_EQ(progress.windowTitle(), "Title");
        EXPECT_EQ(progress.labelText(), "Working...");
        EXPECT_EQ(progress.windowModality(), Qt::WindowModal);
        progress.ShowPercent(100);
        QApplication::processEvents();
        EXPECT_TRUE(progress.isVisible());
        EXPECT_EQ(progress.value(), 100);

        QSignalSpy cancelled(&progress, &QProgressDialog::canceled);
        auto* button = progress.findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Cancel");
        if (c.esc) {
            QTest::keyClick(&progress, Qt::Key_Escape);
        } else {
            button->click();
        }
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_TRUE(progress.wasCanceled());
    }
}

// Where the share is not known the bar only shows that the work goes on.
TEST(CancelProgress, AnUnknownShareShowsABusyBar) {
    QWidget parent;
    CancelProgress progress(parent, {"Waiting", "Title", "Working...", Qt::WindowModal},
                            milliseconds(0), false);
    const int before = progress.value();
    progress.ShowPercent(40);
    EXPECT_EQ(progress.maximum(), 0);
    EXPECT_EQ(progress.value(), before);
}

} // namespace
