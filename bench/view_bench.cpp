// Fill and first paint of the line view against QPlainTextEdit::setPlainText, each side in its own
// process so that peak memory is its own.
//
// Without arguments it runs both sides for 100,000 and 1,000,000 lines, then scrolls one line of
// 100 MiB, and ends with the ratios of the largest run; "view N" or "plain N" measures one side and
// prints one line of figures, "huge N" scrolls one line of N bytes.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "LineTextView.h"

namespace {

using Clock = std::chrono::steady_clock;

// One side's results. RunSide prints the four values in the order of these fields and RunChild
// scans them back in that order, so a new field must be added to both.
struct Figures {
    double fillMs = 0;
    double endPaintMs = 0;
    double peakMiB = 0;
    double addedMiB = 0;
};

// Deterministic lines of 60 to 80 characters of words, the same for both sides.
class LineMaker {
public:
    // Returns a reference to line_, which the next call overwrites, so a caller must use or copy
    // the text before asking for another line.
    const std::string& Next() {
        static constexpr const char* kWords[] = {
            "carbon", "ring", "bond", "atom",   "chiral", "mol",   "field",    "value",
            "12.345", "C",    "N",    "record", "0.0000", "V2000", "<dtag_nr>"};
        const std::size_t length = 60 + Random() % 21;
        line_.clear();
        // Whole words are added until the line is long enough; the resize below then cuts the last
        // word, so the length is exact and no line ends in padding.
        while (line_.size() < length) {
            if (!line_.empty()) {
                line_ += ' ';
            }
            line_ += kWords[Random() % std::size(kWords)];
        }
        line_.resize(length);
        return line_;
    }

private:
    // A linear congruential step in wrapping 32-bit arithmetic. The low bits of such a state
    // repeat after short periods, so the lowest eight are dropped. From the starting state the
    // first result is 342300, and 342300 % 21 is 0, so the first line has 60 characters.
    std::uint32_t Random() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

    // The fixed start is what gives two LineMakers in separate processes the same text.
    std::uint32_t state_ = 12345;
    std::string line_;
};

// Looks for key as a whole word of Linux's status file, so it must carry its colon, as in
// "VmHWM:". The number after it is in KiB; a missing key or an unreadable file gives 0.
double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QFont WindowFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    return font;
}

// Showing the widget and handling the pending events happens before any clock starts, so the cost
// of creating the window stays out of the figures. Font and size are fixed here so that both sides
// paint the same area.
template <typename Widget> void Prepare(Widget& widget) {
    widget.setFont(WindowFont());
    widget.resize(699, 401);
    widget.show();
    QApplication::processEvents();
}

// Times fill and the first paint, then one scroll to the end with its paint; memory is the peak
// of the process and the part of it that came after the widget was shown.
template <typename Widget, typename Fill, typename ToEnd>
Figures Measure(Widget& widget, Fill fill, ToEnd toEnd) {
    Prepare(widget);
    Figures figures;
    const double rssBefore = StatusMiB("VmRSS:");
    const auto start = Clock::now();
    fill();
    // grab() renders the widget before it returns, so the paint falls inside the timed span
    // without waiting for the event loop.
    widget.grab();
    figures.fillMs = MsSince(start);

    const auto endStart = Clock::now();
    toEnd();
    widget.grab();
    figures.endPaintMs = MsSince(endStart);
    // VmHWM is the highest resident size so far, so memory already freed again, such as the joined
    // QString of MeasurePlain, still counts.
    figures.peakMiB = StatusMiB("VmHWM:");
    figures.addedMiB = figures.peakMiB - rssBefore;
    return figures;
}

Figures MeasureView(std::size_t lineCount) {
    LineTextView view;
    LineMaker maker;
    return Measure(
        view,
        [&] {
            view.Lines().Clear();
            for (std::size_t i = 0; i < lineCount; ++i) {
                view.Lines().Append(maker.Next());
            }
            // One Refresh after the last Append, inside the timed span together with the making of
            // the lines, which MeasurePlain times as well.
            view.Refresh();
        },
        [&] { view.ScrollToEnd(); });
}

Figures MeasurePlain(std::size_t lineCount) {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    LineMaker maker;
    return Measure(
        edit,
        [&] {
            QString text;
            for (std::size_t i = 0; i < lineCount; ++i) {
                // LF goes between lines and not after the last, since a trailing one would give
                // the editor an extra empty line.
                if (i > 0) {
                    text.append(QLatin1Char('\n'));
                }
                const std::string& line = maker.Next();
                text.append(QLatin1StringView(line.data(), static_cast<qsizetype>(line.size())));
            }
            edit.setPlainText(text);
        },
        [&] { edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum()); });
}

// One line of byteCount bytes of words without LF: each paint must lay out only what is shown.
void MeasureHugeLine(std::size_t byteCount) {
    LineTextView view;
    Prepare(view);
    LineMaker maker;
    std::string huge;
    huge.reserve(byteCount);
    while (huge.size() < byteCount) {
        huge += maker.Next();
        huge += ' ';
    }
    // The loop stops at or past byteCount, so the excess is cut here. The text is complete before
    // the clock starts; unlike in the other two measurements, making it is not timed.
    huge.resize(byteCount);
    const auto start = Clock::now();
    view.Lines().Clear();
    view.Lines().Append(huge);
    view.Refresh();
    view.grab();
    const double fillMs = MsSince(start);

    QScrollBar* bar = view.verticalScrollBar();
    const auto timedPaint = [&](auto&& move) {
        const auto paintStart = Clock::now();
        move();
        view.grab();
        return MsSince(paintStart);
    };
    // The order of the moves matters: the jump to the middle starts from the end, and the 20 pages
    // up start from the middle, which leaves room to scroll.
    const double endMs = timedPaint([&] { view.ScrollToEnd(); });
    const double middleMs = timedPaint([&] { bar->setValue(bar->maximum() / 2); });
    double slowestPageMs = 0;
    for (int page = 0; page < 20; ++page) {
        slowestPageMs =
            std::max(slowestPageMs,
                     timedPaint([&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); }));
    }
    std::printf("one line of %zu bytes: fill and first paint %.1f ms, scroll to end and paint "
                "%.2f ms, to the middle %.2f ms, slowest of 20 pages up %.2f ms\n",
                byteCount, fillMs, endMs, middleMs, slowestPageMs);
}

int RunSide(int argc, char** argv) {
    // Qt needs the application object before any widget is built, and both measured widgets are
    // created further down this function's calls.
    QApplication app(argc, argv);
    const std::string side = argv[1];
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    if (side == "huge") {
        MeasureHugeLine(count);
        return 0;
    }
    // Any side other than "huge" and "view" is measured as plain.
    const Figures f = side == "view" ? MeasureView(count) : MeasurePlain(count);
    std::printf("%f %f %f %f\n", f.fillMs, f.endPaintMs, f.peakMiB, f.addedMiB);
    return 0;
}

Figures RunChild(const std::string& self, const std::string& side, std::size_t lineCount) {
    const std::string command = "'" + self + "' " + side + " " + std::to_string(lineCount);
    FILE* pipe = popen(command.c_str(), "r");
    Figures f;
    // The null test comes first, so fscanf is not reached without a pipe. Fewer than four numbers,
    // as from a child that crashed, ends the whole benchmark.
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf %lf", &f.fillMs, &f.endPaintMs,
                                       &f.peakMiB, &f.addedMiB) != 4) {
        std::cerr << "view_bench: the " << side << " run gave no figures\n";
        std::exit(1);
    }
    // pclose waits for the child to exit, so the two sides do not run at the same time and disturb
    // each other's times.
    pclose(pipe);
    return f;
}

void RelayChild(const std::string& self, const std::string& side, std::size_t count) {
    const std::string command = "'" + self + "' " + side + " " + std::to_string(count);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::exit(1);
    }
    // Passing the text through this process's own stdout keeps it in order with the lines printed
    // here; a line longer than the buffer is passed on in pieces.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::fputs(buffer, stdout);
    }
    pclose(pipe);
}

void Print(const char* name, const Figures& f) {
    std::printf("  %-9s fill and first paint %9.1f ms   peak memory %7.1f MiB added "
                "(process %7.1f MiB)   scroll to end and paint %7.2f ms\n",
                name, f.fillMs, f.addedMiB, f.peakMiB, f.endPaintMs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        return RunSide(argc, argv);
    }
    // The last argument 0 keeps a platform the user has already set. The children inherit the
    // variable; a side started by hand has returned above and runs on the user's platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The path names this process by number because popen runs the command through a shell, where
    // /proc/self would mean the shell.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    double timeRatio = 0;
    double memoryRatio = 0;
    for (const std::size_t lineCount : {std::size_t{100000}, std::size_t{1000000}}) {
        const Figures view = RunChild(self, "view", lineCount);
        const Figures plain = RunChild(self, "plain", lineCount);
        // Each round overwrites both ratios, so the ones printed last belong to 1,000,000 lines. A
        // value below 1 means that the view took less than the baseline.
        timeRatio = view.fillMs / plain.fillMs;
        memoryRatio = view.addedMiB / plain.addedMiB;
        std::printf("%zu lines of 60 to 80 characters:\n", lineCount);
        Print("view", view);
        Print("baseline", plain);
        std::printf("  view over baseline: time %.4f, memory %.4f; one paint at the end %.2f ms\n",
                    timeRatio, memoryRatio, view.endPaintMs);
    }
    RelayChild(self, "huge", std::size_t{100} << 20);
    std::printf("time ratio: %.4f\n", timeRatio);
    std::printf("memory ratio: %.4f\n", memoryRatio);
    return 0;
}
