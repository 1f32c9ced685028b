// A test program: the structure helper's batch run, which ends the process on a molecule titled
// "exit here", as a helper taken over by a molfile might.
// Usage: batch_probe WIDTH HEIGHT < requests > answers.
#include <cstdlib>
#include <string>
#include <string_view>

#include "Helper.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const DrawSize size{std::atoi(argv[1]), std::atoi(argv[2])};
    return DrawBatchInSandbox(size, [](std::string_view molfile) {
        const std::string_view title = molfile.substr(0, molfile.find('\n'));
        if (title == "exit here") {
            std::_Exit(3);
        }
    });
}
