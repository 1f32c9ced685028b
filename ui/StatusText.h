// The status line's texts, made from what is on show and what is known of the file alone, so
// that they can be told without a window.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "CommandRunner.h"
#include "view/Viewer.h"

// The record on show among the matches of the table's query: its place and their count.
struct MatchPlace {
    std::size_t place = 0;
    std::size_t count = 0;
};

// What the status line tells of.
struct StatusFacts {
    // A file that failed to open shows nothing of its own.
    bool fileOpen = false;
    ShownState shown{};
    // The file's records, once counted.
    std::optional<std::int64_t> recordTotal{};
    // The file's size, for a regular file.
    std::optional<std::uint64_t> fileSize{};
    // The share of the file the record index has read, while its pass runs.
    std::optional<int> indexPercent{};
    // How the last command ended, and how far it had read the file by then.
    CommandOutcome outcome{};
    std::uint64_t readOffset = 0;
    // A compressed file's compression, and the size of its content once a reading met its end.
    Compression compression = Compression::None;
    std::optional<std::uint64_t> contentSize{};
    // The lines in the view, which a command that did not end leaves as far as it got.
    std::size_t linesOnShow = 0;
    // Where the record on show is a match of the table's query.
    std::optional<MatchPlace> match{};
    // What the record index's pass failed on, once it has.
    std::optional<std::string> indexFailure{};
    // The file's last record, while a writer still writes it.
    std::optional<std::int64_t> recordBeingWritten{};
};

struct StatusLine {
    // What is on show, or what stopped the command, in a few words: "Record 6 of 460,801",
    // "Lines 101 to 200", "Cancelled at 43 %".
    QString text;
    // The record index's pass while it runs: "Indexing 43 %"; what it failed on, once it has:
    // "Indexing stopped: The compressed file is damaged."
    QString progress;
    // The file's size: "81 bytes", "1.00 GiB", as the open dialogs give sizes; a compressed
    // file's and its content's, once known: "152.59 MiB gzip, 1.02 GiB content".
    QString size;
};

StatusLine StatusText(const StatusFacts& facts);
