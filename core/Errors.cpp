// Message texts of the Exception family.
#include "Errors.h"

std::string InOutErrorMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : Exception(InOutErrorMessage(code)), code_(code) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

ECancelled::ECancelled() : Exception("Cancelled") {}
