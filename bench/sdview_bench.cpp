// Developer tool: runs the core's Go!, Find! and Display Text on a file and prints what they
// showed, or builds its record index and goes through it, so that their time can be set against
// grep, wc and the scan on the same file; or runs queries' passes over every record, asking the
// structure helpers beside it where a query asks of the molecules, or saves a query's matches;
// or follows a file that grows while open.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Errors.h"
#include "HelperRunner.h"
#include "io/FileChange.h"
#include "sd/Query.h"
#include "sd/QueryPass.h"
#include "sd/RecordIndex.h"
#include "sd/SaveRecords.h"
#include "sd/SortPass.h"
#include "text/LineView.h"
#include "view/Viewer.h"

namespace {

// Keeps only counts and the first and last line: shows are checked, not stored.
class CountingLineView : public LineView {
public:
    void Clear() override {
        count_ = 0;
        bytes_ = 0;
        first_.clear();
        last_.clear();
    }
    void Append(std::string_view line) override {
        if (count_ == 0) {
            first_ = line;
        }
        last_ = line;
        ++count_;
        bytes_ += line.size();
    }
    std::size_t Count() const override { return count_; }
    // The bench searches from the file's start only, so no line is ever read back.
    std::string_view Get(std::size_t i) const override { return i == 0 ? first_ : last_; }

    std::uint64_t Bytes() const { return bytes_; }
    const std::string& First() const { return first_; }
    const std::string& Last() const { return last_; }

private:
    std::size_t count_ = 0;
    std::uint64_t bytes_ = 0;
    std::string first_;
    std::string last_;
};

std::string Shortened(const std::string& line) {
    constexpr std::size_t kShown = 60;
    return line.size() <= kShown ? line : line.substr(0, kShown) + "...";
}

void PrintShown(const CountingLineView& view, Viewer& viewer) {
    std::cout << "lines " << view.Count() << " bytes " << view.Bytes() << " first ["
              << Shortened(view.First()) << "] last [" << Shortened(view.Last()) << "]";
    // The line that follows shows where the operation left the file.
    InputFile& file = viewer.File();
    if (file.AtEnd()) {
        std::cout << " then end of file\n";
    } else {
        std::cout << " then [" << Shortened(std::string(file.ReadLine())) << "]\n";
    }
}

// The window's own view with its default capacity, filled and searched as "Display Text" of
// every line and then "Find!" from the current position would; each step prints what it showed
// and its time.
void DisplayThenFind(Viewer& viewer, const std::string& field, const std::string& content) {
    MemoryLineView view;
    const auto step = [&](const char* name, const std::function<void()>& command) {
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        try {
            command();
        } catch (const Exception& e) {
            failure = e.Message();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << name << ": lines " << view.Count() << " bytes "
                  << view.TextUsed() - 2 * view.Count();
        if (view.Count() > 0) {
            std::cout << " first [" << Shortened(std::string(view.Get(0))) << "] last ["
                      << Shortened(std::string(view.Get(view.Count() - 1))) << "]";
        }
        std::cout << (failure.empty() ? "" : " failed: " + failure) << "\n";
        std::cout << name << " seconds " << took.count() << "\n";
    };
    std::string skip = "0";
    std::string display = "2147483647";
    step("display", [&] { viewer.ReadNextText(view, skip, display); });
    step("find", [&] { viewer.FindEntry(view, field, content, false); });
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The pass the window starts for an SD file, on its own thread; returns its seconds.
double BuildIndex(Viewer& viewer, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    viewer.Open(path);
    viewer.StartIndexing();
    if (const std::shared_ptr<const RecordIndex> index = viewer.Index()) {
        index->WaitForEnd({});
    }
    return SecondsSince(start);
}

void Index(Viewer& viewer, const std::string& path) {
    const double seconds = BuildIndex(viewer, path);
    const std::shared_ptr<const RecordIndex> index = viewer.Index();
    const std::uint64_t size = viewer.File().Size();
    const std::size_t memory = index ? index->MemoryUsed() : 0;
    std::cout << "records " << viewer.RecordTotal().value_or(-1) << " index bytes " << memory
              << " ("
              << (size > 0 ? 100.0 * static_cast<double>(memory) / static_cast<double>(size) : 0.0)
              << " % of the file)\n";
    std::cout << "index seconds " << seconds << "\n";
}

// Go! to each number through the index, printing what each showed; then the median of the Go!
// times, and of "Previous Record" from each record shown.
void GotoIndexed(Viewer& viewer, const std::string& path, const std::vector<std::string>& numbers) {
    const double indexSeconds = BuildIndex(viewer, path);
    std::vector<double> gotoSeconds;
    std::vector<double> previousSeconds;
    for (const std::string& number : numbers) {
        CountingLineView view;
        auto start = std::chrono::steady_clock::now();
        viewer.GotoRecord(view, number);
        gotoSeconds.push_back(SecondsSince(start));
        PrintShown(view, viewer);
        CountingLineView previous;
        start = std::chrono::steady_clock::now();
        viewer.PreviousRecord(previous);
        previousSeconds.push_back(SecondsSince(start));
    }
    std::cout << "previous seconds " << Median(previousSeconds) << "\n";
    std::cout << "index seconds " << indexSeconds << " goto seconds " << Median(gotoSeconds)
              << "\n";
}

// Go! to each number through the index, each timed on its own, then "Previous Record" count
// times from the last record shown, timed together.
void StepsIndexed(Viewer& viewer, const std::string& path, int count,
                  const std::vector<std::string>& numbers) {
    const double indexSeconds = BuildIndex(viewer, path);
    std::cout << "index seconds " << indexSeconds << "\n";
    CountingLineView view;
    for (const std::string& number : numbers) {
        const auto start = std::chrono::steady_clock::now();
        viewer.GotoRecord(view, number);
        std::cout << "goto " << number << " seconds " << SecondsSince(start) << "\n";
    }
    PrintShown(view, viewer);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        viewer.PreviousRecord(view);
    }
    std::cout << "previous x" << count << " seconds " << SecondsSince(start) << "\n";
    PrintShown(view, viewer);
}

double PassSeconds(const QueryPass& pass) {
    const auto start = std::chrono::steady_clock::now();
    while (!pass.WaitFor(std::chrono::seconds(1))) {
    }
    if (const std::exception_ptr failure = pass.Failure()) {
        throw Exception(MessageOf(failure));
    }
    return SecondsSince(start);
}

// The structure helper where the window finds it: by the same path from the program's folder,
// which the bench shares with the window in the build folder.
std::string HelperProgram() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / SDVIEW_HELPER_FROM_PROGRAM / "sdview-depict").string();
}

// What the queries of one run share, as the Table window holds it for its file.
struct QueryLearnt {
    std::shared_ptr<const RecordIndex> index;
    std::shared_ptr<FingerprintStore> fingerprints;
    std::shared_ptr<ScreenStore> kept = std::make_shared<ScreenStore>();
};

// The query's pass over the file, as the Table window starts it; with list, every matching
// record's number, one a line, after the time was taken.
void Query(const std::string& path, const std::string& query, bool list, std::size_t blockSize,
           const std::shared_ptr<StructureOracle>& helpers, const QueryLearnt& learnt) {
    const auto start = std::chrono::steady_clock::now();
    const QueryPass pass(path, RecordQuery(query), learnt.index, blockSize, helpers, {},
                         learnt.fingerprints, learnt.kept);
    PassSeconds(pass);
    const double seconds = SecondsSince(start);
    const MatchSet& matches = pass.Matches();
    const QueryPass::StructureCounts& unanswered = pass.Structures();
    if (!RecordQuery(query).Question().Empty()) {
        std::cout << "unreadable " << unanswered.unreadable << " timed out " << unanswered.timedOut
                  << " failed " << unanswered.failed << "\n";
        if (learnt.fingerprints) {
            std::cout << "fingerprints kept " << learnt.fingerprints->Count() << " bytes "
                      << learnt.fingerprints->MemoryUsed() << "\n";
        }
        std::cout << "summaries kept " << learnt.kept->Count() << " bytes "
                  << learnt.kept->MemoryUsed() << "\n";
    }
    constexpr std::size_t kBatch = 1 << 16;
    for (std::size_t from = 0; list && from < matches.Count(); from += kBatch) {
        for (const std::uint32_t record : matches.Numbers(from, kBatch)) {
            std::cout << record << "\n";
        }
    }
    std::cout << "matches " << matches.Count() << " query seconds " << seconds << "\n";
}

// Refines the matches of earlier by query through the file's index, against a whole pass of
// both queries joined by "and", in the same run.
void Refine(const std::string& path, const std::string& earlier, const std::string& query,
            std::size_t blockSize) {
    RecordIndexer indexer;
    indexer.Start(path, blockSize);
    indexer.Index()->WaitForEnd({});
    QueryPass first(path, RecordQuery(earlier), indexer.Index(), blockSize);
    PassSeconds(first);
    InputFile file(blockSize);
    file.Assign(path);
    file.Reset();
    file.ReadMore();
    const bool quicker = QueryPass::RefineIsQuicker(first.Matches(), *indexer.Index(),
                                                    file.Compressed() != Compression::None);
    QueryPass refined(path, RecordQuery(query), indexer.Index(), first.Matches(), blockSize);
    const double refineSeconds = PassSeconds(refined);
    QueryPass whole(path, RecordQuery("(" + earlier + ") and (" + query + ")"), indexer.Index(),
                    blockSize);
    const double wholeSeconds = PassSeconds(whole);
    std::cout << "earlier matches " << first.Matches().Count() << " refined matches "
              << refined.Matches().Count() << " whole matches " << whole.Matches().Count()
              << " refine quicker by the rule " << (quicker ? "yes" : "no") << "\n";
    std::cout << "refine seconds " << refineSeconds << " whole seconds " << wholeSeconds << "\n";
}

// Saves the records the query matches to target, after the query's pass; the seconds are the
// save's alone.
void Save(const std::string& path, const std::string& query, const std::string& target,
          std::size_t blockSize) {
    const QueryPass pass(path, RecordQuery(query), nullptr, blockSize);
    const double querySeconds = PassSeconds(pass);
    const std::vector<std::uint32_t> numbers = pass.Matches().Numbers(0, pass.Matches().Count());
    const std::vector<std::int64_t> records(numbers.begin(), numbers.end());
    const auto start = std::chrono::steady_clock::now();
    const SavedRecords saved = SaveSdRecords(
        path, nullptr, records, target, [](std::int64_t) {}, blockSize);
    const double seconds = SecondsSince(start);
    std::cout << "query seconds " << querySeconds << "\n";
    std::cout << "saved " << saved.records << " bytes " << saved.bytes << " seconds " << seconds
              << "\n";
}

// The wall clock's seconds, to set against a writer's own.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Watches path for seconds as the window does, with a short poll for the system's notices: each
// check that finds the file grown, and each pass's end, lets the index go on. Prints the total
// each time it changes, and the first change otherwise.
void FollowFile(Viewer& viewer, const std::string& path, double seconds) {
    constexpr std::chrono::milliseconds kPoll{10};
    std::atomic<bool> progressed = false;
    viewer.SetIndexProgress([&] { progressed = true; });
    std::optional<FileVersion> seen = VersionAt(path);
    viewer.Open(path);
    viewer.StartIndexing();
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::int64_t> told;
    bool changed = !seen;
    std::cout << std::fixed;
    while (SecondsSince(start) < seconds) {
        const FileChange change = changed ? FileChange::Unchanged : CheckFile(path, *seen);
        if (change == FileChange::Changed) {
            changed = true;
            std::cout << "changed time " << Now() << std::endl;
        }
        if (!changed && change == FileChange::Grown) {
            viewer.IndexGrownFile(seen->identity);
        }
        if (!changed && progressed.exchange(false)) {
            viewer.IndexGrownMeanwhile();
        }
        if (const std::optional<std::int64_t> total = viewer.RecordTotal();
            total && total != told) {
            told = total;
            std::cout << "records " << *total << " time " << Now() << std::endl;
        }
        std::this_thread::sleep_for(kPoll);
    }
    std::cout << "records " << told.value_or(-1) << " passes " << viewer.IndexPassesFromStart()
              << "\n";
}

// The order by a data field, or by a computed property through the helpers, as a header click
// in the table sorts.
void Sort(const std::string& path, const std::string& column, std::size_t blockSize) {
    const bool property = std::ranges::find(PropertyNames(), column) != PropertyNames().end();
    const auto start = std::chrono::steady_clock::now();
    SortPass pass(path, nullptr,
                  {false, property ? std::string() : column, property ? column : std::string()},
                  false, blockSize, {},
                  property ? std::make_shared<HelperRunner>(HelperProgram()) : nullptr);
    while (!pass.WaitFor(std::chrono::seconds(60))) {
    }
    if (const std::exception_ptr failure = pass.Failure()) {
        std::rethrow_exception(failure);
    }
    std::cout << "sorted " << pass.Order().size() << " numeric " << pass.Numeric() << " seconds "
              << SecondsSince(start) << "\n";
}

int Usage() {
    std::cerr << "usage: sdview_bench [--block-size BYTES] goto FILE N\n"
                 "       sdview_bench [--block-size BYTES] find FILE FIELD CONTENT\n"
                 "       sdview_bench [--block-size BYTES] display FILE SKIP COUNT\n"
                 "       sdview_bench [--block-size BYTES] display-find FILE FIELD CONTENT\n"
                 "       sdview_bench [--block-size BYTES] index FILE\n"
                 "       sdview_bench [--block-size BYTES] goto-indexed FILE N...\n"
                 "       sdview_bench [--block-size BYTES] steps-indexed FILE COUNT N...\n"
                 "       sdview_bench [--block-size BYTES] query FILE QUERY... [--list] "
                 "[--fingerprints]\n"
                 "       sdview_bench [--block-size BYTES] refine FILE EARLIER QUERY\n"
                 "       sdview_bench [--block-size BYTES] save FILE QUERY OUT\n"
                 "       sdview_bench [--block-size BYTES] follow FILE SECONDS\n"
                 "       sdview_bench [--block-size BYTES] sort FILE FIELD_OR_PROPERTY\n";
    return 2;
}

int Run(std::vector<std::string> args) {
    std::size_t blockSize = InputFile::kDefaultBlockSize;
    if (args.size() >= 2 && args[0] == "--block-size") {
        blockSize = std::strtoull(args[1].c_str(), nullptr, 10);
        args.erase(args.begin(), args.begin() + 2);
    }
    Viewer viewer(blockSize);
    if (args.size() == 2 && args[0] == "index") {
        Index(viewer, args[1]);
        return 0;
    }
    if (args.size() >= 3 && args[0] == "goto-indexed") {
        GotoIndexed(viewer, args[1], {args.begin() + 2, args.end()});
        return 0;
    }
    if (args.size() >= 4 && args[0] == "steps-indexed") {
        StepsIndexed(viewer, args[1], std::atoi(args[2].c_str()), {args.begin() + 3, args.end()});
        return 0;
    }
    if (args.size() >= 3 && args[0] == "query") {
        // Keeping the molecules' fingerprints for the queries after the first, to time what it
        // costs and spares.
        const bool keep = std::erase(args, "--fingerprints") > 0;
        const bool list = args.back() == "--list";
        const auto helpers = std::make_shared<HelperRunner>(HelperProgram());
        QueryLearnt learnt;
        learnt.fingerprints = keep ? std::make_shared<FingerprintStore>() : nullptr;
        // The window has the file's index before a query; it is timed apart here.
        RecordIndexer indexer;
        const auto start = std::chrono::steady_clock::now();
        indexer.Start(args[1], blockSize);
        indexer.Index()->WaitForEnd({});
        std::cout << "index seconds " << SecondsSince(start) << "\n";
        learnt.index = indexer.Index();
        for (std::size_t query = 2; query < args.size() - (list ? 1 : 0); ++query) {
            Query(args[1], args[query], list, blockSize, helpers, learnt);
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "save") {
        Save(args[1], args[2], args[3], blockSize);
        return 0;
    }
    if (args.size() == 3 && args[0] == "follow") {
        FollowFile(viewer, args[1], std::strtod(args[2].c_str(), nullptr));
        return 0;
    }
    if (args.size() == 3 && args[0] == "sort") {
        Sort(args[1], args[2], blockSize);
        return 0;
    }
    if (args.size() == 4 && args[0] == "refine") {
        Refine(args[1], args[2], args[3], blockSize);
        return 0;
    }
    if (args.size() < 3) {
        return Usage();
    }
    const std::string& operation = args[0];
    viewer.File().Assign(args[1]);
    CountingLineView view;
    if (operation == "goto" && args.size() == 3) {
        viewer.GotoRecord(view, args[2]);
    } else if (operation == "find" && args.size() == 4) {
        viewer.FindEntry(view, args[2], args[3], true);
    } else if (operation == "display" && args.size() == 4) {
        viewer.ReadNextText(view, args[2], args[3]);
    } else if (operation == "display-find" && args.size() == 4) {
        DisplayThenFind(viewer, args[2], args[3]);
        return 0;
    } else {
        return Usage();
    }
    PrintShown(view, viewer);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& failure) {
        std::cerr << "sdview_bench: " << failure.what() << "\n";
        return 1;
    }
}
