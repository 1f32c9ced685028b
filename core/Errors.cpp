// Message texts of the Exception family.
#include "Errors.h"

#include <new>

std::string InOutErrorMessage(int code) {
    switch (code) {
    case kFileNotFound:
        return "File not found";
    case kPathNotFound:
        return "Invalid filename";
    case kTooManyOpenFiles:
        return "Too many open files";
    case kAccessDenied:
        return "File access denied";
    case kCompressedFileDamaged:
        return "The compressed file is damaged";
    case kCompressedFileUnsupported:
        return "The compressed file uses options this viewer does not support";
    case kCannotReadAgain:
        return "The file is a pipe or a device: it cannot be read again from its start";
    // The codes for a file not assigned or not open end here too, so 103 reads "I/O error 103", as
    // do unmapped system errors: errno 5 arrives as 1005.
    default:
        return "I/O error " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : Exception(InOutErrorMessage(code)), code_(code) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

EQueryError::EQueryError(const std::string& sentence, std::size_t column)
    : Exception(sentence + " at column " + std::to_string(column)), column_(column) {}

ECancelled::ECancelled() : Exception("Cancelled") {}

std::string AsSentence(std::string_view message) {
    std::string sentence(message);
    // The cast makes bytes from 0x80 up, as in UTF-8 text, sort above the full stop even where
    // char is signed; an empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        sentence += '.';
    }
    return sentence;
}

std::string MessageOf(const std::exception_ptr& failure) {
    // Rethrowing a null pointer is undefined, so no failure is answered first.
    if (!failure) {
        return {};
    }
    try {
        // Rethrowing recovers the type; the std::exception handler must follow the two classes
        // derived from it.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().Message();
    } catch (const Exception& caught) {
        // Unlike what(), this keeps text after a NUL byte.
        return caught.Message();
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unexpected failure";
    }
}
