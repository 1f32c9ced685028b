// The Exception family: every failure a command can end with, and its message text.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    // The whole message, also where the text typed by the user holds a NUL byte.
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// A failure of the input file; carries the numeric code the user sees in "I/O error N".
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// A query that does not parse; carries the column, from 1, where reading it stopped.
class EQueryError : public Exception {
public:
    EQueryError(const std::string& sentence, std::size_t column);
    std::size_t Column() const noexcept { return column_; }

private:
    std::size_t column_;
};

// The user stopped a command; it ends where it stood, as a failure there would, without a message
// box.
class ECancelled : public Exception {
public:
    ECancelled();
};

// A new file the user asked for could not be written, or would have replaced the file being read;
// the message names the file and the reason.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// The system's input-file codes as the user knows them, whatever the errno behind them.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;

// The program's own input-file codes.
inline constexpr int kFileNotAssigned = 102;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kFileNotOpenForInput = 104;
// A compressed file whose data breaks its format: a checksum or length that does not match, an end
// inside a member, a corrupt block, bytes after the last member.
inline constexpr int kCompressedFileDamaged = 110;
// A compressed file that is sound but asks for more than the reader grants: a window or dictionary
// beyond the memory limit, an unknown filter.
inline constexpr int kCompressedFileUnsupported = 111;
// A pipe or a device asked to be read again from its start.
inline constexpr int kCannotReadAgain = 112;

std::string InOutErrorMessage(int code);

// A message as the user reads it: a full stop is added when its last byte sorts above ".", so
// "File not found" ends with one and "Cancelled." or "(see above)" keep their own ending.
std::string AsSentence(std::string_view message);

// The message a failure caught elsewhere, on a pass's thread for one, shows: bad_alloc's is
// EOutOfMemory's, any other exception's its text; none is "".
std::string MessageOf(const std::exception_ptr& failure);
