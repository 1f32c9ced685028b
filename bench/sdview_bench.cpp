// Developer tool: runs the core's Go!, Find! and Display Text on a file and prints what they
// showed, or counts its records, so that their time can be set against grep and wc on the same
// file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "LineView.h"
#include "RecordCount.h"
#include "Viewer.h"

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

int Usage() {
    std::cerr << "usage: sdview_bench [--block-size BYTES] goto FILE N\n"
                 "       sdview_bench [--block-size BYTES] find FILE FIELD CONTENT\n"
                 "       sdview_bench [--block-size BYTES] display FILE SKIP COUNT\n"
                 "       sdview_bench [--block-size BYTES] display-find FILE FIELD CONTENT\n"
                 "       sdview_bench count FILE\n";
    return 2;
}

int Run(std::vector<std::string> args) {
    std::size_t blockSize = InputFile::kDefaultBlockSize;
    if (args.size() >= 2 && args[0] == "--block-size") {
        blockSize = std::strtoull(args[1].c_str(), nullptr, 10);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 2 && args[0] == "count") {
        const std::atomic<bool> cancel = false;
        std::cout << "records " << CountRecords(args[1], cancel).value_or(-1) << "\n";
        return 0;
    }
    if (args.size() < 3) {
        return Usage();
    }
    const std::string& operation = args[0];
    Viewer viewer(blockSize);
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
