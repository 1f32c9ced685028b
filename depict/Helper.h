// The structure helper program's runs: the warm-up and the sandbox, then one molfile from standard
// input drawn as SVG on standard output or one message on standard error; or, in the batch run,
// molfile after molfile, each answered by a picture or the reason there is none.
#pragma once

#include <functional>
#include <string_view>

#include "Depict.h"

// Returns the exit status where it does not end the process itself. The picture highlights the
// matches of the SMARTS pattern highlight, where it has one. inSandbox, where given, runs once
// the sandbox is up and before the input is read: the tests make it try what a molfile that took
// over the parser would.
int DrawInSandbox(DrawSize size, Hydrogens hydrogens, std::string_view highlight = {},
                  const std::function<void()>& inSandbox = {});

// The query run, in the framing of HelperProtocol.h and QueryProtocol.h: the question, answered
// Answered or refused with the library's reason (the run then ends), then molfile after molfile,
// each answered by what the question asks of it; the molfile limits as in the batch run.
// beforeEach as in the batch run.
int AnswerQueriesInSandbox(const std::function<void(std::string_view molfile)>& beforeEach = {});

// The batch run, in the framing of HelperProtocol.h, each picture highlighting its request's
// pattern. Each molfile keeps to the one-shot run's
// limits; of one larger than kMaxMolfileBytes no more than a byte past the limit is held, and it
// is refused. The run ends at the end of the input, or on a request it cannot read with one
// message on standard error, as a one-shot run fails.
// beforeEach, where given, sees each request's molfile before it is drawn: the tests make the
// helper die on one.
int DrawBatchInSandbox(DrawSize size, Hydrogens hydrogens,
                       const std::function<void(std::string_view molfile)>& beforeEach = {});
