// The table's computed columns in the core: a sort by a property and a saved table's property
// columns, both answered molfile by molfile by the structure oracle.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Errors.h"
#include "TempDir.h"
#include "TestText.h"
#include "sd/SortPass.h"
#include "sd/TableExport.h"

namespace {

// Answers each property with the molfile's name line; a name starting "bad" cannot be read.
class NameOracle : public StructureOracle {
public:
    void Check(const StructureQuestion& question) override {
        const std::lock_guard lock(mutex_);
        asked_ = question.properties;
    }
    const std::vector<std::string>& PatternFingerprints() const override { return none_; }
    std::vector<StructureAnswer> Answer(const std::vector<StructureRequest>& requests,
                                        const std::stop_token& /*stop*/) override {
        std::vector<StructureAnswer> answers;
        for (const StructureRequest& request : requests) {
            StructureAnswer answer;
            const std::string name(request.molfile.substr(0, request.molfile.find('\n')));
            if (name.starts_with("bad")) {
                answer.outcome = StructureAnswer::Outcome::Unreadable;
            } else {
                answer.values.assign(asked_.size(), name);
            }
            answers.push_back(answer);
        }
        return answers;
    }
    std::vector<std::string> Asked() {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    const std::vector<std::string> none_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

// A record whose molfile's name line is name; none for a record without a molfile.
std::string Record(const std::string& title, const char* name) {
    std::string record = title + "\n";
    if (name != nullptr) {
        record = std::string(name) + "\n\n\n  0  0  0  0  0  0            999 V2000\nM  END\n";
    }
    return record + "> <f>\n" + title + "\n\n$$$$\n";
}

std::string Records(const std::vector<const char*>& names) {
    std::string bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bytes += Record("r" + std::to_string(i + 1), names[i]);
    }
    return bytes;
}

std::vector<std::uint32_t> SortedBy(const std::string& path, bool descending,
                                    std::shared_ptr<StructureOracle> oracle) {
    SortPass pass(path, nullptr, {false, {}, "mw"}, descending, InputFile::kDefaultBlockSize, {},
                  std::move(oracle));
    EXPECT_TRUE(pass.WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(pass.Now(), RecordPass::State::Done);
    return pass.Order();
}

} // namespace

// Numbers in numeric order either way, records without an answer last in file order; long text
// values that tie in their kept bytes are told apart by their whole value.
TEST(PropertyColumns, SortByAPropertyOrdersByTheOraclesValues) {
    const TempDir dir;
    const std::string numbers =
        dir.Write("numbers.sdf", Records({"10", "9.5", "-1e1", "bad one", nullptr, "9.5", "-2"}));
    const auto oracle = std::make_shared<NameOracle>();
    EXPECT_EQ(SortedBy(numbers, false, oracle), (std::vector<std::uint32_t>{3, 7, 2, 6, 1, 4, 5}));
    EXPECT_EQ(oracle->Asked(), (std::vector<std::string>{"mw"}));
    EXPECT_EQ(SortedBy(numbers, true, oracle), (std::vector<std::uint32_t>{1, 2, 6, 7, 3, 4, 5}));

    const std::string prefix(SortPass::kTextKeyBytes, 'C');
    const std::string later = prefix + "O";
    const std::string earlier = prefix + "N";
    const std::string texts =
        dir.Write("texts.sdf", Records({later.c_str(), "B", earlier.c_str()}));
    EXPECT_EQ(SortedBy(texts, false, oracle), (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST(PropertyColumns, SortByAPropertyWithoutAnOracleFails) {
    const TempDir dir;
    const std::string path = dir.Write("one.sdf", Records({"1"}));
    SortPass pass(path, nullptr, {false, {}, "mw"}, false);
    ASSERT_TRUE(pass.WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(pass.Now(), RecordPass::State::Failed);
    EXPECT_THROW(std::rethrow_exception(pass.Failure()), EStructureQuery);
}

// The property columns follow the field columns; a molecule without an answer leaves its cells
// empty. More records than one batch of molecules.
TEST(PropertyColumns, ASavedTableHoldsThePropertyColumnsAfterTheFields) {
    const TempDir dir;
    std::vector<const char*> names = {"1.5", "bad", nullptr};
    const std::vector<std::string> many(100, "7");
    for (const std::string& name : many) {
        names.push_back(name.c_str());
    }
    const std::string source = dir.Write("source.sdf", Records(names));
    NameOracle oracle;
    std::vector<std::int64_t> records;
    for (std::int64_t record = 1; record <= std::int64_t(names.size()); ++record) {
        records.push_back(record);
    }
    SaveTableRows(source, nullptr, records, {"f"}, dir.Path("out.csv"), [](std::int64_t) {},
                  InputFile::kDefaultBlockSize, {{"mw", "formula"}, &oracle});
    std::string expected = "No.,Title,f,mw,formula\r\n"
                           "1,1.5,r1,1.5,1.5\r\n"
                           "2,bad,r2,,\r\n"
                           "3,r3,r3,,\r\n";
    for (std::size_t record = 4; record <= names.size(); ++record) {
        expected += std::to_string(record) + ",7,r" + std::to_string(record) + ",7,7\r\n";
    }
    EXPECT_EQ(ReadWholeFile(dir.Path("out.csv")), expected);
    EXPECT_EQ(oracle.Asked(), (std::vector<std::string>{"mw", "formula"}));

    EXPECT_THROW(SaveTableRows(source, nullptr, {1}, {}, dir.Path("none.csv"), [](std::int64_t) {},
                               InputFile::kDefaultBlockSize, {{"mw"}, nullptr}),
                 EStructureQuery);
}
