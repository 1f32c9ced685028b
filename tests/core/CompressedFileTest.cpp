// Compressed files through the input file and the viewer: damage and cuts, rewinds that keep the
// access points, readers that share them, steps back read from the kept content, and progress
// counted in the bytes as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Compressors.h"
#include "Errors.h"
#include "TempDir.h"
#include "text/InputFile.h"
#include "text/LineView.h"
#include "view/Viewer.h"

namespace {

using Lines = std::vector<std::string>;

// Records of distinct lines, size bytes at least.
std::string Records(std::size_t size) {
    std::string content;
    for (int record = 1; content.size() < size; ++record) {
        const std::string n = std::to_string(record);
        content +=
            "Molecule " + n + "\n  made by a test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n";
        content += "> <id>\nID" + n + "\n\n> <mass>\n" + std::to_string(record * 7919 % 100000) +
                   "\n\n$$$$\n";
    }
    return content;
}

Lines Shown(const MemoryLineView& view) {
    Lines lines;
    for (std::size_t i = 0; i < view.Count(); ++i) {
        lines.emplace_back(view.Line(i));
    }
    return lines;
}

// The records "Next Record" shows one after the other, and the failure that ends them, if any.
// Bytes that a change inside compressed data decodes to before a checksum tells the damage may
// hold lines the view refuses: Next goes on after them.
struct Reading {
    std::vector<Lines> records;
    std::optional<int> failure;
};

Reading ReadRecords(const std::string& path, std::size_t blockSize) {
    Viewer viewer(blockSize);
    MemoryLineView view;
    viewer.Open(path);
    Reading reading;
    for (;;) {
        try {
            viewer.ReadNextEntry(view);
        } catch (const EInOutError& failure) {
            reading.failure = failure.Code();
            return reading;
        } catch (const EOutOfResources&) {
            continue;
        }
        if (view.Count() == 0) {
            return reading;
        }
        reading.records.push_back(Shown(view));
    }
}

std::string LineAt(const std::string& content, std::uint64_t start) {
    return content.substr(start, content.find('\n', start) - start);
}

// The line a reader of the file at path finds at offset, reading with points as identity's, and
// the first stored offset it reports on the way there.
struct Landing {
    std::string line;
    std::optional<std::uint64_t> firstReport;
};

Landing ReturnSharing(const std::string& path, const std::shared_ptr<AccessPointStore>& points,
                      const FileIdentity& identity, std::uint64_t offset) {
    InputFile file;
    file.Assign(path);
    file.Reset();
    file.ShareAccessPoints(points, identity);
    Landing landing;
    file.SetReadObserver([&](std::uint64_t stored, std::uint64_t) {
        landing.firstReport = landing.firstReport.value_or(stored);
    });
    file.ReturnTo({offset, false});
    landing.line = file.ReadLine();
    return landing;
}

} // namespace

// What the damage leaves whole is shown, then the clear error; nothing after it.
TEST(CompressedFile, DamagedAndCutFilesShowTheRecordsBeforeTheDamageThenTheError) {
    const std::string content = Records(400 * 1024);
    const TempDir dir;
    const Reading plain = ReadRecords(dir.Write("plain.sdf", content), 65536);
    ASSERT_FALSE(plain.failure);
    ASSERT_GT(plain.records.size(), 1000U);
    struct Damage {
        const char* what;
        // The stored bytes made from the whole file's.
        std::string (*apply)(std::string);
        // Whether the records before the damage can be told apart from it.
        bool cut;
        // Whether it lies in the last bytes, the checks at a file's end.
        bool atTheEnd = false;
    };
    const Damage damages[] = {
        {"cut in the middle", [](std::string b) { return b.substr(0, b.size() / 2); }, true},
        {"cut a byte short", [](std::string b) { return b.substr(0, b.size() - 1); }, true},
        {"a byte changed in the middle",
         [](std::string b) {
             b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x01);
             return b;
         },
         false},
        {"a byte changed near the end",
         [](std::string b) {
             b[b.size() - 3] = static_cast<char>(b[b.size() - 3] ^ 0x01);
             return b;
         },
         false, true},
    };
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    for (const Format& format : formats) {
        const std::string stored = format.compress(content);
        for (const Damage& damage : damages) {
            // zstd frames end in a skippable frame, whose bytes nothing checks.
            if (damage.atTheEnd && format.name == std::string_view("zstd frames")) {
                continue;
            }
            for (std::size_t blockSize : {std::size_t{7}, std::size_t{65536}}) {
                SCOPED_TRACE(std::string(format.name) + ", " + damage.what + ", block size " +
                             std::to_string(blockSize));
                const Reading damaged =
                    ReadRecords(dir.Write("damaged.sdf.z", damage.apply(stored)), blockSize);
                EXPECT_EQ(damaged.failure, kCompressedFileDamaged);
                ASSERT_LE(damaged.records.size(), plain.records.size());
                const std::size_t whole = damage.cut ? damaged.records.size() : 1;
                for (std::size_t i = 0; i < std::min(whole, damaged.records.size()); ++i) {
                    ASSERT_EQ(damaged.records[i], plain.records[i]) << "record " << i + 1;
                }
            }
        }
    }
}

TEST(CompressedFile, ACutGzipFileShowsEveryRecordItHoldsWhole) {
    const std::string content = Records(400 * 1024);
    const std::string stored = Gzip(content);
    const TempDir dir;
    const Reading plain = ReadRecords(dir.Write("plain.sdf", content), 65536);
    const Reading cut = ReadRecords(dir.Write("cut.sdf.gz", stored.substr(0, stored.size() / 2)),
                                    InputFile::kDefaultBlockSize);
    EXPECT_EQ(cut.failure, kCompressedFileDamaged);
    // Half the stored bytes hold far more than a third of the content.
    EXPECT_GT(cut.records.size(), plain.records.size() / 3);
}

// A seek after a rewind resumes at the access point before its target, not at the start: the
// first progress it reports is already far into the stored file.
TEST(CompressedFile, ARewindKeepsTheAccessPointsOfTheUnchangedFile) {
    const std::string content = Records(std::size_t{20} << 20);
    const TempDir dir;
    const std::string path = dir.Write("big.sdf.gz", Gzip(content));
    InputFile file;
    file.Assign(path);
    file.Reset();
    file.SkipToEnd();
    file.Reset();
    const std::uint64_t target = content.find('\n', std::size_t{18} << 20) + 1;
    std::optional<std::uint64_t> firstReport;
    file.SetReadObserver(
        [&](std::uint64_t offset, std::uint64_t) { firstReport = firstReport.value_or(offset); });
    file.ReturnTo({target, false});
    const std::string line(file.ReadLine());
    EXPECT_EQ(line, content.substr(target, content.find('\n', target) - target));
    ASSERT_TRUE(firstReport);
    EXPECT_GT(*firstReport, file.Size() / 2);

    // Another file under the same name is read afresh.
    const std::string other = Records(1000);
    ASSERT_EQ(std::rename(dir.Write("other.sdf.gz", Gzip("x\n" + other)).c_str(), path.c_str()), 0);
    file.Reset();
    EXPECT_EQ(file.ReadLine(), "x");
}

// A reader resumes from the points another reader of the same file took; a file put in its place
// under the same name is read without them, though offered them as the old file's.
TEST(CompressedFile, ReadersOfOneFileResumeFromEachOthersAccessPointsAndNoOtherFileDoes) {
    const std::string content = Records(std::size_t{2} << 20);
    const TempDir dir;
    const std::string path = dir.Write("shared.sdf.gz", Gzip(content));
    const auto points = std::make_shared<AccessPointStore>(64 * 1024);
    InputFile first;
    first.Assign(path);
    first.Reset();
    const FileIdentity identity = first.Identity().value();
    first.ShareAccessPoints(points, identity);
    first.SkipToEnd();

    const std::uint64_t target = content.find('\n', std::size_t{1900} * 1024) + 1;
    const Landing second = ReturnSharing(path, points, identity, target);
    EXPECT_EQ(second.line, LineAt(content, target));
    ASSERT_TRUE(second.firstReport);
    EXPECT_GT(*second.firstReport, first.Size() / 2);

    const std::string other = "x\n" + content;
    ASSERT_EQ(std::rename(dir.Write("other.sdf.gz", Gzip(other)).c_str(), path.c_str()), 0);
    EXPECT_EQ(ReturnSharing(path, points, identity, target).line, LineAt(other, target));
}

// After the record index's pass, Go! to the last record on the command reader resumes from a
// point the pass took, in gzip anywhere, in bzip2 at a block's start, in the forms of several
// parts at a part's start: it reports progress, once a block of content, for less than half the
// content.
TEST(CompressedFile, GoAfterTheIndexPassResumesFromItsAccessPoints) {
    const std::string content = Records(std::size_t{20} << 20);
    const TempDir dir;
    std::vector<Format> formats = {kCompressed[0], kCompressed[2]};
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        Viewer viewer;
        viewer.Open(dir.Write("indexed.sdf.z", format.compress(content)));
        viewer.StartIndexing();
        viewer.Index()->WaitForEnd({});
        const std::int64_t last = viewer.RecordTotal().value();
        std::size_t reports = 0;
        viewer.File().SetReadObserver([&](std::uint64_t, std::uint64_t) { ++reports; });
        MemoryLineView view;
        viewer.GotoRecord(view, std::to_string(last));
        ASSERT_GT(view.Count(), 0U);
        EXPECT_EQ(view.Line(0), "Molecule " + std::to_string(last));
        EXPECT_LT(reports, content.size() / InputFile::kDefaultBlockSize / 2);
    }
}

// "Previous Record" twenty times from the last record reads the records again from the content
// decoded last, in every form, also where nothing can be entered near them: the progress it
// reports never goes back in the stored file.
TEST(CompressedFile, PreviousRecordsFromTheLastReadTheRecentContentAgain) {
    const std::string content = Records(std::size_t{2} << 20);
    const TempDir dir;
    std::vector<Format> formats(std::begin(kCompressed), std::end(kCompressed));
    formats.insert(formats.end(), std::begin(kInParts), std::end(kInParts));
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // Small blocks, so that even a small stored file is read in many steps.
        Viewer viewer(4096);
        viewer.Open(dir.Write("previous.sdf.z", format.compress(content)));
        viewer.StartIndexing();
        viewer.Index()->WaitForEnd({});
        const std::int64_t last = viewer.RecordTotal().value();
        MemoryLineView view;
        viewer.GotoRecord(view, std::to_string(last));
        const std::uint64_t storedBefore = viewer.File().ReadOffset();
        std::uint64_t lowest = storedBefore;
        viewer.File().SetReadObserver(
            [&](std::uint64_t offset, std::uint64_t) { lowest = std::min(lowest, offset); });
        for (std::int64_t record = last - 1; record >= last - 20; --record) {
            viewer.PreviousRecord(view);
            ASSERT_GT(view.Count(), 0U);
            EXPECT_EQ(view.Line(0), "Molecule " + std::to_string(record));
        }
        EXPECT_EQ(lowest, storedBefore);
    }
}

// Progress counts the bytes as stored against the stored size; the content's size is known once
// a reading met its end.
TEST(CompressedFile, ProgressCountsStoredBytesAndTheContentSizeIsKnownAtTheEnd) {
    const std::string content = Records(3 << 20);
    const TempDir dir;
    for (const Format& format : kCompressed) {
        SCOPED_TRACE(format.name);
        const std::string stored = format.compress(content);
        InputFile file(65536);
        file.Assign(dir.Write("progress.sdf.z", stored));
        file.Reset();
        std::uint64_t last = 0;
        file.SetReadObserver([&](std::uint64_t offset, std::uint64_t size) {
            EXPECT_EQ(size, stored.size());
            EXPECT_LE(offset, size);
            EXPECT_GE(offset, last);
            last = offset;
        });
        EXPECT_EQ(file.SkipLines(10), 10);
        EXPECT_EQ(file.Compressed(), format.kind);
        EXPECT_FALSE(file.ContentSize());
        file.SkipToEnd();
        EXPECT_EQ(last, stored.size());
        EXPECT_EQ(file.ReadOffset(), stored.size());
        EXPECT_EQ(file.ContentSize(), content.size());
        EXPECT_EQ(file.MarkReadPosition().offset, content.size());
    }
}

// A return that Cancel stops leaves the file where the decoding had come to, read on from there;
// the same return then lands on its line.
TEST(CompressedFile, ACancelledReturnReadsOnFromWhereItStoppedAndLandsWhenRepeated) {
    const std::string content = Records(std::size_t{12} << 20);
    const TempDir dir;
    InputFile file;
    file.Assign(dir.Write("big.sdf.zst", Zstd(content)));
    file.Reset();
    file.SkipToEnd();
    const std::uint64_t target = content.find('\n', std::size_t{10} << 20) + 1;
    int reports = 0;
    file.SetReadObserver([&](std::uint64_t, std::uint64_t) {
        if (++reports == 3) {
            throw ECancelled();
        }
    });
    EXPECT_THROW(file.ReturnTo({target, false}), ECancelled);
    file.SetReadObserver(nullptr);
    const std::uint64_t stoppedAt = file.MarkReadPosition().offset;
    EXPECT_GT(stoppedAt, 0U);
    EXPECT_LT(stoppedAt, target);
    EXPECT_EQ(file.ReadLine(),
              content.substr(stoppedAt, content.find('\n', stoppedAt) - stoppedAt));
    file.ReturnTo({target, false});
    EXPECT_EQ(file.ReadLine(), content.substr(target, content.find('\n', target) - target));
}
