// Saving records: the bytes of each record as they stand, every compressed format read back, the
// format by name, and saves that fail leaving the old file and no temporary file behind.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "sd/RecordIndex.h"
#include "sd/SaveRecords.h"

namespace {

using Records = std::vector<std::int64_t>;
using namespace std::string_literals;

// Takes the running count of saved records and drops it, so a save given this runs to its end. The
// cancelling test passes its own callback, which throws.
const SaveProgress kNoProgress = [](std::int64_t) {};

// Saves the records asked for from a fresh folder and gives the target's bytes as stored. The
// ending of name picks the format, so for a name such as out.sdf.gz the result is still compressed
// and the caller must decode it.
std::string Saved(const std::string& content, const Records& records, std::size_t blockSize,
                  const std::string& name = "out.sdf") {
    const TempDir dir;
    const std::string source = dir.Write("source.sdf", content);
    const std::string target = dir.Path(name);
    // With a null index the save has to find the records in the source by itself;
    // RecordsAreFoundThroughTheIndex covers the other way.
    SaveSdRecords(source, nullptr, records, target, kNoProgress, blockSize);
    return ReadWholeFile(target);
}

// The files in the folder but the source and the ones named.
std::vector<std::string> Leftovers(const TempDir& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
        const std::string name = entry.path().filename().string();
        // The source is passed over only when expected names it too, so callers list source.sdf
        // beside the target.
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            left.push_back(name);
        }
    }
    return left;
}

// Runs each case at three block sizes, as a record's bytes must not depend on where a read happens
// to end.
TEST(SaveRecords, EachRecordIsSavedAsItStandsInTheOrderAsked) {
    struct Case {
        std::string what;
        std::string content;
        Records records;
        std::string expected;
    };
    // Two such runs around "$$$$" make a line of 131076 bytes before its line end, more than 32
    // blocks of 4096. The "$$$$" in its middle still ends the record, so the separator line that
    // follows belongs to record 2 and is not in the expected text.
    const std::string longLine(64 * 1024, 'x');
    // A line holding "$$$$" anywhere ends its record. Where the first line end is CR LF or CR, a
    // lone LF is a byte inside a line: in "a\r\nb\n\r$$$$\r" the second line is "b\n", ended by
    // CR. A last record without a separator gets one, with LF in a file of LF lines and CR LF
    // otherwise, even where the file has only lone CRs. The s suffix keeps the bytes after a NUL,
    // which a plain literal's conversion would cut off.
    const std::vector<Case> cases = {
        {"CR LF, every record",
         "a\r\n1\r\n$$$$\r\nb\r\n$$$$\r\n",
         {1, 2},
         "a\r\n1\r\n$$$$\r\nb\r\n$$$$\r\n"},
        {"LF, in reverse", "a\n$$$$\nb\n$$$$\nc\n$$$$\n", {3, 1}, "c\n$$$$\na\n$$$$\n"},
        {"mixed line ends kept",
         "a\r\nb\n\r$$$$\rc\r\n x$$$$y \r\n",
         {2, 1},
         "c\r\n x$$$$y \r\na\r\nb\n\r$$$$\r"},
        {"a record chosen twice", "a\n$$$$\nb\n$$$$\n", {2, 2}, "b\n$$$$\nb\n$$$$\n"},
        {"the last record without a separator gets one",
         "a\r\n$$$$\r\nb\r\nc",
         {2, 1},
         "b\r\nc\r\n$$$$\r\na\r\n$$$$\r\n"},
        {"a last record ended by its line end", "a\n$$$$\nb\n", {2}, "b\n$$$$\n"},
        {"a one-line last record, CR first", "a\r$$$$\rb", {2}, "b\r\n$$$$\r\n"},
        {"a NUL, and an LF inside a line",
         "a\0b\rc\nd\r\n$$$$\r\n"s,
         {1},
         "a\0b\rc\nd\r\n$$$$\r\n"s},
        {"a line longer than many blocks",
         "a\r\n" + longLine + "$$$$" + longLine + "\r\n$$$$\r\n",
         {1},
         "a\r\n" + longLine + "$$$$" + longLine + "\r\n"},
        {"nothing after the end-of-file byte", "a\r\n$$$$\r\nb\x1a$$$$\r\n", {2}, "b\r\n$$$$\r\n"},
    };
    for (const Case& c : cases) {
        // At 1 every CR LF pair and every "$$$$" is split between blocks, at 3 no "$$$$" fits in
        // one block, and at 4096 each case but the long line fits whole.
        for (const std::size_t blockSize : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(c.what + ", block size " + std::to_string(blockSize));
            EXPECT_EQ(Saved(c.content, c.records, blockSize), c.expected);
        }
    }
}

std::string Gunzip(const std::string& bytes) {
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer instead of
    // its own, so a bare zlib stream fails here.
    inflateInit2(&stream, 15 + 16);
    std::string out;
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    // inflate gives Z_OK while there is more to do and Z_STREAM_END once the trailer has matched.
    // Input cut short ends in Z_BUF_ERROR, which leaves the loop too and fails the expectation
    // below.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left unused, so the difference is what this round produced.
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

std::string Unzstd(const std::string& bytes) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::string out;
    char chunk[65536];
    // Starts above zero so that empty input, which never enters the loop, fails the expectation
    // below. The decoder returns 0 only when a frame is fully decoded and flushed; an error code
    // or a frame cut short leaves it nonzero.
    std::size_t left = 1;
    while (in.pos < in.size && !ZSTD_isError(left)) {
        ZSTD_outBuffer piece{chunk, sizeof chunk, 0};
        left = ZSTD_decompressStream(context, &piece, &in);
        out.append(chunk, piece.pos);
    }
    ZSTD_freeDCtx(context);
    EXPECT_EQ(left, 0u);
    return out;
}

std::string Bunzip2(const std::string& bytes) {
    // The one-call decoder needs its whole output buffer up front: 200 times the input plus 1024,
    // so 10 bytes get room for 3024. Content that needs more makes the call return an error
    // instead of a shortened text.
    std::string out(bytes.size() * 200 + 1024, '\0');
    // Goes in as the buffer's capacity and comes back as the decoded length, which the resize
    // below relies on.
    auto length = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(bytes.data()),
                                         static_cast<unsigned int>(bytes.size()), 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

std::string Unxz(const std::string& bytes) {
    // The decoder's memory limit, set to the highest value so that it never stops a decode.
    std::uint64_t memory = UINT64_MAX;
    std::string out(bytes.size() * 200 + 1024, '\0');
    // Both positions start at 0 and are moved by the decoder; afterwards got is the decoded
    // length.
    std::size_t in = 0;
    std::size_t got = 0;
    EXPECT_EQ(lzma_stream_buffer_decode(
                  &memory, 0, nullptr, reinterpret_cast<const std::uint8_t*>(bytes.data()), &in,
                  bytes.size(), reinterpret_cast<std::uint8_t*>(out.data()), &got, out.size()),
              LZMA_OK);
    out.resize(got);
    return out;
}

TEST(SaveRecords, EveryRecordSavedGivesTheFileBackPlainAndThroughEachCompressor) {
    struct Format {
        std::string name;
        std::string (*decode)(const std::string&);
    };
    // A null decoder marks the plain format. The upper-case name also shows that the ending is
    // matched without regard to case.
    const std::vector<Format> formats = {{"out.sdf", nullptr},
                                         {"OUT.SD.GZ", Gunzip},
                                         {"out.sdf.zst", Unzstd},
                                         {"out.sdf.bz2", Bunzip2},
                                         {"out.sdf.xz", Unxz}};
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    ASSERT_FALSE(sample.empty());
    // The list must name every record of the sample in file order, or the saved bytes could not
    // equal the whole file.
    Records all(47);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Record numbers start at 1, so all runs from 1 to 47.
        all[i] = static_cast<std::int64_t>(i) + 1;
    }
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        const std::string content = WithLineEnds(sample, lineEnd);
        for (const Format& format : formats) {
            SCOPED_TRACE(format.name + (lineEnd == "\n" ? ", LF" : ", CR LF"));
            const std::string saved = Saved(content, all, 509, format.name);
            EXPECT_EQ(format.decode ? format.decode(saved) : saved, content);
        }
    }
}

// Takes records out of file order through an index built beforehand, and compares the returned
// totals with the file written.
TEST(SaveRecords, RecordsAreFoundThroughTheIndex) {
    const TempDir dir;
    std::string content;
    for (int record = 1; record <= 300; ++record) {
        content += "r" + std::to_string(record) + "\r\n$$$$\r\n";
    }
    const std::string source = dir.Write("source.sdf", content);
    InputFile file(64);
    // Assign names the path and Reset opens it; the index is then tied to this file's identity
    // before it is filled.
    file.Assign(source);
    file.Reset();
    RecordIndex index(*file.Identity());
    IndexRecords(file, index, 256, std::stop_token(), [] {});
    const std::string target = dir.Path("out.sdf");
    const SavedRecords saved =
        SaveSdRecords(source, &index, {250, 3, 299, 300}, target, kNoProgress, 64);
    EXPECT_EQ(ReadWholeFile(target),
              "r250\r\n$$$$\r\nr3\r\n$$$$\r\nr299\r\n$$$$\r\nr300\r\n$$$$\r\n");
    EXPECT_EQ(saved.records, 4);
    // Three records of 12 bytes and one of 10 ("r3", CR LF, separator line) make 46 bytes.
    EXPECT_EQ(saved.bytes, ReadWholeFile(target).size());
    // 301 is one past the last record: a number the file does not hold is an error, not an empty
    // save.
    EXPECT_THROW(SaveSdRecords(source, &index, {301}, target, kNoProgress, 64), EWriteError);
}

TEST(SaveRecords, FormatIsChosenByTheNamesEnding) {
    struct Case {
        std::string name;
        SaveFormat::Kind kind;
        Compression compression;
    };
    // Only the ending of the file name counts: "dir.csv/A.SD" is SD although its folder ends in
    // .csv.
    const std::vector<Case> cases = {
        {"a.sdf", SaveFormat::Kind::Sd, Compression::None},
        {"dir.csv/A.SD", SaveFormat::Kind::Sd, Compression::None},
        {"a.sdf.gz", SaveFormat::Kind::Sd, Compression::Gzip},
        {"a.sd.ZST", SaveFormat::Kind::Sd, Compression::Zstd},
        {"a.sdf.bz2", SaveFormat::Kind::Sd, Compression::Bzip2},
        {"a.sdf.xz", SaveFormat::Kind::Sd, Compression::Xz},
        {"hits.CSV", SaveFormat::Kind::Csv, Compression::None},
        {"hits.tsv", SaveFormat::Kind::Tsv, Compression::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveFormat format = SaveFormatFor(c.name);
        EXPECT_EQ(format.kind, c.kind);
        EXPECT_EQ(format.compression, c.compression);
    }
    // Refused are an unknown ending, a compression with no SD ending before it, a compressed CSV,
    // a name without a dot, and a compression that is not among the supported ones.
    for (const std::string refused : {"a.txt", "a.gz", "a.csv.gz", "sdf", "a.sdf.zip"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(SaveFormatFor(refused), EWriteError);
    }
}

// Each failing save leaves the existing target as it was and nothing else in its folder.
TEST(SaveRecords, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    const std::string content = "a\r\n$$$$\r\nb\r\n$$$$\r\nc\r\n$$$$\r\n";
    const auto expectUntouched = [&](const TempDir& dir, const std::string& target,
                                     const std::vector<std::string>& names) {
        // A prefix is compared because the full-disk case writes more after content.
        EXPECT_TRUE(ReadWholeFile(dir.Path("source.sdf")).starts_with(content));
        EXPECT_EQ(ReadWholeFile(target), "old");
        EXPECT_EQ(Leftovers(dir, names), std::vector<std::string>{});
    };
    {
        SCOPED_TRACE("cancelled after the first record");
        const TempDir dir;
        const std::string source = dir.Write("source.sdf", content);
        const std::string target = dir.Write("out.sdf.gz", "old");
        // The callback throws once record 1 is counted, with two still to come and the gzip output
        // begun. The exception must reach the caller as ECancelled, not turned into a write error.
        EXPECT_THROW(SaveSdRecords(source, nullptr, {1, 2, 3}, target,
                                   [](std::int64_t saved) {
                                       if (saved == 1) {
                                           throw ECancelled();
                                       }
                                   }),
                     ECancelled);
        expectUntouched(dir, target, {"source.sdf", "out.sdf.gz"});
    }
    {
        SCOPED_TRACE("the file being read, by its path, a link and a hard link");
        const TempDir dir;
        const std::string source = dir.Write("source.sdf", content);
        std::filesystem::create_symlink(source, dir.Path("link.sdf"));
        std::filesystem::create_hard_link(source, dir.Path("hard.sdf"));
        // The link and the hard link have paths unlike the source's, so comparing paths as text
        // would let both through. The message names the target as asked for, not the source behind
        // it.
        for (const std::string name : {"source.sdf", "link.sdf", "hard.sdf"}) {
            try {
                SaveSdRecords(source, nullptr, {1}, dir.Path(name), kNoProgress);
                // Reached only when the save did not throw.
                ADD_FAILURE() << name << " was written";
            } catch (const EWriteError& refused) {
                EXPECT_EQ(refused.Message(),
                          name + " is the file being viewed: the viewer never writes over a file "
                                 "it reads");
            }
        }
        EXPECT_EQ(ReadWholeFile(source), content);
        EXPECT_EQ(Leftovers(dir, {"source.sdf", "link.sdf", "hard.sdf"}),
                  std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a write the system refuses, as on a full disk");
        const TempDir dir;
        // The run of 64 KiB after the third separator is a fourth record, which takes the output
        // well past the child's limit of 4096 bytes.
        const std::string source = dir.Write("source.sdf", content + std::string(64 * 1024, 'x'));
        const std::string target = dir.Write("out.sdf", "old");
        // The limit holds in a child only: past it, writes fail as on a full disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default this signal kills a process that writes past its file size limit.
            // Ignored, the write fails with an error instead, which the save has to report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The exit status tells the parent what happened: 0 the expected error naming the
            // target, 1 no error, 2 another message, 3 another exception. _exit ends the child at
            // once, so it neither runs destructors on the folder the parent still uses nor goes on
            // with the remaining tests.
            try {
                SaveSdRecords(source, nullptr, {1, 2, 3, 4}, target, kNoProgress);
            } catch (const EWriteError& failure) {
                const bool named =
                    std::string(failure.what()).find("Could not write out.sdf: ") == 0;
                ::_exit(named ? 0 : 2);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself; one killed by a
        // signal stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        expectUntouched(dir, target, {"source.sdf", "out.sdf"});
    }
}

TEST(SaveRecords, ACopyHoldsTheBytesASaveWouldAndNoMoreThanItsLimit) {
    const TempDir dir;
    const std::string content = "a\r\n\r\n\r\n$$$$\r\nb\r\n\r\n\r\n$$$$\r\nc\r\nend";
    const std::string source = dir.Write("source.sdf", content);
    // Record 3 has no separator in the source and gets one in the copy, as in a save; the blank
    // lines of record 1 are kept.
    EXPECT_EQ(SdTextOf(source, nullptr, {3, 1}, kNoProgress),
              "c\r\nend\r\n$$$$\r\na\r\n\r\n\r\n$$$$\r\n");

    const std::string record = "big\n" + std::string(1 << 20, 'x') + "\n$$$$\n";
    std::string big;
    // Adds a record while the size so far is within the limit, so big ends as the first whole
    // number of records above it, and one record fewer is within it.
    for (std::uint64_t bytes = 0; bytes <= kMaxCopiedRecordBytes; bytes += record.size()) {
        big += record;
    }
    const std::string bigSource = dir.Write("big.sdf", big);
    Records all;
    for (std::int64_t i = 1; i * record.size() <= big.size(); ++i) {
        all.push_back(i);
    }
    EXPECT_THROW(SdTextOf(bigSource, nullptr, all, kNoProgress), EWriteError);
    // Without the last record the total is back within the limit, so the same call must now return
    // the text in full.
    all.pop_back();
    EXPECT_EQ(SdTextOf(bigSource, nullptr, all, kNoProgress).size(), big.size() - record.size());
}

} // namespace
