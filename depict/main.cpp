// sdview-depict: reads a molfile on standard input and writes its structure drawing as SVG.
#include "Helper.h"

int main(int argc, char** argv) {
    return RunHelper(argc, argv);
}
