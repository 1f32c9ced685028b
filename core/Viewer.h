// One run's state (the input file and the record buffer) and the viewing operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "InputFile.h"
#include "LineView.h"

// The record buffer: the lines of one record in one byte store.
using PSType = LineStore;

// What the last operation put on show, for the window's status line.
struct ShownState {
    enum class Kind { Nothing, Record, NoRecordFound, Lines, FileEnded };
    Kind kind = Kind::Nothing;
    // The record's number counted from the file's start; 0 when not known.
    std::int64_t record = 0;
    // The numbers, from 1, of the first and last line shown by ReadNextText.
    std::int64_t firstLine = 0;
    std::int64_t lastLine = 0;
    // After FindEntry, the view index of the matching header line; its value line follows.
    std::optional<std::size_t> matchedHeader;
};

class Viewer {
public:
    explicit Viewer(std::size_t blockSize = InputFile::kDefaultBlockSize);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    InputFile& File() { return file_; }
    // Closes the file open before, ignoring a failure to close it, then assigns path and opens it.
    void Open(const std::string& path);
    // Closes the file; a failure to close is ignored, as nothing is left to do with it.
    void Close();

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

    // Cleared when an operation starts, so a failed one leaves Kind::Nothing.
    const ShownState& Shown() const { return shown_; }

private:
    std::int64_t NumberOfNextRecord() const;
    void BeginShowing();
    void NoteRecordShown(const LineView& view, std::int64_t number);
    void NoteSearchEnded(std::optional<std::size_t> matchedHeader, std::int64_t recordOnShow,
                         bool stayedOnShow);
    void NoteLinesShown(const LineView& view, std::string_view skipText,
                        std::string_view displayText);

    // The view index of the matching header, or none when no record matched.
    std::optional<std::size_t> FindEntryGuarded(LineView& view, std::string_view fieldNameText,
                                                std::string_view contentText, bool fromStart);
    void ShowRecordBuffer(LineView& view);

    InputFile file_;
    PSType recordBuffer_;
    ShownState shown_;
    // The number of the record that starts at the file's position; 0 when not known.
    std::int64_t nextRecord_ = 0;
};
