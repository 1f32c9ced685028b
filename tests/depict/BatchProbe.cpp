// A test program: the structure helper's batch run, which ends the process on a molecule titled
// "exit here", as a helper taken over by a molfile might.
// Usage: batch_probe --batch WIDTH HEIGHT < requests > answers, as sdview-depict is run.
#include <cstdlib>
#include <string>
#include <string_view>

#include "Helper.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != "--batch") {
        return 2;
    }
    const DrawSize size{std::atoi(argv[2]), std::atoi(argv[3])};
    return DrawBatchInSandbox(size, Hydrogens::Needed, [](std::string_view molfile) {
        const std::string_view title = molfile.substr(0, molfile.find('\n'));
        if (title == "exit here") {
            std::_Exit(3);
        }
    });
}
