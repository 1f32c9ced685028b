// A test program: the structure helper's run with one thing a molfile that took over the parser
// would try, done once the sandbox is up; or the run on a system that refuses sandboxes.
// Usage: sandbox_probe ACTION [WIDTH HEIGHT] < molfile; the drawing keeps its default size.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <seccomp.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Helper.h"

namespace {

// Opened before the sandbox, as a descriptor inherited from the viewer would be.
int inherited = -1;

// Reached only where the sandbox let the action through.
[[noreturn]] void LetThrough(const std::string& action) {
    const std::string line = action + " was let through\n";
    (void)!::write(2, line.data(), line.size());
    std::_Exit(3);
}

// The kernel of a system without seccomp filters, as far as the helper can tell.
void RefuseSandboxes() {
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const scmp_arg_cmp setSeccomp{0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0};
    if (filter == nullptr ||
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) != 0 ||
        seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1, &setSeccomp) !=
            0 ||
        seccomp_load(filter) != 0) {
        LetThrough("no refusing filter: the probe");
    }
    seccomp_release(filter);
}

const std::map<std::string, std::function<void()>>& Actions() {
    static const std::map<std::string, std::function<void()>> actions = {
        {"draw", [] {}},
        {"open", [] { ::open("/etc/passwd", O_RDONLY); }},
        {"exec",
         [] { ::execl("/bin/sh", "sh", "-c", "echo exec was let through >&2; exit 3", nullptr); }},
        {"fork",
         [] {
             if (::fork() == 0) {
                 std::_Exit(0);
             }
         }},
        {"socket", [] { ::socket(AF_INET, SOCK_STREAM, 0); }},
        {"read-other",
         [] {
             char byte = 0;
             (void)!::read(inherited, &byte, 1);
         }},
        {"write-other", [] { (void)!::write(inherited, "x", 1); }},
        {"exec-memory",
         [] { ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
    };
    return actions;
}

} // namespace

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "refused") {
        RefuseSandboxes();
        return DrawInSandbox(DrawSize{}, Hydrogens::Needed);
    }
    const auto found = Actions().find(action);
    if (found == Actions().end()) {
        const std::string usage = "usage: sandbox_probe ACTION [WIDTH HEIGHT] < molfile\n";
        (void)!::write(2, usage.data(), usage.size());
        return 2;
    }
    inherited = ::open("/dev/null", O_RDWR);
    return DrawInSandbox(DrawSize{}, Hydrogens::Needed, {}, [&found] {
        found->second();
        if (found->first != "draw") {
            LetThrough(found->first);
        }
    });
}
