// Telling a file that grew by appending from one changed otherwise, and both from one unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TempDir.h"
#include "io/FileChange.h"

namespace {

// Each case writes a file, takes its version with VersionAt, then runs steps that alter the file
// on disk, and checks after each step what CheckFile makes of it against that version. One
// FileVersion serves the whole case: the expected results need Grown to move it on to the longer
// file, and Changed to leave it alone until VersionAt is called again. The cases pair changes that
// look alike by size, time or content but must be told apart.
const std::string kRecord = "name\n  M  END\n> <ID>\n7\n\n$$$$\n";

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Writes through the same inode, as an editor saving in place does.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A time apart from any the file was written at, so a coarse clock cannot hide the touch.
void Touch(const std::string& path) {
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Step {
    std::function<void(const TempDir&, const std::string&)> change;
    FileChange expected;
};

struct Case {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
};

// Captures the bytes by value, since the steps live on in kCases long after a temporary such as
// kRecord + kRecord is gone.
auto Appending(const std::string& bytes) {
    return [bytes](const TempDir&, const std::string& path) { Append(path, bytes); };
}

// Must stand before kCases, which copies it and kRecord: globals of one source file are
// initialised in the order they are defined.
const std::string kLongLastBytes(FileVersion::kLastBytes * 3, 'x');

const std::vector<Case> kCases = {
    {"whole records appended",
     kRecord,
     {{Appending(kRecord + kRecord), FileChange::Grown}, {Appending(kRecord), FileChange::Grown}}},
    {"half a record, then the rest",
     kRecord,
     {{Appending(kRecord.substr(0, 9)), FileChange::Grown},
      {Appending(kRecord.substr(9)), FileChange::Grown}}},
    {"a last line without its line end, then its line end",
     kRecord + "name",
     {{Appending(" more"), FileChange::Grown}, {Appending("\n"), FileChange::Grown}}},
    {"a CR LF split between appends",
     "name\r",
     {{Appending("\n  M  END\r\n$$$$\r"), FileChange::Grown},
      {Appending("\n"), FileChange::Grown}}},
    {"appended to an empty file", "", {{Appending(kRecord), FileChange::Grown}}},
    {"appended to a file longer than the bytes checked",
     kLongLastBytes,
     {{Appending(kRecord), FileChange::Grown}}},
    {"nothing done", kRecord, {{[](const TempDir&, const std::string&) {}, FileChange::Unchanged}}},
    {"touched without change",
     kRecord,
     {{[](const TempDir&, const std::string& path) { Touch(path); }, FileChange::Unchanged},
      {Appending(kRecord), FileChange::Grown}}},
    {"rewritten in place with fewer records",
     kRecord + kRecord,
     {{[](const TempDir&, const std::string& path) { RewriteInPlace(path, kRecord); },
       FileChange::Changed}}},
    {"rewritten in place, longer, its old end's bytes changed",
     kRecord,
     {{[](const TempDir&, const std::string& path) {
           // 64 bytes replace 29, so size alone would pass for growth. The first 29 bytes now
           // close with "7\n" where the old file closed with "$$$$\n", and that gives the rewrite
           // away.
           RewriteInPlace(path, "other\n" + kRecord + kRecord);
       },
       FileChange::Changed}}},
    {"rewritten in place, as long, its last byte other",
     kLongLastBytes,
     {{[](const TempDir&, const std::string& path) {
           // Dropping one x and adding a y keeps the length, so the result rests on the last byte
           // being compared.
           RewriteInPlace(path, kLongLastBytes.substr(1) + "y");
           Touch(path);
       },
       FileChange::Changed}}},
    {"cut",
     kRecord + kRecord,
     {{[](const TempDir&, const std::string& path) {
           std::filesystem::resize_file(path, kRecord.size());
       },
       FileChange::Changed}}},
    {"another file renamed over the path",
     kRecord,
     {{[](const TempDir& dir, const std::string& path) {
           // The new file is longer and begins with the very bytes of the old one, so by content
           // it looks like an append. What tells them apart is that another file now stands under
           // the path.
           const std::string other = dir.Write("other.sdf", kRecord + kRecord);
           std::filesystem::rename(other, path);
       },
       FileChange::Changed}}},
    {"deleted",
     kRecord,
     {{[](const TempDir&, const std::string& path) { std::filesystem::remove(path); },
       FileChange::Changed}}},
    {"grown, then cut back to its old size",
     kRecord,
     {{Appending(kRecord), FileChange::Grown},
      {[](const TempDir&, const std::string& path) {
           // The file is back to the 29 bytes it started with. Changed is expected because the
           // step before moved the version on to 58 bytes; against the first version this would be
           // the same content again.
           std::filesystem::resize_file(path, kRecord.size());
       },
       FileChange::Changed}}},
};

TEST(FileChangeTest, TellsEachChangeFromTheVersionSeenLast) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = dir.Write("watched.sdf", c.initial);
        std::optional<FileVersion> seen = VersionAt(path);
        // An assertion rather than an expectation, because the steps below dereference the
        // optional.
        ASSERT_TRUE(seen);
        for (const Step& step : c.steps) {
            step.change(dir, path);
            EXPECT_EQ(CheckFile(path, *seen), step.expected);
        }
    }
}

// The bar stays up until a reload takes the new version.
TEST(FileChangeTest, AChangedFileStaysChangedUntilSeenAnew) {
    const TempDir dir;
    const std::string path = dir.Write("watched.sdf", kRecord + kRecord);
    std::optional<FileVersion> seen = VersionAt(path);
    ASSERT_TRUE(seen);
    RewriteInPlace(path, kRecord);
    EXPECT_EQ(CheckFile(path, *seen), FileChange::Changed);
    // The file now has 69 bytes, more than the 58 of the version seen, and is a plain append to
    // the 29 bytes just checked. Had the first Changed moved the version on, this would come back
    // as Grown.
    Append(path, "other\n$$$$\n" + kRecord);
    EXPECT_EQ(CheckFile(path, *seen), FileChange::Changed);
    seen = VersionAt(path);
    ASSERT_TRUE(seen);
    EXPECT_EQ(CheckFile(path, *seen), FileChange::Unchanged);
}

TEST(FileChangeTest, NoVersionOfAMissingFileOrAFolder) {
    const TempDir dir;
    EXPECT_FALSE(VersionAt(dir.Path("missing.sdf")));
    EXPECT_FALSE(VersionAt(dir.Path("")));
}

} // namespace
