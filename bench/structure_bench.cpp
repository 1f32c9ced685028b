// Developer tool: times the Structure window for a 100-atom record, from the call a command ends
// with to the picture on show, with and without coordinates to lay out; and the part of it that
// the command itself waits for, also over a view of a million text lines. Given another build of
// the helper program (structure_bench [BASELINE_HELPER]), it also times both helpers in turn.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "StructureWindow.h"
#include "text/LineView.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Ring atoms give only their position and stay carbon by default; the element points to a string
// literal, so copies of an atom need no ownership.
struct Atom {
    double x = 0;
    double y = 0;
    const char* element = "C";
};

// Sixteen benzene rings linked para to para, hydroxy groups at both ends and on two rings:
// 100 atoms, 113 bonds.
std::vector<std::string> HundredAtomRecord(const std::string& title, bool withCoordinates) {
    std::vector<Atom> atoms;
    std::vector<std::pair<int, int>> bonds;
    const double pi = std::acos(-1.0);
    for (int ring = 0; ring < 16; ++ring) {
        const int first = int(atoms.size());
        // A ring is 2.8 wide, so a step of 4.3 leaves 1.5 for the bond to the next ring.
        const double centre = ring * 4.3;
        for (int k = 0; k < 6; ++k) {
            // Starting at the angle pi puts atom 0 at the left end and atom 3 at the right end of
            // each ring, the two places where the rings are linked.
            atoms.push_back(
                {centre + 1.4 * std::cos(pi - k * pi / 3), 1.4 * std::sin(pi - k * pi / 3)});
            bonds.emplace_back(first + k, first + (k + 1) % 6);
        }
        if (ring > 0) {
            // Joins atom 3 of the ring before to atom 0 of this one: for ring 1, first is 6 and
            // the bond is 3 to 6.
            bonds.emplace_back(first - 3, first);
        }
    }
    for (const int ring : {0, 5, 10, 15}) {
        // The oxygens come after all 96 ring atoms, so ring * 6 still finds a ring's first atom.
        // The carbons are 0 at the free left end, 31 and 61 at the upper left of rings 5 and 10,
        // and 93 at the free right end.
        const int carbon = ring * 6 + (ring == 0 ? 0 : ring == 15 ? 3 : 1);
        atoms.push_back(
            {atoms[carbon].x, atoms[carbon].y + (ring == 0 || ring == 15 ? 0 : 1.5), "O"});
        if (ring == 0) {
            atoms.back().x -= 1.5;
        } else if (ring == 15) {
            atoms.back().x += 1.5;
        }
        bonds.emplace_back(carbon, int(atoms.size()) - 1);
    }
    std::vector<std::string> lines = {title, "  bench           2D", ""};
    char line[128];
    // A V2000 molfile has fixed columns, three wide for each count, which 100 atoms just fill. The
    // counts are taken here, after the oxygens and their bonds were added.
    std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0            999 V2000", atoms.size(),
                  bonds.size());
    lines.emplace_back(line);
    for (const Atom& atom : atoms) {
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0",
                      withCoordinates ? atom.x : 0.0, withCoordinates ? atom.y : 0.0, 0.0,
                      atom.element);
        lines.emplace_back(line);
    }
    for (std::size_t i = 0; i < bonds.size(); ++i) {
        // Kekulé order inside the rings: alternate single and double.
        const bool inRing = i < bonds.size() && bonds[i].second != bonds[i].first + 3 &&
                            atoms[std::size_t(bonds[i].second)].element[0] == 'C' &&
                            bonds[i].first / 6 == bonds[i].second / 6;
        // Each ring starts at an even index, so the bonds from its atoms 0, 2 and 4 become double
        // and the other three single. Links and oxygen bonds must be kept out: carbon 0 is even
        // too, and its bond to oxygen 96 would otherwise become double.
        const int order = inRing && bonds[i].first % 2 == 0 ? 2 : 1;
        // Molfile bonds number the atoms from 1, the vector from 0.
        std::snprintf(line, sizeof line, "%3d%3d%3d  0", bonds[i].first + 1, bonds[i].second + 1,
                      order);
        lines.emplace_back(line);
    }
    lines.emplace_back("M  END");
    lines.emplace_back("$$$$");
    return lines;
}

// A view holding only the record.
std::unique_ptr<MemoryLineView> RecordView(const std::string& title, bool withCoordinates) {
    auto view = std::make_unique<MemoryLineView>();
    for (const std::string& line : HundredAtomRecord(title, withCoordinates)) {
        view->Append(line);
    }
    return view;
}

// Both times are in milliseconds from the same start: settled up to the window's signal, blocking
// up to the return of the call alone.
struct Timing {
    double settled;
    double blocking;
};

// Connects before the call, since the signal may come while ShowStructureOf still runs. A quit
// before exec has no effect, so the flag is what skips the loop then; without it the wait would
// last until the timer.
Timing Update(StructureWindow& window, const MemoryLineView& view) {
    QEventLoop loop;
    bool settled = false;
    const auto connection = QObject::connect(&window, &StructureWindow::Settled, &loop, [&] {
        settled = true;
        loop.quit();
    });
    // Gives up after ten seconds, and the time waited is then returned as settled. The loop is the
    // timer's receiver, so a timer left over from a finished update dies with it and cannot end a
    // later wait.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    window.ShowStructureOf(view);
    const Clock::time_point returned = Clock::now();
    if (!settled) {
        loop.exec();
    }
    const Clock::time_point end = Clock::now();
    QObject::disconnect(connection);
    return {Milliseconds(end - start), Milliseconds(returned - start)};
}

// Sorts its own copy, so the caller's values keep their order. It needs at least one value and
// takes the middle one of an odd count, such as index 10 of 21.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StructureWindow window(nullptr);
    window.SetHelperProgram(QStringLiteral(SDVIEW_DEPICT_PROGRAM));
    window.resize(440, 480);
    window.show();
    const int runs = 21;

    std::printf("Structure window, 100-atom record, %d runs each (median / max ms):\n", runs);
    bool over = false;
    for (const bool withCoordinates : {true, false}) {
        std::vector<double> settled, blocking;
        for (int run = 0; run < runs; ++run) {
            // The temporary view lives until the end of this statement, so it outlasts the whole
            // wait inside Update. The run's number in the title makes each record's text differ
            // from the one before.
            const Timing timing =
                Update(window, *RecordView("bench " + std::to_string(run), withCoordinates));
            // A sentence in place of a picture means nothing was drawn, so its time would not
            // belong among the others.
            if (!window.Sentence().isEmpty()) {
                std::printf("not drawn: %s\n", window.Sentence().toStdString().c_str());
                return 1;
            }
            settled.push_back(timing.settled);
            blocking.push_back(timing.blocking);
        }
        const double worst = *std::max_element(settled.begin(), settled.end());
        // The median decides, not the slowest run, and one variant over the limit is enough to
        // miss the target.
        over = over || Median(settled) > 200;
        std::printf("  %-22s on show %6.1f / %6.1f   command waits %5.2f / %5.2f\n",
                    withCoordinates ? "2D coordinates" : "coordinates laid out", Median(settled),
                    worst, Median(blocking), *std::max_element(blocking.begin(), blocking.end()));
    }

    if (QCoreApplication::arguments().size() > 1) {
        // Each drawing with both helpers, the first of them taking turns, so that the machine's
        // drift falls on both alike.
        const QString helpers[] = {QCoreApplication::arguments()[1],
                                   QStringLiteral(SDVIEW_DEPICT_PROGRAM)};
        const int pairs = 41;
        std::printf("Against the baseline helper, %d drawings each in turn (median ms):\n", pairs);
        for (const bool withCoordinates : {true, false}) {
            std::vector<double> settled[2];
            for (int pair = 0; pair < pairs; ++pair) {
                for (int turn = 0; turn < 2; ++turn) {
                    // Pair 0 runs helper 0 and then 1, pair 1 runs 1 and then 0. The same index
                    // picks the program and its list of times, 0 being the baseline.
                    const int helper = (pair + turn) % 2;
                    window.SetHelperProgram(helpers[helper]);
                    const std::string title =
                        "pair " + std::to_string(pair) + " " + std::to_string(helper);
                    settled[helper].push_back(
                        Update(window, *RecordView(title, withCoordinates)).settled);
                    if (!window.Sentence().isEmpty()) {
                        std::printf("not drawn: %s\n", window.Sentence().toStdString().c_str());
                        return 1;
                    }
                }
            }
            // A ratio below 1 means this build's helper was the quicker one.
            std::printf("  %-22s baseline %6.1f   this build %6.1f   ratio %.3f\n",
                        withCoordinates ? "2D coordinates" : "coordinates laid out",
                        Median(settled[0]), Median(settled[1]),
                        Median(settled[1]) / Median(settled[0]));
        }
        window.SetHelperProgram(QStringLiteral(SDVIEW_DEPICT_PROGRAM));
    }

    MemoryLineView text;
    const std::string line(80, 'x');
    for (int i = 0; i < 1000000; ++i) {
        text.Append(line);
    }
    std::vector<double> blocking;
    for (int run = 0; run < 5; ++run) {
        MemoryLineView other;
        // Runs 0, 2 and 4 take the long text and 1 and 3 an empty view, so each call gets a
        // different view from the last. If the empty ones are quicker, the median of the five is
        // the quickest of the three long ones.
        blocking.push_back(Update(window, run % 2 == 0 ? text : other).blocking);
    }
    std::printf("  1,000,000 text lines, no molfile: command waits %.1f ms (median of 5)\n",
                Median(blocking));
    std::printf("target: on show within 200 ms: %s\n", over ? "MISSED" : "met");
    // The exit status follows only the first series; neither the comparison with the baseline nor
    // the long text changes it.
    return over ? 1 : 0;
}
