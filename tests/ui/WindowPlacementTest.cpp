// Window placement: inside the screen's free area, tool windows beside the main window or over
// its view, never over its controls.
#include <gtest/gtest.h>
#include <ostream>

#include "WindowPlacement.h"

// Readable failures for rectangles.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace {

TEST(WindowPlacement, KeepInsideMovesAndShrinksIntoTheArea) {
    const QRect area(0, 0, 800, 480);
    struct Case {
        QRect outer;
        QRect expected;
    };
    const Case cases[] = {
        {{50, 40, 700, 400}, {50, 40, 700, 400}},    // already inside
        {{300, 200, 700, 400}, {100, 80, 700, 400}}, // past the right and bottom edges
        {{-20, -10, 700, 400}, {0, 0, 700, 400}},    // above and left of the area
        {{46, 0, 707, 668}, {46, 0, 707, 480}},      // taller than the area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::KeepInside(c.outer, area), c.expected) << c.outer.x();
    }
}

TEST(WindowPlacement, ToolWindowGoesBesideTheMainWindowElseOverItsViewOnly) {
    const QRect screen(0, 0, 1600, 900);
    const QSize size(400, 500);
    struct Case {
        QRect main;
        QRect view;
        QRect expected;
    };
    const Case cases[] = {
        // right of it
        {{100, 50, 700, 600}, {104, 100, 680, 380}, {808, 50, 400, 500}},
        // no room to the right: left of it
        {{700, 50, 700, 600}, {704, 100, 680, 380}, {292, 50, 400, 500}},
        // kept above the screen's bottom
        {{100, 600, 700, 600}, {104, 650, 680, 200}, {808, 400, 400, 500}},
        // less room than its width on either side: narrowed to the larger room
        {{300, 50, 960, 600}, {304, 100, 940, 380}, {1268, 50, 332, 500}},
        {{380, 50, 900, 600}, {384, 100, 880, 380}, {0, 50, 372, 500}},
        // too little room on either side: in the view's top right corner, as tall as the view
        {{200, 50, 1200, 600}, {204, 100, 1180, 380}, {984, 100, 400, 380}},
        // a maximised window: over its view, shrunk to it
        {{0, 0, 1600, 900}, {0, 40, 350, 300}, {0, 40, 350, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::PlaceToolWindow(c.main, c.view, size, screen), c.expected)
            << c.main.x() << "," << c.main.y();
    }
}

} // namespace
