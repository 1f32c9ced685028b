// A SMARTS pattern read as far as its text tells, without the chemistry: its atoms, each pinned
// to one element or not, and its bonds between them.
#pragma once

#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

// Read as the SMARTS grammar goes: branches, ring closures, '.' between parts. The pattern ends
// at a blank, as the library reads it; anything the reader does not know leaves the bonds
// unfollowed. An atom is pinned where its text allows one element only: "#7", "N", "n", "Cl";
// lists, negations, recursion, any-atom and letters that read two ways pin none.
struct SmartsGraph {
    // By atomic number, 0 for an atom not pinned.
    std::vector<int> atoms;
    std::vector<std::pair<std::size_t, std::size_t>> bonds;
    bool followed = true;

    explicit SmartsGraph(std::string_view smarts);

private:
    static constexpr std::size_t kNone = std::size_t(-1);

    // Reads the token at at; returns where the next one starts.
    std::size_t Step(std::string_view smarts, std::size_t at);
    void AddAtom(int element);
    // "%12" or "%(123)".
    std::size_t CloseNumbered(std::string_view smarts, std::size_t at);
    void Close(int ring);

    std::size_t previous_ = kNone;
    std::vector<std::size_t> branches_;
    std::map<int, std::size_t> open_;
};
