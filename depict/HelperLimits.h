// The limits a structure helper runs under, set in the child between fork and exec by whoever
// starts one: the window's helper owner and the query's helper runner. Plain POSIX.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "HelperProtocol.h"

// The helper's address space; a molfile that needs more fails instead of swapping.
inline constexpr long long kHelperMemoryLimitBytes = 1LL << 30;

// A one-shot helper answers once and ends; a long-lived one answers request after request.
enum class HelperLife { OneShot, LongLived };

namespace helper_limits_detail {

// The sanitizer reserves terabytes of address space up front; an address-space limit would stop
// every sanitized helper at its start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLimitAddressSpace = false;
#else
inline constexpr bool kLimitAddressSpace = true;
#endif

// Outlives a viewer that dies while a one-shot helper draws.
inline constexpr rlim_t kCpuSeconds = 10;

inline void WriteError(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// The limit that failed, as the helper's one message, and an end before the helper runs
// unlimited. The system's description of the error is a static string, safe to use here.
[[noreturn]] inline void NotLimited(const char* clause) {
    const char* reason = strerrordesc_np(errno);
    WriteError(clause);
    WriteError(" (");
    WriteError(reason != nullptr ? reason : "unknown error");
    WriteError(")\n");
    ::_exit(kHelperNotLimited);
}

inline bool SetLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

} // namespace helper_limits_detail

// Runs in the child between fork and exec: only calls that are safe there. A long-lived helper
// ends with its starter rather than by a processor time limit, which its many molecules add up
// to. Ends the child with kHelperNotLimited where a limit cannot be set.
inline void LimitHelperChild(HelperLife life) {
    using namespace helper_limits_detail;
    if (kLimitAddressSpace && !SetLimit(RLIMIT_AS, rlim_t(kHelperMemoryLimitBytes))) {
        NotLimited("its memory limit cannot be set");
    }
    if (life == HelperLife::LongLived) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            NotLimited("it cannot be made to end with the viewer");
        }
    } else if (!SetLimit(RLIMIT_CPU, kCpuSeconds)) {
        NotLimited("its processor time limit cannot be set");
    }
    if (!SetLimit(RLIMIT_CORE, 0)) {
        NotLimited("its core dumps cannot be turned off");
    }
}

// The pipe ends both starters keep: closed once, read and written without waiting.
inline void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

inline bool MakeNonBlocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}
