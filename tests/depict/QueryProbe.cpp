// A test program: the structure helper's query run, which ends the process on a molecule titled
// "exit here" and never answers one titled "loop here", as a helper taken over by a molfile or
// caught in a pattern that never ends might.
// Usage: query_probe --query < question and molfiles > answers, as sdview-depict is run.
#include <cstdlib>
#include <string_view>

#include "Helper.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--query") {
        return 2;
    }
    return AnswerQueriesInSandbox([](std::string_view molfile) {
        const std::string_view title = molfile.substr(0, molfile.find('\n'));
        if (title == "exit here") {
            std::_Exit(3);
        }
        // No system call inside, so the sandbox has nothing to refuse; the volatile keeps it.
        volatile int turns = 0;
        while (title == "loop here") {
            turns = turns + 1;
        }
    });
}
