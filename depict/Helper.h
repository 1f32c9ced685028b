// The structure helper program's run: the warm-up and the sandbox, then a molfile from standard
// input drawn as SVG on standard output, or one message on standard error.
#pragma once

#include <functional>

#include "Depict.h"

// Returns the exit status where it does not end the process itself. inSandbox, where given, runs
// once the sandbox is up and before the input is read: the tests make it try what a molfile that
// took over the parser would.
int DrawInSandbox(DrawSize size, const std::function<void()>& inSandbox = {});
