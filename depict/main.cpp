// sdview-depict: reads a molfile on standard input and writes its structure drawing as SVG; with
// --batch, molfile after molfile in the batch framing; with --hydrogens, every hydrogen drawn;
// with --query, a question asked of molfile after molfile.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Depict.h"
#include "Helper.h"
#include "HelperProtocol.h"
#include "sd/Molfile.h"

namespace {

int Usage() {
    std::fputs("usage: sdview-depict [--hydrogens] [WIDTH HEIGHT] < molfile > drawing.svg\n"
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
    const bool allHydrogens = argc > 1 && std::string_view(argv[1]) == "--hydrogens";
    const Hydrogens hydrogens = allHydrogens ? Hydrogens::All : Hydrogens::Needed;
    char** arguments = argv + (allHydrogens ? 2 : 1);
    const int count = argc - (allHydrogens ? 2 : 1);
    DrawSize size;
    if (count == 3 && std::string_view(arguments[0]) == "--batch") {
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
    return DrawInSandbox(size, hydrogens);
}
