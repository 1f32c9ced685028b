// One run's state (the input file and the record buffer) and the viewing operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "InputFile.h"
#include "LineView.h"

inline constexpr std::string_view RecordSeparator = "$$$$";

// The record buffer: the lines of one record in one byte store.
using PSType = LineStore;

class Viewer {
public:
    explicit Viewer(std::size_t blockSize = InputFile::kDefaultBlockSize);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    InputFile& File() { return file_; }

    // Shows the record that follows the file's position.
    void ReadNextEntry(LineView& view);
    // Shows record number numberText, counted from the file's start.
    void GotoRecord(LineView& view, std::string_view numberText);
    // Loads the record that follows the file's position into the record buffer.
    void ReadNextEntryroot1();
    void FreeRecordBuffer();
    // Shows the next record whose field fieldNameText has a value line holding contentText,
    // both ignoring ASCII case; from the file's start, or from the lines on show.
    void FindEntry(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                   bool fromStart);
    // Shows at most displayText lines after skipping skipText lines from the file's start;
    // an empty text is replaced by its default ("0", "100") for the caller's field.
    void ReadNextText(LineView& view, std::string& skipText, std::string& displayText);

private:
    void FindEntryGuarded(LineView& view, std::string_view fieldNameText,
                          std::string_view contentText, bool fromStart);
    void ShowRecordBuffer(LineView& view);

    InputFile file_;
    PSType recordBuffer_;
};
