// Developer tool: times the Table window on an SD file (table_bench FILE FIELD): from View > Table
// to the first screen of text cells, the text cells at the scroll bar's middle and at its end, a
// sort by the numeric field FIELD against the record index's pass over the same file (medians of
// three in turn), a screen of about 20 rows' structure pictures at a place not drawn before, and
// the peak memory since View > Table; each time ends once the screen is painted.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "Main.h"
#include "TableWindow.h"
#include "sd/RecordIndex.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CurrentMiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Sleeps between events, so that the passes have both cores.
void WaitFor(const std::function<bool()>& condition) {
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Whether every row in sight has arrived from the row feed.
bool ScreenArrived(QTableView& view) {
    const QAbstractItemModel& model = *view.model();
    const int top = std::max(0, view.rowAt(0));
    const int last = view.rowAt(view.viewport()->height() - 1);
    const int bottom = last < 0 ? model.rowCount() - 1 : last;
    for (int row = top; row <= bottom; ++row) {
        if (model.index(row, RecordTableModel::kTitleColumn)
                .data(RecordTableModel::kPendingRole)
                .toBool()) {
            return false;
        }
    }
    return true;
}

// The time until the screen of rows in sight is painted, every cell read.
double PaintedAfter(Clock::time_point start, QTableView& view) {
    WaitFor([&] { return ScreenArrived(view); });
    view.viewport()->repaint();
    return Milliseconds(Clock::now() - start);
}

double IndexPassSeconds(const std::string& path) {
    const Clock::time_point start = Clock::now();
    InputFile file;
    file.Assign(path);
    file.Reset();
    RecordIndex index(file.Identity().value());
    IndexRecords(file, index, RecordIndex::kLandmarkSpacing, std::stop_source().get_token(), {});
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kPictureRows = 20;

double Median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: table_bench FILE FIELD\n");
        return 2;
    }
    const std::string path = argv[1];
    const QString field = QString::fromLocal8Bit(argv[2]);

    TForm1 form;
    form.show();
    form.OpenByName(QString::fromLocal8Bit(argv[1]));
    // The user picks View > Table once the file is open and its records counted.
    auto* status = form.findChild<QLabel*>(QStringLiteral("StatusText"));
    WaitFor([&] { return status->text().contains(QStringLiteral(" of ")); });
    auto* table = form.findChild<TableWindow*>(QStringLiteral("Table"));
    auto* item = form.findChild<QAction*>(QStringLiteral("Table1"));
    QTableView& view = table->View();
    RecordTableModel& model = table->Model();
    model.Pictures().SetHelperProgram(QStringLiteral(SDVIEW_DEPICT_PROGRAM));
    const double before = CurrentMiB();

    Clock::time_point start = Clock::now();
    item->trigger();
    WaitFor([&] { return view.isVisible() && model.rowCount() > 0; });
    const double firstScreen = PaintedAfter(start, view);
    WaitFor([&] { return !model.Growing(); });

    QScrollBar& bar = *view.verticalScrollBar();
    start = Clock::now();
    bar.setValue(bar.maximum() / 2);
    const double middle = PaintedAfter(start, view);
    start = Clock::now();
    bar.setValue(bar.maximum());
    const double end = PaintedAfter(start, view);

    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c) {
        if (model.headerData(c, Qt::Horizontal).toString() == field) {
            column = c;
        }
    }
    if (column < 0) {
        std::fprintf(stderr, "table_bench: no field %s\n", argv[2]);
        return 1;
    }
    // The pictures of the screens above are drawn first: the sort is timed alone.
    WaitFor([&] { return !model.Pictures().Busy(); });
    // The sort and the index's pass in turn, medians of three each, as the machine's load varies.
    std::vector<double> sorts;
    std::vector<double> passes;
    double peak = 0;
    for (int run = 0; run < 3; ++run) {
        passes.push_back(IndexPassSeconds(path) * 1000);
        start = Clock::now();
        table->SortBy(column);
        WaitFor([&] { return !table->Sorting(); });
        sorts.push_back(PaintedAfter(start, view));
        peak = std::max(peak, PeakMiB() - before);
        // Back to the file order, so that the next click sorts ascending again.
        table->SortBy(RecordTableModel::kNumberColumn);
    }
    // A screen of about 20 rows at a place not drawn before: the helpers are warm, as they are
    // while the user scrolls.
    StructureCells& pictures = model.Pictures();
    const int rowHeight = view.verticalHeader()->defaultSectionSize();
    table->resize(table->width(), kPictureRows * rowHeight + view.horizontalHeader()->height() +
                                      2 * view.frameWidth());
    view.viewport()->repaint();
    WaitFor([&] { return !pictures.Busy(); });
    const int sentBefore = pictures.Sent();
    start = Clock::now();
    bar.setValue(bar.maximum() / 4);
    WaitFor([&] { return ScreenArrived(view); });
    view.viewport()->repaint();
    WaitFor([&] { return !pictures.Busy(); });
    const double picturesMs = PaintedAfter(start, view);
    const int pictureRows = view.rowAt(view.viewport()->height() - 1) - view.rowAt(0) + 1;
    peak = std::max(peak, PeakMiB() - before);

    const double sort = Median(sorts);
    const double index = Median(passes);
    std::printf("records %d, columns %d\n", model.rowCount(), model.columnCount());
    std::printf("index pass %.0f ms; sort / index pass %.2f (bound 3)\n", index, sort / index);
    std::printf("process peak %.0f MiB, before View > Table %.0f MiB\n", PeakMiB(), before);
    std::printf("pictures: %d rows on screen, %d drawn for them, %d helper starts in all\n",
                pictureRows, pictures.Sent() - sentBefore, pictures.Started());
    std::printf("first-screen ms %.1f middle ms %.1f end ms %.1f sort ms %.0f pictures ms %.0f "
                "peak MiB %.0f\n",
                firstScreen, middle, end, sort, picturesMs, peak);
    return 0;
}
