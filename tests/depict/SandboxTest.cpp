// The helper's sandbox: the sample draws inside it with the listed calls only, and what a molfile
// that took over the parser would try next ends the helper by the kernel.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DepictSupport.h"
#include "Sandbox.h"
#include "sd/Molfile.h"

namespace {

// The names of the calls a trace of `strace -f` shows after the filter's load; none where it
// shows no load.
std::set<std::string> CallsInTheSandbox(const std::string& trace) {
    std::vector<std::string> calls;
    bool loaded = false;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find_first_not_of("0123456789 ");
        if (name == std::string::npos || line[name] == '+' || line[name] == '-') {
            continue;
        }
        const std::string call = line.substr(name, line.find('(', name) - name);
        if (call == "seccomp" && line.find("SECCOMP_SET_MODE_FILTER") != std::string::npos &&
            line.size() >= 4 && line.compare(line.size() - 4, 4, " = 0") == 0) {
            loaded = true;
            calls.clear();
        } else {
            calls.push_back(call);
        }
    }
    return loaded ? std::set<std::string>(calls.begin(), calls.end()) : std::set<std::string>{};
}

// The bond count of a V2000 counts line, the fourth line of the molfile.
std::size_t BondCount(const std::string& molfile) {
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) {
        at = molfile.find('\n', at) + 1;
    }
    return std::stoul(molfile.substr(at + 3, 3));
}

} // namespace

TEST(Sandbox, EverySampleRecordDrawsInsideItWithTheListedCallsOnly) {
    const TempDir folder;
    const std::string trace = folder.Path("trace");
    std::set<std::string> seen;
    bool everyRunFiltered = true;
    const auto traced = [&](const std::string& molfile, const char* hydrogens = nullptr) {
        std::vector<std::string> command = {"strace", "-f",  "-qq",
                                            "-o",     trace, SDVIEW_DEPICT_PROGRAM};
        if (hydrogens != nullptr) {
            command.emplace_back(hydrogens);
        }
        const ProgramRun run = RunProgram(command, molfile);
        const std::set<std::string> calls = CallsInTheSandbox(ReadFile(trace));
        everyRunFiltered = everyRunFiltered && !calls.empty();
        seen.insert(calls.begin(), calls.end());
        return run;
    };
    const std::vector<std::string> records = SampleMolfiles();
    // Every bond with every hydrogen; fewer, but some, without the needless ones.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ProgramRun all = traced(records[i], "--hydrogens");
        ASSERT_EQ(all.exitCode, 0) << "record " << i + 1 << ": " << all.err;
        EXPECT_EQ(Classes(all.out, "bond", false).size(), BondCount(records[i]))
            << "record " << i + 1;
        const ProgramRun needed = traced(records[i]);
        ASSERT_EQ(needed.exitCode, 0) << "record " << i + 1 << ": " << needed.err;
        EXPECT_LT(Classes(needed.out, "bond", false).size(), BondCount(records[i]))
            << "record " << i + 1;
        EXPECT_FALSE(Classes(needed.out, "bond", false).empty()) << "record " << i + 1;
    }
    // A large input takes the allocator's mappings; a refusal takes the message.
    EXPECT_EQ(traced(std::string(kMaxMolfileBytes + 1, ' ')).exitCode, 1);
    EXPECT_EQ(traced("x\n\n\nabc\nM  END\n").exitCode, 1);

    EXPECT_TRUE(everyRunFiltered) << "the helper drew without loading its filter";

    std::set<std::string> listed;
    for (const SandboxCall& call : SandboxCalls()) {
        listed.insert(std::string(call.name));
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator takes no heap and gives nothing back.
        EXPECT_TRUE(!call.made || seen.count(std::string(call.name)) == 1)
            << call.name << " is listed as made, but drawing never made it";
#endif
    }
    for (const std::string& call : seen) {
        EXPECT_EQ(listed.count(call), 1u) << call << " was made, but is not listed";
    }
}

TEST(Sandbox, WhatATakenOverHelperTriesNextEndsItByTheKernel) {
    const std::string molfile = SampleMolfiles().front();
    const ProgramRun drawn = RunProgram({SDVIEW_SANDBOX_PROBE, "draw"}, molfile);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("</svg>"), std::string::npos);

    for (const char* action :
         {"open", "exec", "fork", "socket", "read-other", "write-other", "exec-memory"}) {
        const ProgramRun run = RunProgram({SDVIEW_SANDBOX_PROBE, action}, molfile);
        EXPECT_EQ(run.signal, SIGSYS) << action << ": exit " << run.exitCode << ", " << run.err;
        EXPECT_EQ(run.out, "") << action;
    }
}

TEST(Sandbox, WhereTheSystemRefusesItTheHelperDrawsNothingAndSaysSo) {
    const ProgramRun run = RunProgram({SDVIEW_SANDBOX_PROBE, "refused"}, SampleMolfiles().front());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "the system refuses the helper program its sandbox (a seccomp filter), and it "
              "draws nothing without one\n");
}
