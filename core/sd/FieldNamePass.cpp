// The field names pass: every data header of the file, each name kept once.
#include "sd/FieldNamePass.h"

#include <memory>
#include <mutex>

#include "sd/RecordRows.h"

bool FieldNames::Add(std::string_view name) {
    // Tested before seen_ is touched, so neither container grows past kMaxNames.
    if (names_.size() >= kMaxNames) {
        return false;
    }
    // Cut before the lookup, so names that agree in their first kMaxNameBytes bytes count as one.
    name = name.substr(0, kMaxNameBytes);
    if (!seen_.emplace(name).second) {
        return false;
    }
    names_.emplace_back(name);
    return true;
}

// The names as they are found, shared with the window under a lock.
class FieldNamePass::Finder final : public RecordPass::Work {
public:
    void Read(InputFile& file, const std::stop_token& /*stop*/) override {
        // Local to this call, so duplicates are weeded out without the lock, which is taken just
        // to append a new name.
        FieldNames found;
        RecordLines lines;
        while (!file.AtEnd()) {
            // Every line goes through lines, but its field name is asked for only when that line
            // was a header.
            if (lines.Next(NextTableLine(file)) == RecordLines::Kind::Header &&
                found.Add(lines.FieldName())) {
                const std::lock_guard lock(mutex_);
                names_.push_back(found.Names().back());
            }
        }
    }
    void Finish(const std::stop_token& /*stop*/) override {}

    std::vector<std::string> NamesFrom(std::size_t from) const {
        const std::lock_guard lock(mutex_);
        // Keeps begin() + from inside the vector; a caller that already has every name gets an
        // empty list.
        if (from >= names_.size()) {
            return {};
        }
        return {names_.begin() + static_cast<std::ptrdiff_t>(from), names_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

FieldNamePass::FieldNamePass(const std::string& path, Notices notices)
    : RecordPass(path, InputFile::kDefaultBlockSize, std::make_unique<Finder>(),
                 std::move(notices)) {}

std::vector<std::string> FieldNamePass::NamesFrom(std::size_t from) const {
    // The cast rests on the constructor handing RecordPass a Finder as its work.
    return static_cast<const Finder&>(Result()).NamesFrom(from);
}
