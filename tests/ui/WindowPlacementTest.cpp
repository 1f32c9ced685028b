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
        // a maximised window: over its view, shrunk to it, leaving room for another
        {{0, 0, 1600, 900}, {0, 40, 350, 300}, {150, 40, 200, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::PlaceToolWindow(c.main, c.view, size, screen), c.expected)
            << c.main.x() << "," << c.main.y();
    }
}

// A second tool window goes beside or below the first, never over it, and over the view only
// where the screen has no room beside the main window.
TEST(WindowPlacement, ASecondToolWindowGoesBesideOrBelowTheFirst) {
    const QSize table(728, 510);
    struct Case {
        const char* what;
        QRect screen;
        QRect main;
        QRect view;
        QRect first;
        QRect expected;
    };
    const Case cases[] = {
        {"to the main window's other side",
         {0, 0, 1600, 1000},
         {446, 165, 707, 670},
         {450, 200, 699, 401},
         {1161, 165, 439, 510},
         {0, 165, 438, 510}},
        {"below the first, on a screen with room on one side only",
         {0, 0, 1600, 1000},
         {0, 0, 900, 400},
         {4, 30, 892, 300},
         {908, 0, 692, 450},
         {908, 458, 692, 510}},
        {"over the view, left of the first",
         {0, 0, 800, 500},
         {0, 0, 800, 500},
         {0, 30, 800, 150},
         {400, 30, 400, 150},
         {0, 30, 392, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed =
            WindowPlacement::PlaceToolWindow(c.main, c.view, table, c.screen, {c.first});
        EXPECT_EQ(placed, c.expected);
        EXPECT_FALSE(placed.intersects(c.first));
    }
}

} // namespace
