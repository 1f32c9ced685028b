// What the fault tests of the core and of the window share: huge files, memory limits, and
// whether AddressSanitizer is watching.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/resource.h>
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

} // namespace fault
