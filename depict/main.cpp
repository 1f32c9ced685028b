// sdview-depict: reads a molfile on standard input and writes its structure drawing as SVG; with
// --batch, molfile after molfile in the batch framing; with --hydrogens, every hydrogen drawn;
// with --highlight, the matches of a SMARTS pattern highlighted; with --query, a question asked
// of molfile after molfile.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Depict.h"
#include "Helper.h"
#include "HelperProtocol.h"
#include "sd/Molfile.h"

namespace {

int Usage() {
    std::fputs("usage: sdview-depict [--hydrogens] [--highlight SMARTS] [WIDTH HEIGHT] < molfile > "
               "drawing.svg\n"
               "       sdview-depict [--hydrogens] --batch WIDTH HEIGHT < requests > answers\n"
               "       sdview-depict --query < question and molfiles > answers\n",
               stderr);
    return kHelperUsage;
}

bool ParseSide(const char* text, int& side) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < kMinPictureSide || value > kMaxPictureSide) {
        return false;
    }
    side = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--query") {
        return AnswerQueriesInSandbox();
    }
    char** arguments = argv + 1;
    int count = argc - 1;
    Hydrogens hydrogens = Hydrogens::Needed;
    if (count > 0 && std::string_view(arguments[0]) == "--hydrogens") {
        hydrogens = Hydrogens::All;
        ++arguments;
        --count;
    }
    std::string_view highlight;
    if (count > 1 && std::string_view(arguments[0]) == "--highlight") {
        highlight = arguments[1];
        arguments += 2;
        count -= 2;
    }
    DrawSize size;
    if (count == 3 && std::string_view(arguments[0]) == "--batch" && highlight.empty()) {
        if (!ParseSide(arguments[1], size.width) || !ParseSide(arguments[2], size.height)) {
            return Usage();
        }
        return DrawBatchInSandbox(size, hydrogens);
    }
    if (count == 2) {
        if (!ParseSide(arguments[0], size.width) || !ParseSide(arguments[1], size.height)) {
            return Usage();
        }
    } else if (count != 0) {
        return Usage();
    }
    return DrawInSandbox(size, hydrogens, highlight);
}
