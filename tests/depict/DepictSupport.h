// What the helper's tests share: running a program as the window runs the helper, the SD sample's
// molfiles, and reading the drawing's classes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../core/TempDir.h"

extern char** environ;

struct ProgramRun {
    int exitCode = -1; // -1 where a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes on standard input; the output, message and end (exit status or the signal that ended it)
// collected. arguments[0] is looked up on PATH where it has no slash.
inline ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input) {
    const TempDir folder;
    std::ofstream(folder.Path("in"), std::ios::binary) << input;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, folder.Path("in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, folder.Path("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, folder.Path("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    if (::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << arguments[0] << " does not start";
    } else {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&files);
    run.out = ReadFile(folder.Path("out"));
    run.err = ReadFile(folder.Path("err"));
    return run;
}

// Every molfile of the SD sample, up to and with its M  END line; the first has 30 atoms
// (10 carbons) and 31 bonds, in 3D with its hydrogens listed.
inline std::vector<std::string> SampleMolfiles() {
    const std::string sample = ReadFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    std::vector<std::string> molfiles;
    for (std::size_t start = 0; start < sample.size();) {
        const std::size_t end = sample.find("M  END\n", start);
        if (end == std::string::npos) {
            break;
        }
        molfiles.push_back(sample.substr(start, end + 7 - start));
        start = sample.find("$$$$\n", end) + 5;
    }
    return molfiles;
}

// The class attribute values of the drawing's elements, in order.
inline std::vector<std::string> ClassValues(const std::string& svg) {
    std::vector<std::string> values;
    const std::string key = "class='";
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at)) {
        at += key.size();
        values.push_back(svg.substr(at, svg.find('\'', at) - at));
    }
    return values;
}

// Distinct numbers N over the classes "prefix-N" that an element's class value starts with; with
// requireAlone, only where that class stands alone (an atom label, not a bond's end).
inline std::set<int> Classes(const std::string& svg, const std::string& prefix, bool requireAlone) {
    std::set<int> numbers;
    for (const std::string& value : ClassValues(svg)) {
        const std::string first = value.substr(0, value.find(' '));
        const bool alone = first.size() == value.size();
        if (first.rfind(prefix + "-", 0) == 0 && (alone || !requireAlone)) {
            numbers.insert(std::stoi(first.substr(prefix.size() + 1)));
        }
    }
    return numbers;
}
