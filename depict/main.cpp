// sdview-depict: reads a molfile on standard input and writes its structure drawing as SVG.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "Depict.h"
#include "Molfile.h"

namespace {

int Usage() {
    std::fputs("usage: sdview-depict [WIDTH HEIGHT] < molfile > drawing.svg\n", stderr);
    return 2;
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

// At most one byte past the limit, so that a larger input is told apart without reading it all.
std::string ReadInput() {
    std::string input;
    char block[65536];
    std::size_t got = 0;
    while (input.size() <= kMaxMolfileBytes &&
           (got = std::fread(block, 1, sizeof block, stdin)) > 0) {
        input.append(block, got);
    }
    if (input.size() > kMaxMolfileBytes) {
        input.resize(kMaxMolfileBytes + 1);
    }
    return input;
}

// The parser may leave a half-read molecule behind when it gives up; the process ends here, so
// nothing is tidied up on the way out.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    DrawSize size;
    if (argc == 3) {
        if (!ParseSide(argv[1], size.width) || !ParseSide(argv[2], size.height)) {
            return Usage();
        }
    } else if (argc != 1) {
        return Usage();
    }
    try {
        const std::string svg = DrawMolfile(ReadInput(), size);
        std::fwrite(svg.data(), 1, svg.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        Fail("there is not enough memory to draw the molecule");
    } catch (const Exception& failure) {
        Fail(failure.Message());
    } catch (const std::exception& failure) {
        Fail(std::string("the molecule cannot be drawn: ") + failure.what());
    }
}
