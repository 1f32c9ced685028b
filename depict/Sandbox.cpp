// The structure helper's sandbox: the one list of system calls it lets through, and its loading.
#include "Sandbox.h"

#include <algorithm>
#include <linux/futex.h>
#include <memory>
#include <seccomp.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>

namespace {

// One system call let through where every comparison holds; a call listed twice passes where
// either entry does. made as in SandboxCall.
struct AllowedCall {
    const char* name;
    bool made;
    std::vector<scmp_arg_cmp> only;
};

scmp_arg_cmp Equal(unsigned argument, scmp_datum_t value) {
    return {argument, SCMP_CMP_EQ, value, 0};
}

scmp_arg_cmp WithBits(unsigned argument, scmp_datum_t mask, scmp_datum_t bits) {
    return {argument, SCMP_CMP_MASKED_EQ, mask, bits};
}

// What drawing molfiles needs once the library is warm, and no more: no file is opened, no
// process started, no socket made, no memory made executable.
const std::vector<AllowedCall>& Allowed() {
    // The futex operation less its private and clock flags.
    constexpr scmp_datum_t kFutexOperation =
        ~scmp_datum_t(FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME);
    static const std::vector<AllowedCall> allowed = {
        // The molfiles come in on standard input; the pictures go out on standard output and the
        // one message line on standard error. Any other descriptor, inherited or not, stays shut.
        {"read", true, {Equal(0, 0)}},
        {"write", true, {Equal(0, 1)}},
        {"write", true, {Equal(0, 2)}},
        // The allocator: the heap, anonymous mappings for large blocks, and giving memory back.
        {"brk", true, {}},
        {"mmap", true, {WithBits(2, PROT_EXEC, 0), WithBits(3, MAP_ANONYMOUS, MAP_ANONYMOUS)}},
        {"munmap", true, {}},
        // Growing a large block in place, and the heaps of threads the library might start.
        {"mremap", false, {}},
        {"mprotect", false, {WithBits(2, PROT_EXEC, 0)}},
        {"madvise", false, {Equal(2, MADV_DONTNEED)}},
        // Locks and one-time initialisation under contention: waiting and waking only.
        {"futex", false, {WithBits(1, kFutexOperation, FUTEX_WAIT)}},
        {"futex", false, {WithBits(1, kFutexOperation, FUTEX_WAKE)}},
        {"futex", false, {WithBits(1, kFutexOperation, FUTEX_WAIT_BITSET)}},
        {"futex", false, {WithBits(1, kFutexOperation, FUTEX_WAKE_BITSET)}},
        // Clocks, where the kernel's fast page does not answer them.
        {"clock_gettime", false, {}},
        {"gettimeofday", false, {}},
        {"time", false, {}},
        {"exit_group", true, {}},
        {"exit", false, {}},
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator keeps its shadow memory out of huge pages and core dumps.
        {"madvise", true, {Equal(2, MADV_NOHUGEPAGE)}},
        {"madvise", true, {Equal(2, MADV_DONTDUMP)}},
        // Before a throw or an exit it asks which stack the thread runs on, changing nothing.
        {"sigaltstack", true, {Equal(0, 0)}},
#endif
    };
    return allowed;
}

// The library's error codes do not tell a kernel without seccomp from other refusals reliably.
constexpr const char* kRefused =
    "the system refuses the helper program its sandbox (a seccomp filter), and it draws nothing "
    "without one";

struct FilterRelease {
    void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};

// The filter's attributes and rules; false where the library refuses one.
bool BuildFilter(scmp_filter_ctx filter) {
    // Calls through another architecture's table would pass by the list; a thread the library
    // started gets the filter too.
    if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0 ||
        seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) != 0) {
        return false;
    }
    for (const AllowedCall& call : Allowed()) {
        const int number = seccomp_syscall_resolve_name(call.name);
        if (number == __NR_SCMP_ERROR ||
            seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, number, unsigned(call.only.size()),
                                   call.only.data()) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void EnterSandbox() {
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !filter || !BuildFilter(filter.get()) ||
        seccomp_load(filter.get()) != 0) {
        throw ESandboxError(kRefused);
    }
}

std::vector<SandboxCall> SandboxCalls() {
    std::vector<SandboxCall> calls;
    for (const AllowedCall& call : Allowed()) {
        const auto same = std::find_if(calls.begin(), calls.end(),
                                       [&](const SandboxCall& c) { return c.name == call.name; });
        if (same == calls.end()) {
            calls.push_back({call.name, call.made});
        } else {
            same->made = same->made || call.made;
        }
    }
    return calls;
}
