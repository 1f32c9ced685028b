// The structure helper's sandbox: once in it, the process can read molfiles on standard input,
// write pictures and messages on standard output and error, use memory and end, and nothing else.
#pragma once

#include <string_view>
#include <vector>

#include "Errors.h"

// The system refuses the sandbox; the message is one clause for the user, without a full stop.
class ESandboxError : public Exception {
public:
    using Exception::Exception;
};

// Forbids every new privilege and loads the filter on every thread: from then on a system call
// outside SandboxCalls, or with arguments they do not allow, ends the process by SIGSYS. Call it
// once every lazy initialisation is done, and before any untrusted byte is read. Throws
// ESandboxError.
void EnterSandbox();

struct SandboxCall {
    std::string_view name; // the kernel's
    // Drawing makes it in the ordinary run of things; the others stand ready for a path of the C
    // library that ordinary molfiles do not take.
    bool made;
};

// The system calls the sandbox lets through, each once; some only with certain arguments.
std::vector<SandboxCall> SandboxCalls();
