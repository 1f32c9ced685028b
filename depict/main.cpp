// sdview-depict: reads a molfile on standard input and writes its structure drawing as SVG; with
// --batch, molfile after molfile in the batch framing.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Depict.h"
#include "Helper.h"
#include "HelperProtocol.h"
#include "Molfile.h"

namespace {

int Usage() {
    std::fputs("usage: sdview-depict [WIDTH HEIGHT] < molfile > drawing.svg\n"
               "       sdview-depict --batch WIDTH HEIGHT < requests > answers\n",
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
    DrawSize size;
    if (argc == 4 && std::string_view(argv[1]) == "--batch") {
        if (!ParseSide(argv[2], size.width) || !ParseSide(argv[3], size.height)) {
            return Usage();
        }
        return DrawBatchInSandbox(size);
    }
    if (argc == 3) {
        if (!ParseSide(argv[1], size.width) || !ParseSide(argv[2], size.height)) {
            return Usage();
        }
    } else if (argc != 1) {
        return Usage();
    }
    return DrawInSandbox(size);
}
