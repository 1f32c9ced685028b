// What the fault tests of the core and of the window share: huge files, memory limits, children
// to run under them, and whether AddressSanitizer is watching.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fault {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr const char* kNoAddressSpaceLimit =
    "AddressSanitizer reserves its shadow memory up front, so an address-space limit cannot be "
    "applied";

// Writes size bytes without any line end, 'a' to 'z' over and over, in a few large writes of
// whole alphabets.
inline void WriteLongLine(std::ofstream& out, std::size_t size) {
    std::string chunk(std::size_t{26} << 18, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>('a' + i % 26);
    }
    for (std::size_t written = 0; written < size;) {
        const std::size_t part = std::min(chunk.size(), size - written);
        out.write(chunk.data(), static_cast<std::streamsize>(part));
        written += part;
    }
}

inline bool IsLongLine(std::string_view line, std::size_t size) {
    if (line.size() != size) {
        return false;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != static_cast<char>('a' + i % 26)) {
            return false;
        }
    }
    return true;
}

// Short lines, each pair a field header and its value: as record-buffer nodes they cost many
// times their bytes in the file.
inline void WriteManyShortLines(std::ofstream& out, std::size_t size) {
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) {
        block += "<field>\r\nvalue\r\n";
    }
    for (std::size_t written = 0; written < size; written += block.size()) {
        out << block;
    }
}

// Lets the process take at most headroom bytes of address space beyond what it holds now;
// false when that cannot be arranged.
inline bool LimitAddressSpace(std::size_t headroom) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages)) {
        return false;
    }
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit value{limit, limit};
    return ::setrlimit(RLIMIT_AS, &value) == 0;
}

// The child could not arrange what the test needs; the test is skipped with this reason.
struct CannotArrange {
    std::string reason;
};

struct ChildReport {
    bool skipped = false;
    std::string text;
};

// In a child of RunInChild: LimitAddressSpace, or the test is skipped.
inline void LimitChildAddressSpace(std::size_t headroom) {
    if (!LimitAddressSpace(headroom)) {
        throw CannotArrange{"cannot lower the address-space limit"};
    }
}

// Runs body in a child process, whose limits and identity the test may change freely, and
// returns the text it reported. A crash or an escaped exception in the child is a failed report.
inline ChildReport RunInChild(const std::function<std::string()>& body) {
    constexpr int kSkippedStatus = 77;
    int fds[2];
    if (::pipe(fds) != 0) {
        return {false, "pipe failed"};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        int status = 0;
        try {
            text = body();
        } catch (const CannotArrange& cannot) {
            text = cannot.reason;
            status = kSkippedStatus;
        } catch (const std::exception& escaped) {
            text = std::string("escaped: ") + escaped.what();
        }
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t got = ::write(fds[1], text.data() + sent, text.size() - sent);
            if (got <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(got);
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    std::string text;
    char block[4096];
    for (ssize_t got; (got = ::read(fds[0], block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) {
        return {false, "child ended by signal " + std::to_string(WTERMSIG(status))};
    }
    return {WEXITSTATUS(status) == kSkippedStatus, text};
}

} // namespace fault
