// The records as a table: rows hold what "Go!" shows and come from a feed that never keeps its
// asker waiting, the field names come in first-met order, the sort orders numbers, texts, empty
// values and missing fields as the window promises, and every pass tells how it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Errors.h"
#include "RowOf.h"
#include "TempDir.h"
#include "TestText.h"
#include "sd/FieldNamePass.h"
#include "sd/RecordRowCache.h"
#include "sd/RecordRowFeed.h"
#include "sd/RecordRows.h"
#include "sd/SortPass.h"
#include "text/TextRules.h"
#include "view/Viewer.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Flattens a row to name and value pairs in file order, repeats included. A field's cut mark is
// dropped, so tests that care about it check the row itself.
Fields FieldsOf(const RecordRow& row) {
    Fields fields;
    for (const DataField& field : row.fields) {
        fields.emplace_back(field.name, field.value);
    }
    return fields;
}

// An upper bound on each wait, not a delay: a wait returns as soon as its condition holds, so only
// a hang costs the whole time.
constexpr std::chrono::seconds kPatience{20};

// A failed ASSERT leaves only this helper, not the test that called it, so the caller's checks
// still run after a timeout and fail on their own.
void WaitForEnd(const RecordPass& pass) {
    ASSERT_TRUE(pass.WaitFor(kPatience));
}

// What a feed has read, waited for as the window waits: for its notice, never by polling.
class FeedWaiter {
public:
    // The callback holds a bare pointer to this waiter, so the waiter must outlive whatever was
    // given the callback.
    RecordRowFeed::Notice Notice() {
        return [this] {
            {
                // The lock covers the count alone and is gone before the wake-up, so a woken
                // waiter does not block at once on the same mutex.
                const std::lock_guard lock(mutex_);
                ++notices_;
            }
            noticed_.notify_all();
        };
    }
    // Waits for the notices after the seen-th; false when none came in time.
    bool WaitPast(int seen) {
        std::unique_lock lock(mutex_);
        // Compares a count rather than waiting for a bare signal, so a notice that came before the
        // wait began is not lost: with seen 2 and three notices told, it returns at once.
        return noticed_.wait_for(lock, kPatience, [&] { return notices_ > seen; });
    }
    int Notices() {
        const std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    std::condition_variable noticed_;
    int notices_ = 0;
};

// Rows as the table gets them: from the cache where held, else asked of the feed and held once
// read.
class FedRows {
public:
    // The members are built in the order they are declared: index_ takes over the pointer before
    // feed_ reads it, and waiter_ exists before feed_ takes its notice. Destruction runs
    // backwards, so the feed goes before the waiter that it notifies.
    FedRows(const std::string& path, std::shared_ptr<const RecordIndex> index)
        : index_(std::move(index)),
          feed_(RecordRowFeed::FileSource(path, index_), waiter_.Notice()) {}
    const RecordIndex* Index() const { return index_.get(); }
    // Gives no value only when a notice failed to come in time. A record past the end of the file
    // or in a chunk that failed still comes back as a held row, with a null row pointer.
    std::optional<HeldRow> Row(std::int64_t record) {
        std::optional<HeldRow> held = cache_.Find(record);
        while (!held) {
            // Must be read before the ask. Read after it, the count could already include the
            // notice of a quick read, and the wait would then run out although the chunk had
            // arrived.
            const int seen = waiter_.Notices();
            feed_.Ask(RecordRowCache::ChunkStart(record));
            if (!waiter_.WaitPast(seen)) {
                ADD_FAILURE() << "record " << record << " never arrived";
                return std::nullopt;
            }
            // Everything read so far goes to the cache, not just the chunk asked for. If the
            // record is still not held after that, the loop asks again.
            for (RowChunk& chunk : feed_.TakeRead()) {
                cache_.Add(std::move(chunk));
            }
            held = cache_.Find(record);
        }
        return held;
    }

private:
    std::shared_ptr<const RecordIndex> index_;
    RecordRowCache cache_;
    FeedWaiter waiter_;
    RecordRowFeed feed_;
};

// Needs a viewer that has a file open. Returns only after indexing ended, so that callers can use
// the total and do not race a growing index.
std::shared_ptr<const RecordIndex> IndexOf(Viewer& viewer) {
    viewer.StartIndexing();
    viewer.Index()->WaitForEnd({});
    return viewer.Index();
}

TEST(RecordTable, RowsHoldTitleFieldsAndMolfile) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string title;
        Fields fields;
        // Tells only whether the molfile text is non-empty, not what it holds.
        bool molfile;
    };
    // The first case also shows that text after the closing '>' of a header, here "(1)", is not
    // part of the name. In the last case two stray lines follow the title, and they alone make no
    // molfile.
    const Case cases[] = {
        {"fields after a molfile, one empty, one of two lines",
         {"ethanol",
          "  test",
          "",
          "  3  2  0  0  0  0            999 V2000",
          "    0.0000    0.0000    0.0000 C   0  0",
          "    1.2990    0.7500    0.0000 C   0  0",
          "    2.5981    0.0000    0.0000 O   0  0",
          "  1  2  1  0",
          "  2  3  1  0",
          "M  END",
          ">  <ID>",
          "E-1",
          "",
          "> <empty>",
          "",
          ">  <note> (1)",
          "first",
          "second",
          "",
          "$$$$"},
         "ethanol",
         {{"ID", "E-1"}, {"empty", ""}, {"note", "first\nsecond"}},
         true},
        {"no molfile, headers without empty lines between them",
         {"title", "> <a>", "1", "> <b>", "2", "$$$$"},
         "title",
         {{"a", "1"}, {"b", "2"}},
         false},
        {"a header with no value before the next header is an empty value",
         {"t", "> <a>", "> <b>", "x", "$$$$"},
         "t",
         {{"a", ""}, {"b", "x"}},
         false},
        {"a line after the empty line is no value; a record ends at its separator",
         {"t", "> <a>", "1", "", "stray", "$$$$", "> <b>", "2"},
         "t",
         {{"a", "1"}},
         false},
        {"a separator as the first line is the title and the whole record",
         {"$$$$", "> <a>", "1"},
         "$$$$",
         {},
         false},
        {"not headers: no leading '>', no closing '>', the title",
         {"> <title>", " > <x>", "> <open", "$$$$"},
         "> <title>",
         {},
         false},
    };
    for (const Case& test : cases) {
        const RecordRow row = RowOf(test.lines);
        EXPECT_EQ(row.title, test.title) << test.what;
        EXPECT_EQ(FieldsOf(row), test.fields) << test.what;
        EXPECT_EQ(!row.molfile.empty(), test.molfile) << test.what;
    }
}

TEST(RecordTable, HugeValuesAndRecordsStayWithinBounds) {
    const std::string huge(3 * RecordRowBuilder::kMaxKeptValue, 'v');
    // The value has two lines, each three times the limit. The first already fills the kept part,
    // so the expected value is its beginning alone. The field after it must still be found:
    // cutting a value does not end the record.
    const RecordRow row = RowOf({"t", "> <big>", huge, huge, "", "> <after>", "1", "$$$$"});
    ASSERT_EQ(row.fields.size(), 2U);
    EXPECT_EQ(row.fields[0].value, huge.substr(0, RecordRowBuilder::kMaxKeptValue));
    EXPECT_TRUE(row.fields[0].cut);
    EXPECT_EQ(row.fields[1].value, "1");

    // A record longer than a row reads is cut, and the next row still starts where it should.
    TempDir dir;
    // Field a stands at the start, well inside the limit, and the empty line closes its value, so
    // the filler lines that follow do not count as part of it.
    std::string bytes = "big\n> <a>\n1\n\n";
    const std::string line(RecordRowBuilder::kMaxLineBytes, 'x');
    // Filler is added until the record is longer than kMaxRecordBytes, which puts the field "late"
    // past the part that is read.
    while (bytes.size() <= RecordRowBuilder::kMaxRecordBytes) {
        bytes += line + "\n";
    }
    bytes += "> <late>\n2\n$$$$\nnext\n> <a>\n3\n$$$$\n";
    RecordRowReader reader(dir.Write("big.sdf", bytes));
    // Five rows are asked for from record 1 on, but the file has two records, so two come back.
    const std::vector<RecordRow> rows = reader.Read(nullptr, 1, 5);
    ASSERT_EQ(rows.size(), 2U);
    // This mark belongs to the whole row: fields may be missing from it. The mark on a field tells
    // only that its value was shortened.
    EXPECT_TRUE(rows[0].cut);
    EXPECT_EQ(FieldsOf(rows[0]), (Fields{{"a", "1"}}));
    EXPECT_EQ(rows[1].title, "next");
    EXPECT_EQ(FieldsOf(rows[1]), (Fields{{"a", "3"}}));
}

// A line longer than a row reads is passed, not held: it shows as the refused line, and one that
// holds the separator ends its record as it does for "Go!", with or without the index.
TEST(RecordTable, HugeLinesArePassedAndASeparatorInOneEndsTheRecord) {
    const std::string huge(4 * RecordRowBuilder::kMaxLineBytes, 'v');
    // Puts the separator in the middle, after twice kMaxLineBytes of other text, so it is found
    // only if the part of the line that is passed over is searched too.
    const std::string hugeSeparator =
        huge.substr(0, huge.size() / 2) + "$$$$" + huge.substr(huge.size() / 2);
    TempDir dir;
    // Four records: a huge value, a huge title, a value line that holds the separator, and a plain
    // one. The third has no "$$$$" line of its own, so if its huge line did not end it, r4 would
    // be swallowed and the total would be 3.
    const std::string path = dir.Write(
        "huge.sdf", "r1\n> <big>\n" + huge + "\n\n> <after>\n1\n\n$$$$\n" + huge +
                        "\n> <a>\n2\n$$$$\nr3\n> <a>\n" + hugeSeparator + "\nr4\n> <c>\n4\n$$$$\n");
    Viewer viewer(InputFile::kDefaultBlockSize, 2);
    viewer.Open(path);
    const std::shared_ptr<const RecordIndex> index = IndexOf(viewer);
    ASSERT_EQ(index->Total(), 4);
    // A null index makes the reader find the records by itself from the start of the file; both
    // ways must give the same rows.
    for (const RecordIndex* through : {index.get(), static_cast<const RecordIndex*>(nullptr)}) {
        RecordRowReader reader(path, 4096);
        const std::vector<RecordRow> rows = reader.Read(through, 1, 10);
        ASSERT_EQ(rows.size(), 4U);
        const std::string refused(LineView::kRefusedLine);
        EXPECT_EQ(FieldsOf(rows[0]), (Fields{{"big", refused}, {"after", "1"}}));
        EXPECT_EQ(rows[1].title, refused);
        EXPECT_EQ(FieldsOf(rows[1]), (Fields{{"a", "2"}}));
        // The line with the separator ends the record and is not taken as a value, not even as the
        // refused line, so field a stays empty.
        EXPECT_EQ(FieldsOf(rows[2]), (Fields{{"a", ""}}));
        EXPECT_EQ(rows[3].title, "r4");
        EXPECT_EQ(FieldsOf(rows[3]), (Fields{{"c", "4"}}));
        // Starts directly at the last record, so the count must be right across the three records
        // with huge lines before it.
        EXPECT_EQ(RecordRowReader(path).Read(through, 4, 1).front().title, "r4");
    }
    FieldNamePass names(path);
    WaitForEnd(names);
    // The names after each huge line are still found, and "a", met in two records, is listed once.
    EXPECT_EQ(names.NamesFrom(0), (std::vector<std::string>{"big", "after", "a", "c"}));
}

// Every field of every record, as the cache reads it through the index, against the record that
// "Go!" shows; the records read from the last to the first, so that each chunk is read anew.
void ExpectRowsAsGoShowsThem(const std::string& path, std::size_t blockSize,
                             std::uint64_t spacing) {
    // The viewer gives the expected rows, while the cache reads the same file by its path and
    // shares only the viewer's index. An error in either way of finding a record shows up as a
    // difference.
    Viewer viewer(blockSize, spacing);
    viewer.Open(path);
    FedRows cache(path, IndexOf(viewer));
    // An unknown total becomes 0 and fails the next check instead of being dereferenced.
    const std::int64_t total = cache.Index()->Total().value_or(0);
    ASSERT_GT(total, 40) << path;
    std::int64_t withFields = 0;
    for (std::int64_t record = total; record >= 1; --record) {
        MemoryLineView view;
        viewer.GotoRecord(view, std::to_string(record));
        // The lines the view shows go through the row rules, so both sides are compared as rows.
        const RecordRow expected = RowOf(ViewLines(view));
        const std::optional<HeldRow> held = cache.Row(record);
        ASSERT_TRUE(held) << path << " " << record;
        // The failure text is dereferenced only when this check fails, which is just when the
        // pointer is not null.
        ASSERT_EQ(held->failure, nullptr) << path << " " << record << ": " << *held->failure;
        const RecordRow* row = held->row;
        ASSERT_NE(row, nullptr) << path << " " << record;
        EXPECT_EQ(row->title, expected.title) << path << " " << record;
        EXPECT_EQ(FieldsOf(*row), FieldsOf(expected)) << path << " " << record;
        EXPECT_EQ(row->molfile, expected.molfile) << path << " " << record;
        // Counts the records with at least one field. Compared with the total after the loop, it
        // keeps the test from passing on two sides that agree on empty rows.
        withFields += row->fields.empty() ? 0 : 1;
    }
    EXPECT_EQ(withFields, total) << path;
    // A whole chunk beyond the last record always falls in a later chunk, one without any rows.
    // With chunks of 64 and a total of 100, record 164 lies in the chunk that starts at 129. The
    // answer must be "no such row", which is neither a failure nor "not read yet".
    const std::optional<HeldRow> past = cache.Row(total + RecordRowCache::kChunkRows);
    ASSERT_TRUE(past) << path;
    EXPECT_EQ(past->row, nullptr) << path;
    EXPECT_EQ(past->failure, nullptr) << path;
}

// In both line-end styles, with landmarks inside the file.
TEST(RecordTable, CacheRowsMatchTheRecordsGoShows) {
    TempDir dir;
    const std::string sample = ReadWholeFile(SDVIEW_TEST_DATA "/cdk2.sdf");
    // The sample must have plain '\n' ends, or the two rounds below would not test two clean
    // line-end styles.
    ASSERT_EQ(sample.find('\r'), std::string::npos);
    for (const std::string& lineEnd : {std::string("\n"), std::string("\r\n")}) {
        // The second round writes over the same file; the viewer and the feed of the first are
        // gone by then, as they live only inside the call.
        ExpectRowsAsGoShowsThem(dir.Write("cdk2.sdf", WithLineEnds(sample, lineEnd)), 4096, 4096);
    }
}

// Real files as a chemistry package ships them, where installed.
TEST(RecordTable, CacheRowsMatchGoOnTheSDFilesOfRDKitData) {
    const std::filesystem::path root = SDVIEW_RDKIT_DATA;
    if (root.empty()) {
        GTEST_SKIP() << "rdkit-data is not installed";
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".sdf") {
            ++files;
            ExpectRowsAsGoShowsThem(entry.path().string(), InputFile::kDefaultBlockSize,
                                    RecordIndex::kLandmarkSpacing);
        }
    }
    // Without this, a folder that holds no .sdf file would pass without a single comparison.
    EXPECT_GT(files, 0);
}

TEST(RecordTable, FieldNamesComeInTheOrderFirstMet) {
    TempDir dir;
    const std::string path = dir.Write(
        "names.sdf", "r1\n> <b>\n1\n\n> <a>\n2\n\n$$$$\nr2\n> <c>\n\n> <a>\n3\n$$$$\nr3\n$$$$\n");
    FieldNamePass pass(path);
    WaitForEnd(pass);
    EXPECT_EQ(pass.Now(), RecordPass::State::Done);
    EXPECT_EQ(pass.NamesFrom(0), (std::vector<std::string>{"b", "a", "c"}));
    // The argument is the number of names the caller already has, so one that follows a running
    // pass can fetch just the new ones; asking from the full count gives an empty list.
    EXPECT_EQ(pass.NamesFrom(2), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(pass.NamesFrom(3).empty());
}

TEST(RecordTable, NumbersParseInDecimalNotationOnly) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    // "inf", "nan" and "0x10" are here because strtod would accept them. Blanks around a number
    // are allowed, but other text after it, as in "12 mg", makes the whole value no number.
    const Case cases[] = {
        {"12", 12},  {" -1.5 ", -1.5}, {"+2e3", 2000}, {".5", 0.5}, {"1E-2", 0.01}, {"\t7\t", 7},
        {"", {}},    {"  ", {}},       {"inf", {}},    {"nan", {}}, {"0x10", {}},   {"1,5", {}},
        {"--1", {}}, {"+-1", {}},      {"12 mg", {}},  {"-", {}},   {"e5", {}},     {"1.2.3", {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(SortPass::ParseNumber(test.text), test.number) << test.text;
    }
}

TEST(RecordTable, SortOrdersNumbersTextsEmptyAndMissing) {
    // Each record: its value of field v, or none for a record without the field.
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> values;
        bool descending;
        // Record numbers, counted from 1, in the order the sort should give.
        std::vector<std::uint32_t> order;
        bool numeric;
    };
    // Both texts agree in their first kTextKeyBytes bytes and differ only in the byte after.
    // Folded, 'A' comes before 'B', so longB goes first; a sort by the shortened key alone would
    // see a tie and keep file order.
    const std::string longA = std::string(SortPass::kTextKeyBytes, 'k') + "b";
    const std::string longB = std::string(SortPass::kTextKeyBytes, 'k') + "A";
    // Traced for the first case: the values are 10, missing, 9, empty, -25 and 10. By number that
    // gives records 5, 3, then 1 and 6 as a tie in file order, then 4 for empty and 2 for missing.
    // In the '_' case, folding to lower case instead would put '_' (0x5F) before 'y' (0x79) and
    // change the order.
    const Case cases[] = {
        {"numbers by value, not as text; empty then missing last",
         {"10", std::nullopt, "9", "", "-2.5e1", "1e1"},
         false,
         {5, 3, 1, 6, 4, 2},
         true},
        {"descending keeps empty and missing last and ties in file order",
         {"1", "", "3", "1", std::nullopt, "2"},
         true,
         {3, 6, 1, 4, 2, 5},
         true},
        {"one value that is no number makes the order textual, case folded",
         {"b", "10", "A", "9", "a"},
         false,
         {2, 4, 3, 5, 1},
         false},
        {"bytes above ASCII sort after it; '_' sorts after upper-cased letters",
         {"\xc3\xa9", "_x", "z", "Y"},
         false,
         {4, 3, 2, 1},
         false},
        {"keys that tie at full length are ordered by the whole value",
         {longA, longB, longA, "k"},
         false,
         {4, 2, 1, 3},
         false},
        {"the same, descending", {longA, longB, "k"}, true, {1, 2, 3}, false},
        {"no record has the field", {std::nullopt, std::nullopt}, false, {1, 2}, false},
    };
    TempDir dir;
    for (const Case& test : cases) {
        std::string bytes;
        for (const std::optional<std::string>& value : test.values) {
            // Each record has another field, so a record without v is one that lacks the name, not
            // one that lacks data.
            bytes += "title\n> <other>\nx\n\n";
            if (value) {
                bytes += "> <v>\n" + *value + "\n\n";
            }
            bytes += "$$$$\n";
        }
        const std::string path = dir.Write("sort.sdf", bytes);
        Viewer viewer(4096, 64);
        viewer.Open(path);
        // The flag in the column chooses the title; false means the field named after it.
        SortPass pass(path, IndexOf(viewer), {false, "v"}, test.descending);
        WaitForEnd(pass);
        EXPECT_EQ(pass.Now(), RecordPass::State::Done) << test.what;
        EXPECT_EQ(pass.Order(), test.order) << test.what;
        EXPECT_EQ(pass.Numeric(), test.numeric) << test.what;
    }
}

// The sort's block scan against a plain model: the rows the line-by-line rules build, ordered by
// the first line of the field's value, over random records read in blocks of every small size.
TEST(RecordTable, SortScanAgreesWithTheRowsOverRandomRecordsAndBlocks) {
    // The pieces sit at the edges of the rules: separators inside a line or inside a header, text
    // after the closing '>', a header moved in by a blank, and a bare "v". Random order also
    // brings repeated fields and values of several lines.
    const std::vector<std::string> pieces = {
        "> <v>", "> <w>",  "v",          "",           "12",     "-3.5",   "abc",   "ABD",
        "$$$$",  "x$$$$y", "> <v> $$$$", "> $$$$ <v>", "> <v>x", ">  <v>", " > <v>"};
    // A fixed seed, and plain remainders instead of the library's distributions, give the same
    // records on every platform, so a failing round can be run again by its number.
    std::mt19937 random(7);
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        const std::string lineEnd = round % 2 == 0 ? "\n" : "\r\n";
        std::vector<std::string> lines;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            lines.push_back(pieces[random() % pieces.size()]);
        }
        std::string bytes;
        for (const std::string& line : lines) {
            bytes += line + lineEnd;
        }
        // Some files end without a line end; an empty last line is then no line.
        if (random() % 3 == 0 && !bytes.empty()) {
            // Takes off the last line end, one byte or two. When the last line was empty, nothing
            // of it is left: "12", "" becomes "12\n", which is one line, so the model drops it
            // too.
            bytes.resize(bytes.size() - lineEnd.size());
            if (lines.back().empty()) {
                lines.pop_back();
            }
        }
        // The model: each record's row, its key the first line of the field's value.
        std::vector<std::optional<std::string>> values;
        RecordRowBuilder builder;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool more = builder.Add(lines[i]);
            // A record ends when the builder wants no more lines or when the file ends without a
            // separator. A separator as the very last line meets both conditions but still gives
            // one row, and a file without lines gives none.
            if (!more || i + 1 == lines.size()) {
                const RecordRow row = builder.Take();
                const DataField* field = row.Field("v");
                // Only the first line counts as the key: "12\nabc" sorts as "12". Without a line
                // break, find gives npos and substr keeps the whole value. A null field stays
                // apart from an empty value, as the two rank differently.
                values.push_back(
                    field ? std::optional(field->value.substr(0, field->value.find('\n')))
                          : std::nullopt);
            }
        }
        // The first condition is needed because all_of also holds when every value is empty or
        // missing, and such a column does not count as numeric.
        const bool numeric =
            std::ranges::any_of(values, [](const auto& v) { return v && !v->empty(); }) &&
            std::ranges::all_of(values, [](const auto& v) {
                return !v || v->empty() || SortPass::ParseNumber(*v).has_value();
            });
        const auto rank = [](const std::optional<std::string>& v) {
            return !v ? 2 : v->empty() ? 1 : 0;
        };
        std::vector<std::uint32_t> expected(values.size());
        std::iota(expected.begin(), expected.end(), 1U);
        // Stable, so that equal keys keep file order, as the pass promises.
        std::ranges::stable_sort(expected, [&](std::uint32_t a, std::uint32_t b) {
            const auto& x = values[a - 1];
            const auto& y = values[b - 1];
            // Past this test both values exist and are not empty, so they can be dereferenced
            // below. Two empty or two missing values compare as equal here.
            if (rank(x) != rank(y) || rank(x) != 0) {
                return rank(x) < rank(y);
            }
            return numeric ? *SortPass::ParseNumber(*x) < *SortPass::ParseNumber(*y)
                           : UpperAscii(*x) < UpperAscii(*y);
        });
        const std::string path = dir.Write("random.sdf", bytes);
        // Blocks of 1 to 13 bytes split separators, headers and "\r\n" at every position. As 13 is
        // odd and the line end changes each round, every size meets both styles within 26 rounds.
        const std::size_t blockSize = 1 + static_cast<std::size_t>(round % 13);
        SortPass pass(path, nullptr, {false, "v"}, false, blockSize);
        WaitForEnd(pass);
        ASSERT_EQ(pass.Now(), RecordPass::State::Done);
        ASSERT_EQ(pass.Order(), expected) << "round " << round << ": " << bytes;
    }
}

TEST(RecordTable, SortByTitleAndAFailedOrStoppedPassLeavesNoOrderAndTellsWhy) {
    TempDir dir;
    // Folded, the titles sort as a, b, C, which is 3, 1, 2. By plain bytes 'C' would come first.
    const std::string path = dir.Write("titles.sdf", "b\n$$$$\nC\n$$$$\na\n$$$$\n");
    int ends = 0;
    SortPass byTitle(path, nullptr, {true, {}}, false, InputFile::kDefaultBlockSize,
                     {nullptr, [&] { ++ends; }});
    WaitForEnd(byTitle);
    // Stopping a pass that has already ended must change nothing: the order and the state stay,
    // and the end is not told a second time.
    byTitle.Stop();
    EXPECT_EQ(byTitle.Order(), (std::vector<std::uint32_t>{3, 1, 2}));
    EXPECT_EQ(byTitle.Now(), RecordPass::State::Done);
    EXPECT_EQ(byTitle.Failure(), nullptr);
    EXPECT_EQ(ends, 1);

    // A file that cannot be opened does not throw from the constructor; the pass ends as failed
    // and keeps the reason.
    SortPass missing(dir.Path("missing.sdf"), nullptr, {false, "v"}, false);
    WaitForEnd(missing);
    EXPECT_EQ(missing.Now(), RecordPass::State::Failed);
    EXPECT_EQ(MessageOf(missing.Failure()), "File not found");
    EXPECT_TRUE(missing.Order().empty());

    // A progress notice that cannot find memory fails the pass as a read would; a stop does not.
    std::string many;
    // About 389,000 bytes, or some 95 blocks of 4096, so that the pass has progress to tell before
    // it ends.
    for (int i = 0; i < 20'000; ++i) {
        many += "r\n> <v>\n" + std::to_string(i) + "\n\n$$$$\n";
    }
    const std::string manyPath = dir.Write("many.sdf", many);
    SortPass outOfMemory(manyPath, nullptr, {false, "v"}, false, 4096,
                         {[] { throw std::bad_alloc(); }, nullptr});
    WaitForEnd(outOfMemory);
    EXPECT_EQ(outOfMemory.Now(), RecordPass::State::Failed);
    EXPECT_EQ(MessageOf(outOfMemory.Failure()), "Out of memory");
    EXPECT_TRUE(outOfMemory.Order().empty());

    // These are declared before the pass that refers to them, so they are destroyed after it.
    std::mutex mutex;
    std::condition_variable progressed;
    bool started = false;
    SortPass stopped(manyPath, nullptr, {false, "v"}, false, 4096,
                     {[&] {
                          const std::lock_guard lock(mutex);
                          started = true;
                          progressed.notify_all();
                      },
                      nullptr});
    {
        std::unique_lock lock(mutex);
        // Waits for the first progress, so that the stop meets a pass that has begun, not one that
        // has yet to start.
        ASSERT_TRUE(progressed.wait_for(lock, kPatience, [&] { return started; }));
    }
    stopped.Stop();
    EXPECT_TRUE(stopped.Ended());
    // No exact state is asked for, since the pass may finish just before the stop reaches it. What
    // must hold is that a stop never counts as a failure.
    EXPECT_NE(stopped.Now(), RecordPass::State::Failed);
    EXPECT_EQ(stopped.Failure(), nullptr);
}

// A pass that goes while it runs tells nothing after, not even its end: its owner may be gone. The
// notices are freed with the pass's thread, once it ended.
TEST(RecordTable, APassGoneWhileItRunsTellsNothingAfter) {
    TempDir dir;
    std::string records;
    // Seven million bytes in blocks of 4096 are about 1,700 reads, so the pass should still be
    // running when it is dropped after its first progress.
    for (int i = 0; i < 1'000'000; ++i) {
        records += "r\n$$$$\n";
    }
    const std::string path = dir.Write("long.sdf", records);
    // Shared by the test and both notices, and atomic because the pass's thread and the test's
    // thread touch it at the same time.
    struct Told {
        std::atomic<bool> ownerGone = false;
        std::atomic<bool> after = false;
        std::atomic<bool> progressed = false;
        std::promise<void> started;
    };
    // Goes with the last copy of the notices.
    struct Freed {
        std::promise<void> freed;
        ~Freed() { freed.set_value(); }
    };
    const auto told = std::make_shared<Told>();
    auto freedWith = std::make_shared<Freed>();
    std::future<void> started = told->started.get_future();
    std::future<void> freed = freedWith->freed.get_future();
    // The notices hold the only copies of freedWith. Braces evaluate from left to right, so the
    // first lambda copies the pointer before the second moves it away. The test keeps none, or the
    // freed signal could not come while it waits.
    auto pass =
        std::make_unique<SortPass>(path, nullptr, SortColumn{true, {}}, false, 4096,
                                   RecordPass::Notices{[told, freedWith] {
                                                           // The exchange lets only the first progress through;
                                                           // setting the promise a second time would throw
                                                           // inside the notice.
                                                           if (!told->progressed.exchange(true)) {
                                                               told->started.set_value();
                                                           }
                                                       },
                                                       [told, freedWith = std::move(freedWith)] {
                                                           // Records whether the owner was already gone when
                                                           // the end was told. A pass that ends before that
                                                           // leaves false, so an early finish does not fail the
                                                           // test.
                                                           told->after = told->ownerGone.load();
                                                       }});
    ASSERT_EQ(started.wait_for(kPatience), std::future_status::ready);
    // Set before the reset, so that an end told during or after it is caught.
    told->ownerGone = true;
    pass.reset();
    // Once the notices are freed, neither can run again, so the value checked next is final.
    ASSERT_EQ(freed.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(told->after);
}

// A source that holds every read until released: the asker never waits for it, the chunk asked
// for last is read first, and a failure marks its chunk alone.
TEST(RecordTable, FeedNeverWaitsReadsTheLastAskedFirstAndKeepsFailuresWithTheirChunk) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::int64_t> reads;
    FeedWaiter waiter;
    // Refers to the locals above, which are declared before the feed and so outlive it. Each call
    // notes its chunk first and then blocks, so the test can see that a read has begun while its
    // result is still held back.
    const auto source = [&](std::int64_t first, const std::stop_token&) {
        std::unique_lock lock(mutex);
        reads.push_back(first);
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        if (first == 65) {
            throw EInOutError(kAccessDenied);
        }
        if (first == 129) {
            throw std::bad_alloc();
        }
        // The first chunk is full with 64 rows, while the one at 193 has three, records 193 to
        // 195, as at the end of a file.
        return std::vector<RecordRow>(first == 1 ? 64 : 3, RecordRow{"t", {}, {}, false});
    };
    RecordRowFeed feed([&] { return RecordRowFeed::Source(source); }, waiter.Notice());
    feed.Ask(1);
    {
        std::unique_lock lock(mutex);
        // The read of chunk 1 must have begun before the other asks, so that these queue up behind
        // it and their order can be seen. Chunk 193 is asked for twice but read once.
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return !reads.empty(); }));
    }
    for (const std::int64_t first : {65, 193, 129, 193}) {
        feed.Ask(first);
    }
    // Returns at once and empty although a read is under way, which shows that taking does not
    // wait either.
    EXPECT_TRUE(feed.TakeRead().empty());
    {
        const std::lock_guard lock(mutex);
        // Changed under the mutex, so the source cannot miss it between checking the flag and
        // going to sleep.
        released = true;
    }
    changed.notify_all();
    RecordRowCache cache;
    for (int seen = 0; cache.Find(1) == std::nullopt || cache.Find(65) == std::nullopt ||
                       cache.Find(129) == std::nullopt || cache.Find(193) == std::nullopt;) {
        ASSERT_TRUE(waiter.WaitPast(seen));
        // The count is taken before the chunks. A chunk that arrives in between is either picked
        // up now or leaves a newer notice that wakes the next round.
        seen = waiter.Notices();
        for (RowChunk& chunk : feed.TakeRead()) {
            cache.Add(std::move(chunk));
        }
    }
    // What was taken once is not handed out again.
    EXPECT_TRUE(feed.TakeRead().empty());
    EXPECT_EQ(reads, (std::vector<std::int64_t>{1, 129, 193, 65}));
    EXPECT_NE(cache.Find(64)->row, nullptr);
    // Record 70 lies in the chunk that starts at 65, and the failure of that read stands for its
    // records, while chunks 1 and 193 keep their rows.
    EXPECT_EQ(*cache.Find(70)->failure, "File access denied");
    EXPECT_EQ(*cache.Find(129)->failure, "Out of memory");
    EXPECT_NE(cache.Find(195)->row, nullptr);
    // Past the rows a chunk holds, the file ended: no row and no failure.
    EXPECT_EQ(cache.Find(196)->row, nullptr);
    EXPECT_EQ(cache.Find(196)->failure, nullptr);
    // Record 257 starts a chunk that nobody asked for. Having no value means "not read", unlike
    // the held but empty answer for 196.
    EXPECT_EQ(cache.Find(257), std::nullopt);
}

} // namespace
