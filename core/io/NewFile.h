// A new file the user asked for by name: written beside its target under a name of its own and
// put in the target's place only when complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/FileHandle.h"

class NewFile {
public:
    // Refuses, as EWriteError, a target that is the file being read, reading (by its identity, so
    // a link or another path to it too), and a folder that cannot take a new file.
    NewFile(std::string target, const std::optional<FileIdentity>& reading);
    // A file not committed is removed, and the target stays as it was.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void Write(std::string_view bytes);
    // Makes the bytes durable and puts the file in the target's place.
    void Commit();
    const std::string& Target() const { return target_; }
    // Fails the save with reason, naming the target.
    [[noreturn]] void Fail(std::string_view reason) const;
    std::uint64_t BytesWritten() const { return written_; }

private:
    void Flush();
    void Discard() noexcept;
    [[noreturn]] void FailWith(int error) const;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::string pending_;
    std::uint64_t written_ = 0;
    bool committed_ = false;
};
