// The structure helper program's run: reads a molfile on standard input and writes its structure
// drawing as SVG, inside the sandbox from before the first byte of input on.
#include "Helper.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

#include "Depict.h"
#include "Molfile.h"
#include "Sandbox.h"

namespace {

// Plain descriptor calls rather than stdio: stdio asks the system about a stream on its first
// use, which the sandbox does not allow.
bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR) {
            return false;
        }
        bytes.remove_prefix(written < 0 ? 0 : std::size_t(written));
    }
    return true;
}

// At most one byte past the limit, so that a larger input is told apart without reading it all.
std::string ReadInput() {
    std::string input;
    char block[65536];
    while (input.size() <= kMaxMolfileBytes) {
        const ssize_t got = ::read(0, block, sizeof block);
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            throw EDrawError(std::string("the molfile cannot be read: ") + std::strerror(errno));
        }
        input.append(block, got < 0 ? 0 : std::size_t(got));
    }
    if (input.size() > kMaxMolfileBytes) {
        input.resize(kMaxMolfileBytes + 1);
    }
    return input;
}

// The parser may leave a half-read molecule behind when it gives up; the process ends here, so
// nothing is tidied up on the way out.
[[noreturn]] void Fail(const std::string& message) {
    WriteAll(2, message + "\n");
    std::_Exit(1);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the process's threads by ptrace and reads /proc, which the sandbox
// forbids; the drawing's leaks are checked in-process by its fuzz target instead.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int DrawInSandbox(DrawSize size, const std::function<void()>& inSandbox) {
    try {
        WarmUpDrawing();
        EnterSandbox();
        if (inSandbox) {
            inSandbox();
        }
        const std::string svg = DrawMolfile(ReadInput(), size);
        if (!WriteAll(1, svg)) {
            Fail(std::string("the drawing cannot be written: ") + std::strerror(errno));
        }
        return 0;
    } catch (const std::bad_alloc&) {
        Fail("there is not enough memory to draw the molecule");
    } catch (const Exception& failure) {
        Fail(failure.Message());
    } catch (const std::exception& failure) {
        Fail(std::string("the molecule cannot be drawn: ") + failure.what());
    }
}
