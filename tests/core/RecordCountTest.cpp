// The record count agrees with the records that "Go!" can show, and stops when cancelled.
#include <gtest/gtest.h>

#include <string>

#include "Errors.h"
#include "RecordCount.h"
#include "TempDir.h"
#include "Viewer.h"

namespace {

// Counts the records of small files and checks each count against a viewer: record N must show
// lines and record N + 1 none. Cancelling and a missing file are tested apart.
TEST(RecordCount, CountsTheRecordsThatGoCanShow) {
    struct Case {
        std::string bytes;
        std::int64_t records;
    };
    // A last record needs no separator, and a line with two separators ends one record. In
    // "a\r$$$$\nb\n$$$$\n" the CR comes first, so all after it is one line and the count is 1.
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"\r\n", 1},
        {"a\r\n$$$$\r\n", 1},
        {"a\r\n$$$$", 1},
        {"a\r\n$$$$\r\nb\r\n$$$$\r\n", 2},
        {"a\r\n$$$$\r\nb", 2},
        {"a\r\nx$$$$ $$$$\r\nb\r\n$$$$\r\n", 2},
        {"a\n$$$$\nb\n$$$$\n", 2},
        {"a\r$$$$\nb\n$$$$\n", 1},
        {"a\r\n$$$\r\n$$$$\r\n\x1a$$$$\r\n", 1},
    };
    TempDir dir;
    std::atomic<bool> cancel = false;
    for (const Case& c : cases) {
        const std::string path = dir.Write("input", c.bytes);
        EXPECT_EQ(CountRecords(path, cancel), c.records) << c.bytes;
        // Record N shows and N + 1 does not.
        Viewer viewer;
        MemoryLineView view;
        viewer.File().Assign(path);
        viewer.GotoRecord(view, std::to_string(c.records));
        EXPECT_EQ(view.Count() > 0, c.records > 0) << c.bytes;
        viewer.GotoRecord(view, std::to_string(c.records + 1));
        EXPECT_EQ(view.Count(), 0u) << c.bytes;
    }
}

TEST(RecordCount, CancelledCountGivesNoneAndAMissingFileThrows) {
    TempDir dir;
    std::atomic<bool> cancel = true;
    // A cancelled count gives no value rather than 0, which would mean an empty file.
    EXPECT_EQ(CountRecords(dir.Write("input", "a\r\n$$$$\r\n"), cancel), std::nullopt);
    cancel = false;
    EXPECT_THROW(CountRecords(dir.Path("missing"), cancel), EInOutError);
}

} // namespace
