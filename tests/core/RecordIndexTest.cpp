// The record index: its pass counts what "Go!" can show and stops when asked, every command
// through it shows what the scan from the file's start shows, and a changed file drops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Compressors.h"
#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "io/FileChange.h"
#include "sd/RecordIndex.h"
#include "view/Viewer.h"

namespace {

using Lines = std::vector<std::string>;

// The lines a reading on from the file's position finds: where an operation left the file.
Lines RestOfFile(InputFile& file) {
    Lines rest;
    while (!file.AtEnd()) {
        rest.emplace_back(file.ReadLine());
    }
    return rest;
}

// Builds the index on the calling thread; onProgress may request stop.
std::shared_ptr<RecordIndex> BuildIndex(const std::string& path, std::size_t blockSize,
                                        std::uint64_t spacing,
                                        const std::stop_source& stop = std::stop_source(),
                                        const std::function<void()>& onProgress = {}) {
    InputFile file(blockSize);
    file.Assign(path);
    file.Reset();
    auto index = std::make_shared<RecordIndex>(file.Identity().value());
    IndexRecords(file, *index, spacing, stop.get_token(), onProgress);
    return index;
}

// A viewer whose index pass has ended.
std::unique_ptr<Viewer> IndexedViewer(const std::string& path, std::size_t blockSize,
                                      std::uint64_t spacing) {
    auto viewer = std::make_unique<Viewer>(blockSize, spacing);
    viewer->Open(path);
    viewer->StartIndexing();
    viewer->Index()->WaitForEnd({});
    return viewer;
}

TEST(RecordIndex, CountsTheRecordsThatGoCanShow) {
    struct Case {
        std::string bytes;
        std::int64_t records;
    };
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
    for (const Case& c : cases) {
        const std::string path = dir.Write("input", c.bytes);
        EXPECT_EQ(BuildIndex(path, 3, 0)->Total(), c.records) << c.bytes;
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

// Asked to stop, the pass ends at the next block, also inside a line that never ends; a failure
// ends it too, and stays with the index for whoever reads it.
TEST(RecordIndex, PassStopsAtTheNextBlockKeepsItsFailureAndAMissingFileThrows) {
    TempDir dir;
    constexpr std::size_t kBlock = 4096;
    const std::string path = dir.Write("line.sdf", std::string(256 * kBlock, 'x'));
    InputFile file(kBlock);
    file.Assign(path);
    file.Reset();
    RecordIndex index(file.Identity().value());
    std::stop_source stop;
    EXPECT_THROW(IndexRecords(file, index, 0, stop.get_token(), [&] { stop.request_stop(); }),
                 ECancelled);
    EXPECT_TRUE(index.Ended());
    EXPECT_EQ(index.Total(), std::nullopt);
    EXPECT_LE(index.OffsetReached(), 2 * kBlock);
    EXPECT_EQ(index.Failure(), nullptr);

    file.Reset();
    RecordIndex failed(file.Identity().value());
    EXPECT_THROW(IndexRecords(file, failed, 0, std::stop_source().get_token(),
                              [] { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_TRUE(failed.Ended());
    EXPECT_EQ(MessageOf(failed.Failure()), "Out of memory");

    RecordIndexer indexer;
    EXPECT_THROW(indexer.Start(dir.Path("missing.sdf"), kBlock), EInOutError);
    EXPECT_EQ(indexer.Index(), nullptr);
}

// However small the records, the index takes at most 0.5 % of the file and 1 MiB.
TEST(RecordIndex, MemoryStaysWithinItsBoundForTinyRecords) {
    TempDir dir;
    std::string tiny;
    for (int i = 0; i < 300'000; ++i) {
        tiny += "$$$$\n";
    }
    const std::string path = dir.Write("tiny.sdf", tiny);
    const std::shared_ptr<RecordIndex> index =
        BuildIndex(path, InputFile::kDefaultBlockSize, RecordIndex::kLandmarkSpacing);
    EXPECT_EQ(index->Total(), 300'000);
    EXPECT_LE(index->MemoryUsed(), tiny.size() / 200 + (std::size_t{1} << 20));
    // The last record is one seek and a short skip away.
    InputFile file;
    file.Assign(path);
    file.Reset();
    EXPECT_EQ(SkipToRecord(file, index.get(), 300'000), 300'000);
    EXPECT_EQ(RestOfFile(file), Lines{"$$$$"});
}

struct GoSeen {
    Lines view;
    std::string error;
    ShownState::Kind kind;
    std::int64_t record;
    Lines rest;
    bool operator==(const GoSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GoSeen& seen) {
    out << "view";
    for (const std::string& line : seen.view) {
        out << " [" << line << "]";
    }
    out << " error [" << seen.error << "] kind " << static_cast<int>(seen.kind) << " record "
        << seen.record << " rest " << seen.rest.size() << " lines";
    return out;
}

GoSeen Go(Viewer& viewer, const std::string& number) {
    MemoryLineView view;
    GoSeen seen;
    try {
        viewer.GotoRecord(view, number);
    } catch (const Exception& failure) {
        seen.error = failure.Message();
    }
    seen.view = ViewLines(view);
    seen.kind = viewer.Shown().kind;
    seen.record = viewer.Shown().record;
    seen.rest = RestOfFile(viewer.File());
    return seen;
}

// Block edges inside CR LF pairs at record starts, a line-end style that only the file's first
// line end decides, the end-of-file byte before a record, a last record without a separator.
const std::vector<std::string> kEdgeFiles = {
    "A\r\n$$$$\r\nB\r\nx$$$$y\r\nC",
    "$$$$\r$$$$\n\r\n$$$$ $$$$\r\n\r\nD\x1a$$$$\r\nE",
    "a\r\n$$$$\r\nb\nc\r\n$$$$\r\nd\ne\r\n",
    "A\n$$$$\nB\r\nx$$$$y\rC\n\n<a>\r\n1\n$$$$",
    "<a>\n1\r\n$$$$\r\n\r<A>\n$$$$1\n\x1a$$$$\nE",
};

// For every record number, through an index whose landmarks are every record (spacing 0) or
// some, at every block size up to the file's length.
TEST(RecordIndex, GoThroughTheIndexShowsWhatTheScanShows) {
    const TempDir dir;
    const auto expectSame = [&](const std::string& path, std::size_t blockSize,
                                std::uint64_t spacing) {
        SCOPED_TRACE("block size " + std::to_string(blockSize) + ", spacing " +
                     std::to_string(spacing));
        const std::unique_ptr<Viewer> indexed = IndexedViewer(path, blockSize, spacing);
        const std::int64_t total = indexed->RecordTotal().value();
        Viewer scan(blockSize);
        scan.File().Assign(path);
        for (std::int64_t n = -1; n <= total + 2; ++n) {
            ASSERT_EQ(Go(*indexed, std::to_string(n)), Go(scan, std::to_string(n))) << "Go! " << n;
        }
        ASSERT_EQ(Go(*indexed, "x"), Go(scan, "x"));
    };
    for (const std::string& bytes : kEdgeFiles) {
        SCOPED_TRACE(bytes);
        const std::string path = dir.Write("edges.sdf", bytes);
        for (std::size_t blockSize = 1; blockSize <= bytes.size() + 1; ++blockSize) {
            for (std::uint64_t spacing : {0, 5}) {
                expectSame(path, blockSize, spacing);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        const std::string path = dir.Write("cdk2.sdf", WithLineEnds(sample, lineEnd));
        for (std::size_t blockSize : {509, 4096}) {
            for (std::uint64_t spacing : {0, 10'000}) {
                expectSame(path, blockSize, spacing);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// A pass stopped halfway leaves landmarks that serve the records they cover; past them the
// reading goes on as the scan does.
TEST(RecordIndex, PartIndexServesWhatItCovers) {
    const TempDir dir;
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    const std::string path = dir.Write("cdk2.sdf", sample);
    std::stop_source stop;
    InputFile file(509);
    file.Assign(path);
    file.Reset();
    const auto index = std::make_shared<RecordIndex>(file.Identity().value());
    EXPECT_THROW(IndexRecords(file, *index, 0, stop.get_token(),
                              [&] {
                                  if (index->PercentRead() >= 50) {
                                      stop.request_stop();
                                  }
                              }),
                 ECancelled);
    ASSERT_GT(index->LastLandmark().record, 10);
    ASSERT_LT(index->LastLandmark().record, 40);
    for (std::int64_t n = 1; n <= 48; ++n) {
        SCOPED_TRACE(n);
        InputFile indexed(509);
        indexed.Assign(path);
        indexed.Reset();
        InputFile scanned(509);
        scanned.Assign(path);
        scanned.Reset();
        EXPECT_EQ(SkipToRecord(indexed, index.get(), n), SkipToRecord(scanned, nullptr, n));
        EXPECT_EQ(RestOfFile(indexed), RestOfFile(scanned));
    }
}

// The commands beside "Go!" against "Go!" of the number they should reach; the searches against
// the records that "Find!" from the current record matches where they stand.
TEST(RecordIndex, RecordMovesAndSearchesReachWhatGoReaches) {
    struct Search {
        std::string field;
        std::string content;
    };
    const TempDir dir;
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    const std::vector<std::pair<std::string, Search>> files = {
        {WithLineEnds(sample, "\r\n"), {"<Cluster>", "1"}},
        {WithLineEnds(sample, "\n"), {"<s_st_chirality_1>", "_s_"}},
        {"<a>\r\n1\r\n$$$$\r\nx\r\n$$$$\r\n<A>\r\n21\r\n$$$$\r\n<a>\r\n2\r\n$$$$\r\n<a>\r\n1",
         {"<a>", "1"}},
    };
    for (const auto& [bytes, search] : files) {
        const std::string path = dir.Write("moves.sdf", bytes);
        Viewer scan;
        scan.Open(path);
        MemoryLineView view;
        const auto goLines = [&](std::int64_t n) {
            scan.GotoRecord(view, std::to_string(n));
            return ViewLines(view);
        };
        std::vector<bool> matches{false};
        for (std::int64_t r = 1; !goLines(r).empty(); ++r) {
            scan.FindEntry(view, search.field, search.content, false);
            matches.push_back(scan.Shown().record == r);
        }
        const auto total = static_cast<std::int64_t>(matches.size()) - 1;
        for (const bool indexing : {true, false}) {
            SCOPED_TRACE(search.field + (indexing ? ", indexed" : ", without an index"));
            std::unique_ptr<Viewer> viewer =
                indexing ? IndexedViewer(path, 509, 700) : std::make_unique<Viewer>(509);
            if (!indexing) {
                viewer->Open(path);
            }
            // A record found by a search has its number from the index only.
            const auto expectFound = [&](std::int64_t n) {
                EXPECT_EQ(ViewLines(view), goLines(n));
                EXPECT_EQ(viewer->Shown().record, indexing ? n : 0);
            };
            viewer->LastRecord(view);
            EXPECT_EQ(ViewLines(view), goLines(total));
            EXPECT_EQ(viewer->Shown().record, total);
            viewer->FirstRecord(view);
            EXPECT_EQ(ViewLines(view), goLines(1));
            for (std::int64_t r = 1; r <= total; ++r) {
                SCOPED_TRACE(r);
                viewer->GotoRecord(view, std::to_string(r));
                viewer->PreviousRecord(view);
                EXPECT_EQ(ViewLines(view), goLines(std::max<std::int64_t>(r - 1, 1)));
                EXPECT_EQ(viewer->Shown().record, std::max<std::int64_t>(r - 1, 1));
                EXPECT_EQ(viewer->Shown().note,
                          r == 1 ? ShownState::Note::NoRecordBefore : ShownState::Note::None);

                std::int64_t next = r + 1;
                while (next <= total && !matches[static_cast<std::size_t>(next)]) {
                    ++next;
                }
                viewer->GotoRecord(view, std::to_string(r));
                viewer->FindNext(view, search.field, search.content);
                if (next <= total) {
                    expectFound(next);
                } else {
                    // The record stays on show, and Next Record goes on after it.
                    EXPECT_EQ(ViewLines(view), goLines(r));
                    EXPECT_EQ(viewer->Shown().note, ShownState::Note::NoMatchAfter);
                    EXPECT_EQ(viewer->Shown().record, r);
                    viewer->ReadNextEntry(view);
                    EXPECT_EQ(ViewLines(view), r < total ? goLines(r + 1) : Lines{});
                }

                std::int64_t previous = r - 1;
                while (previous >= 1 && !matches[static_cast<std::size_t>(previous)]) {
                    --previous;
                }
                viewer->GotoRecord(view, std::to_string(r));
                viewer->FindPrevious(view, search.field, search.content);
                if (previous >= 1) {
                    expectFound(previous);
                    // Previous Record then steps from the record found.
                    viewer->PreviousRecord(view);
                    EXPECT_EQ(ViewLines(view), goLines(std::max<std::int64_t>(previous - 1, 1)));
                } else {
                    EXPECT_EQ(ViewLines(view), goLines(r));
                    EXPECT_EQ(viewer->Shown().note, ShownState::Note::NoMatchBefore);
                    EXPECT_EQ(viewer->Shown().record, r);
                    viewer->ReadNextEntry(view);
                    EXPECT_EQ(ViewLines(view), goLines(r + 1));
                }
            }
            // With no record on show, the search back starts at the file's end.
            viewer->GotoRecord(view, std::to_string(total + 1));
            std::int64_t last = total;
            while (last >= 1 && !matches[static_cast<std::size_t>(last)]) {
                --last;
            }
            viewer->FindPrevious(view, search.field, search.content);
            expectFound(last);
        }
    }
}

// A search counts nothing on its way: the record it shows has its number from the index. The rest
// of a record shown after a text window starts no record and has none.
TEST(RecordIndex, ARecordShownGetsItsNumberFromTheIndexWhereItStartsARecord) {
    const TempDir dir;
    const std::string path = dir.Write("three.sdf", "r1\r\n<f>\r\n1\r\n$$$$\r\n"
                                                    "r2\r\n<f>\r\n2\r\n$$$$\r\n"
                                                    "r3\r\n<f>\r\n3\r\n$$$$\r\n");
    const std::unique_ptr<Viewer> viewer = IndexedViewer(path, 3, 0);
    MemoryLineView view;
    std::string skip = "1";
    std::string display = "1";
    const std::vector<std::pair<std::function<void()>, std::int64_t>> steps = {
        {[&] { viewer->FindEntry(view, "<F>", "2", true); }, 2},
        {[&] { viewer->ReadNextEntry(view); }, 3},
        {[&] { viewer->ReadNextText(view, skip, display); }, 0},
        {[&] { viewer->ReadNextEntry(view); }, 0},
        {[&] { viewer->ReadNextEntry(view); }, 2},
    };
    for (const auto& [step, number] : steps) {
        step();
        EXPECT_EQ(viewer->Shown().record, number);
    }
    EXPECT_EQ(ViewLines(view), (Lines{"r2", "<f>", "2", "$$$$"}));
}

// A record found before the index passed it is counted between commands on a reader of its own:
// the number comes only through the index, only for the record still on show, and the file
// stays where the search left it.
TEST(RecordIndex, ARecordFoundBeforeTheIndexIsCountedLaterAndTheFileStaysWhereItStands) {
    const TempDir dir;
    std::string bytes;
    for (int record = 1; record <= 300; ++record) {
        bytes +=
            "r" + std::to_string(record) + "\r\n<f>\r\n" + std::to_string(record) + "\r\n$$$$\r\n";
    }
    const std::string path = dir.Write("many.sdf", bytes);
    Viewer viewer(512, 256);
    viewer.Open(path);
    MemoryLineView view;
    viewer.FindEntry(view, "<F>", "217", true);
    ASSERT_EQ(viewer.Shown().record, 0);
    std::promise<void> counted;
    viewer.CountRecordOnShow([&] { counted.set_value(); });
    EXPECT_FALSE(viewer.TakeRecordNumber());
    viewer.StartIndexing();
    viewer.Index()->WaitForEnd({});
    viewer.CountRecordOnShow([&] { counted.set_value(); });
    ASSERT_EQ(counted.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(viewer.TakeRecordNumber());
    EXPECT_EQ(viewer.Shown().record, 217);
    viewer.ReadNextEntry(view);
    EXPECT_EQ(ViewLines(view), (Lines{"r218", "<f>", "218", "$$$$"}));
    EXPECT_EQ(viewer.Shown().record, 218);
    EXPECT_FALSE(viewer.TakeRecordNumber());

    // A count for a record no longer on show gives nothing.
    viewer.StopIndexing();
    viewer.FindEntry(view, "<F>", "5", true);
    ASSERT_EQ(viewer.Shown().record, 0);
    viewer.StartIndexing();
    viewer.Index()->WaitForEnd({});
    std::promise<void> countedAgain;
    viewer.CountRecordOnShow([&] { countedAgain.set_value(); });
    viewer.GotoRecord(view, "9");
    ASSERT_EQ(countedAgain.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
    EXPECT_FALSE(viewer.TakeRecordNumber());
    EXPECT_EQ(viewer.Shown().record, 9);
}

// Rewritten in place or replaced by another file: the index and its total go at once, the next
// "Go!" reads the new file, and a new pass counts it.
TEST(RecordIndex, AFileChangedOnDiskDropsItsIndexAtOnce) {
    const std::string three = "r1\r\n$$$$\r\nr2\r\n$$$$\r\nr3\r\n$$$$\r\n";
    const std::string two = "s1\r\n$$$$\r\ns2\r\n$$$$\r\n";
    enum class Change { RewrittenInPlace, Replaced, TouchedOnly };
    const TempDir dir;
    for (const Change change : {Change::RewrittenInPlace, Change::Replaced, Change::TouchedOnly}) {
        SCOPED_TRACE(static_cast<int>(change));
        const std::string path = dir.Write("changing.sdf", three);
        const std::unique_ptr<Viewer> viewer = IndexedViewer(path, 4096, 0);
        EXPECT_EQ(viewer->RecordTotal(), 3);
        const std::string now = change == Change::TouchedOnly ? three : two;
        if (change == Change::Replaced) {
            std::filesystem::rename(dir.Write("new.sdf", now), path);
        } else {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << now;
            // A later modification time, also where the clock's step is coarse.
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        EXPECT_EQ(viewer->RecordTotal(), std::nullopt);
        EXPECT_EQ(viewer->Index(), nullptr);
        const GoSeen third = Go(*viewer, "3");
        EXPECT_EQ(third.kind, change == Change::TouchedOnly ? ShownState::Kind::Record
                                                            : ShownState::Kind::FileEnded);
        EXPECT_EQ(Go(*viewer, "2").view,
                  (change == Change::TouchedOnly ? Lines{"r2", "$$$$"} : Lines{"s2", "$$$$"}));
        viewer->Index()->WaitForEnd({});
        EXPECT_EQ(viewer->RecordTotal(), change == Change::TouchedOnly ? 3 : 2);
    }
}

// A pass over a 1 TiB file of zeros (a sparse file, read at memory speed) would take minutes:
// every way of ending it must stop and join it at once, dropping the pass's hold on its index.
// Each stops the pass without waiting for it: the pass ends on its own, short of the file's end,
// and reports nothing after.
TEST(RecordIndex, StopOpenAndEndOfTheViewerStopThePassAndSilenceIt) {
    const TempDir dir;
    const std::string huge = dir.Write("huge.sdf", "a\n$$$$\n");
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
    const std::string other = dir.Write("other.sdf", "b\n$$$$\n");
    enum class End { Stop, OpenAnother, Destroy };
    for (const End end : {End::Stop, End::OpenAnother, End::Destroy}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto viewer = std::make_unique<Viewer>();
        std::promise<void> started;
        std::atomic<bool> reported = false;
        std::atomic<bool> stopped = false;
        std::atomic<bool> reportedLate = false;
        viewer->SetIndexProgress([&] {
            if (stopped) {
                reportedLate = true;
            }
            if (!reported.exchange(true)) {
                started.set_value();
            }
        });
        viewer->Open(huge);
        viewer->StartIndexing();
        started.get_future().wait();
        const std::shared_ptr<const RecordIndex> index = viewer->Index();
        ASSERT_NE(index, nullptr);
        if (end == End::Stop) {
            viewer->StopIndexing();
        } else if (end == End::OpenAnother) {
            viewer->Open(other);
        } else {
            viewer.reset();
        }
        stopped = true;
        index->WaitForEnd({});
        EXPECT_EQ(index->Total(), std::nullopt);
        EXPECT_FALSE(reportedLate);
        if (viewer) {
            EXPECT_EQ(viewer->Index(), nullptr);
        }
    }
}

// The pass over a grown file from the earlier version's index, on the calling thread.
std::shared_ptr<RecordIndex> GrowIndex(const std::string& path, const RecordIndex& earlier,
                                       std::uint64_t spacing) {
    InputFile file(3);
    file.Assign(path);
    file.Reset();
    auto index = std::make_shared<RecordIndex>(file.Identity().value(), earlier);
    IndexRecords(file, *index, spacing, std::stop_source().get_token(), {});
    return index;
}

// The identity a check of the file learns now, as the window's watch tells it.
std::optional<FileIdentity> CheckedIdentity(const std::string& path) {
    const std::optional<FileVersion> version = VersionAt(path);
    return version ? std::optional(version->identity) : std::nullopt;
}

// Every record of the grown file is found where a pass from the start finds it.
TEST(RecordIndex, AGrownFilesIndexGoesOnAsAPassFromItsStartWould) {
    struct Case {
        const char* name;
        std::string before;
        std::string appended;
    };
    const Case cases[] = {
        {"whole records", "a\n$$$$\nb\n$$$$\n", "c\n$$$$\nd\n$$$$\n"},
        {"the rest of a record", "a\n$$$$\nb\nM  E", "ND\n$$$$\nc\n"},
        {"a last line's end", "a\n$$$$\nb\n$$$$", "\nc\n$$$$\n"},
        {"the LF of a CR LF", "a\r\n$$$$\r\nb\r\n$$$$\r", "\nc\r\n$$$$\r\n"},
        {"CR line ends", "a\r$$$$\rb\r$$$$\r", "c\n$$$$\rd\r"},
        {"no record complete before", "a\n", "$$$$\nb\n"},
        {"an empty file", "", "a\n$$$$\nb\n$$$$\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.Write("grown.sdf", c.before);
        const std::shared_ptr<RecordIndex> earlier = BuildIndex(path, 3, 1);
        std::ofstream(path, std::ios::binary | std::ios::app) << c.appended;
        const std::shared_ptr<RecordIndex> grown = GrowIndex(path, *earlier, 1);
        const std::shared_ptr<RecordIndex> fresh = BuildIndex(path, 3, 1);
        ASSERT_EQ(grown->Total(), fresh->Total());
        EXPECT_EQ(grown->LineFeedEnds(), fresh->LineFeedEnds());
        for (std::int64_t record = 1; record <= fresh->Total().value_or(0); ++record) {
            EXPECT_EQ(grown->LandmarkFor(record).offset, fresh->LandmarkFor(record).offset)
                << record;
        }
    }
}

// The bytes before the old end are taken as the earlier pass found them, never read again.
TEST(RecordIndex, AGrownFilesPassBeginsAtTheEarlierLastCompleteRecord) {
    const TempDir dir;
    const std::string path = dir.Write("grown.sdf", "a\n$$$$\nb\n$$$$\nc\n$$$$\n");
    const std::shared_ptr<RecordIndex> earlier = BuildIndex(path, 3, 1);
    dir.Write("grown.sdf", "a\nxxxx\nb\nxxxx\nc\n$$$$\nd\n$$$$\n");
    EXPECT_EQ(GrowIndex(path, *earlier, 1)->Total(), 4);
    EXPECT_EQ(BuildIndex(path, 3, 1)->Total(), 2);
}

// The viewer's index goes on for a plain file only; compressed content is indexed anew.
TEST(RecordIndex, TheViewersIndexGoesOnForAGrownPlainFile) {
    const TempDir dir;
    const std::string before = "a\n$$$$\nb\n$$$$\nc\n$$$$\n";
    // Bytes before the old end changed, as no append does: they show which pass counted them.
    const std::string after = "a\nxxxx\nb\nxxxx\nc\n$$$$\nd\n$$$$\n";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> stored;
        std::int64_t total;
    };
    const Case cases[] = {
        {"plain", [](const std::string& bytes) { return bytes; }, 4},
        {"gzip", [](const std::string& bytes) { return Gzip(bytes); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("grown.sdf", c.stored(before));
        const std::unique_ptr<Viewer> viewer = IndexedViewer(path, 3, 1);
        MemoryLineView view;
        viewer->ReadNextEntry(view);
        ASSERT_EQ(viewer->RecordTotal(), 3);
        dir.Write("grown.sdf", c.stored(after));
        viewer->IndexGrownFile(CheckedIdentity(path));
        ASSERT_TRUE(viewer->Index());
        viewer->Index()->WaitForEnd({});
        EXPECT_EQ(viewer->RecordTotal(), c.total);
    }
}

// Only a file that grew while open has a writer to wait for: a last record without its separator
// is being written there until its separator comes.
TEST(RecordIndex, ALastRecordWithoutItsSeparatorInAGrownFileIsBeingWritten) {
    const TempDir dir;
    EXPECT_EQ(BuildIndex(dir.Write("static.sdf", "a\n$$$$\nb\n"), 3, 1)->RecordBeingWritten(),
              std::nullopt);
    const std::string path = dir.Write("grown.sdf", "a\n$$$$\n");
    const std::shared_ptr<RecordIndex> first = BuildIndex(path, 3, 1);
    EXPECT_EQ(first->RecordBeingWritten(), std::nullopt);
    std::ofstream(path, std::ios::binary | std::ios::app) << "b\nM  E";
    const std::shared_ptr<RecordIndex> half = GrowIndex(path, *first, 1);
    EXPECT_EQ(half->RecordBeingWritten(), 2);
    std::ofstream(path, std::ios::binary | std::ios::app) << "ND\n$$$$";
    EXPECT_EQ(GrowIndex(path, *half, 1)->RecordBeingWritten(), std::nullopt);
}

// Growth while the first pass runs costs no pass from the start: the pass reads on, a command
// keeps the index, and where the pass ended behind the appended bytes the index goes on from its
// last complete record.
TEST(RecordIndex, GrowthDuringTheFirstPassGoesOnWithoutAnotherPassFromTheStart) {
    const TempDir dir;
    {
        // A 1 TiB sparse file keeps its pass running for minutes, far beyond this test.
        const std::string huge = dir.Write("huge.sdf", "a\n$$$$\n");
        std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
        Viewer viewer;
        std::promise<void> started;
        std::atomic<bool> reported = false;
        viewer.SetIndexProgress([&] {
            if (!reported.exchange(true)) {
                started.set_value();
            }
        });
        viewer.Open(huge);
        viewer.StartIndexing();
        started.get_future().wait();
        std::ofstream(huge, std::ios::binary | std::ios::app) << "b\n$$$$\n";
        viewer.IndexGrownFile(CheckedIdentity(huge));
        EXPECT_EQ(viewer.IndexPassesFromStart(), 1);
    }
    const std::string path = dir.Write("grown.sdf", "a\n$$$$\nb\n$$$$\n");
    Viewer viewer(3, 1);
    std::promise<void> indexTaken;
    std::shared_future<void> taken = indexTaken.get_future().share();
    std::atomic<bool> appended = false;
    viewer.SetIndexProgress([&] {
        if (!appended.exchange(true)) {
            taken.wait();
            std::ofstream(path, std::ios::binary | std::ios::app) << "c\n$$$$\nd\n$$$$\n";
        }
    });
    viewer.Open(path);
    viewer.StartIndexing();
    const std::shared_ptr<const RecordIndex> first = viewer.Index();
    indexTaken.set_value();
    ASSERT_NE(first, nullptr);
    first->WaitForEnd({});
    EXPECT_EQ(first->Total(), std::nullopt);
    // A command meanwhile rewinds the file, which keeps the index it has.
    EXPECT_EQ(Go(viewer, "3").view, (Lines{"c", "$$$$"}));
    viewer.IndexGrownFile(CheckedIdentity(path));
    ASSERT_NE(viewer.Index(), nullptr);
    viewer.Index()->WaitForEnd({});
    EXPECT_EQ(viewer.RecordTotal(), 4);
    EXPECT_EQ(viewer.IndexPassesFromStart(), 1);
}

} // namespace
