// The data field names of a file, in the order they are first met, by a pass over all its records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sd/RecordPass.h"

// Names in the order they are first met, each once, within bounds whatever the file.
class FieldNames {
public:
    static constexpr std::size_t kMaxNames = 1024;
    static constexpr std::size_t kMaxNameBytes = 256;

    // False when the name was known or no more are kept.
    bool Add(std::string_view name);
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> seen_;
};

class FieldNamePass final : public RecordPass {
public:
    explicit FieldNamePass(const std::string& path, Notices notices = {});
    // The names found so far, from the from-th on; safe while the pass runs.
    std::vector<std::string> NamesFrom(std::size_t from) const;

private:
    class Finder;
};
