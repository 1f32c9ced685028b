// The query's pass: a scan of whole blocks that cuts out only the lines the query needs, the
// record's title, its separator and the headers and values of the fields the query reads, and
// builds each record's row of them by the table's rules.
#include "sd/QueryPass.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "Errors.h"
#include "io/ByteScan.h"
#include "sd/RecordRows.h"
#include "sd/SdGrammar.h"
#include "sd/SortPass.h"
#include "sd/StructureAsker.h"
#include "text/LineView.h"
#include "text/TextRules.h"

namespace {

// Lines that are neither a title, a separator nor a header or value line of a field the query
// reads are passed unread: to the table's rules they are only lines outside those fields.
class QueryScan {
public:
    // Reads from the start of record firstRecord on, at most records of them.
    // kept, where not null, learns each record's atom summary.
    QueryScan(InputFile& file, const RecordQuery& query, MatchSet& matches, StructureAsker* asker,
              std::int64_t firstRecord = 1,
              std::int64_t records = std::numeric_limits<std::int64_t>::max(),
              ScreenStore* kept = nullptr)
        : file_(file), query_(query), matches_(matches), asker_(asker), kept_(kept),
          readsAll_(asker != nullptr), builder_(query.RowKeep()), record_(firstRecord - 1),
          recordsLeft_(records) {
        for (const std::string& name : query.FieldNames()) {
            headers_.push_back(DataHeaderTag(name));
        }
        eventByte_ = headers_.empty() ? RecordSeparator.front() : '<';
    }

    // ends has every record held answered before it returns; else a scan within runs of records
    // goes on to the next run, the file placed at its first record, and ends with End.
    void Run(const std::stop_token& stop, bool ends = true) {
        for (;;) {
            if (stop.stop_requested()) {
                throw ECancelled();
            }
            if (recordsLeft_ == 0) {
                Publish(ends);
                return;
            }
            const std::string_view held = file_.Held();
            const std::size_t lastEnd =
                held.empty() ? std::string_view::npos : file_.FindLastLineEnd(held);
            if (lastEnd != std::string_view::npos) {
                file_.ConsumeThroughLineEnd(TakeLinesThrough(held, lastEnd));
                Publish();
            } else if (held.size() > RecordRowBuilder::kMaxLineBytes) {
                TakeLongLine();
            } else if (!file_.ReadMore()) {
                break;
            }
        }
        // The file's last line has no line end.
        if (const std::string_view last = TableLine(file_.Held()); !last.empty() && Needed(last)) {
            Take(last);
        }
        file_.SkipToEnd();
        if (inRecord_) {
            EndRecord();
        }
        Publish(ends);
    }

    // The next run of records to read, from the start of firstRecord.
    void Within(std::int64_t firstRecord, std::int64_t records) {
        record_ = firstRecord - 1;
        recordsLeft_ = records;
        mode_ = Mode::Title;
        inRecord_ = false;
    }
    void End() { Publish(true); }
    // Whether the run read every record it wanted; the file then stands at the next one.
    bool RunRead() const { return recordsLeft_ == 0; }

    // The records read so far.
    std::int64_t Records() const { return record_; }

private:
    enum class Mode { Title, Scan, Value };

    // The whole lines held up to the line end at lastEnd, or up to the end of the last record
    // wanted; returns the line end it took lines through, so that the file is left at the start
    // of the record after.
    std::size_t TakeLinesThrough(std::string_view held, std::size_t lastEnd) {
        const std::string_view whole = held.substr(0, lastEnd);
        std::size_t pos = 0;
        while (pos <= lastEnd && recordsLeft_ > 0) {
            std::size_t lineStart = pos;
            if (mode_ == Mode::Scan && !readsAll_) {
                const std::size_t event = NextEvent(whole, pos);
                if (event == ByteScan::npos) {
                    return lastEnd;
                }
                const std::size_t before = file_.FindLastLineEnd(held.substr(pos, event - pos));
                if (before != std::string_view::npos) {
                    lineStart = file_.LineStartAfter(pos + before);
                }
            }
            const std::size_t lineEnd = file_.FindLineEnd(held, lineStart);
            const std::string_view line = TableLine(held.substr(lineStart, lineEnd - lineStart));
            pos = lineEnd >= lastEnd ? lastEnd + 1 : file_.LineStartAfter(lineEnd);
            if (Needed(line)) {
                Take(line);
                if (recordsLeft_ == 0) {
                    return std::min(lineEnd, lastEnd);
                }
            }
        }
        return lastEnd;
    }

    // A line longer than the table reads stands as the table's reading has it: the separator
    // where it holds one, else the line every view refuses.
    static std::string_view TableLine(std::string_view line) {
        if (line.size() <= RecordRowBuilder::kMaxLineBytes) {
            return line;
        }
        return IsSeparatorLine(line) ? RecordSeparator : LineView::kRefusedLine;
    }

    // The next line, too long to hold, passed at scan speed.
    void TakeLongLine() {
        const bool separator = file_.PassLine({RecordSeparator}).front();
        const std::string_view line = separator ? RecordSeparator : LineView::kRefusedLine;
        if (Needed(line)) {
            Take(line);
        }
        Publish();
    }

    // The next separator, or the next header of a field the query reads, in text from from on.
    std::size_t NextEvent(std::string_view text, std::size_t from) const {
        while (from < text.size()) {
            const std::size_t hit =
                ByteScan::FindEitherByte(text.substr(from), RecordSeparator.front(), eventByte_);
            if (hit == ByteScan::npos) {
                return ByteScan::npos;
            }
            const std::string_view rest = text.substr(from + hit);
            // The byte after '<' tells most headers apart without a call to compare.
            if (rest.starts_with(RecordSeparator) ||
                std::ranges::any_of(headers_, [rest](const std::string& header) {
                    return rest.size() >= header.size() && rest[1] == header[1] &&
                           rest.starts_with(header);
                })) {
                return from + hit;
            }
            from += hit + 1;
        }
        return ByteScan::npos;
    }

    // Whether a line the scan would pass ends the record or starts a field the query reads.
    bool Needed(std::string_view line) const {
        if (readsAll_ || mode_ != Mode::Scan || IsSeparatorLine(line)) {
            return true;
        }
        const std::optional<std::string_view> name = DataFieldName(line);
        return name && Reads(*name);
    }

    bool Reads(std::string_view name) const {
        return std::ranges::find(query_.FieldNames(), name) != query_.FieldNames().end();
    }

    // The builder tells the line's kind by the table's rules; the scan only needs to know
    // whether the next line may still be part of a value the query reads: up to the empty line
    // or the next header that ends the value.
    void Take(std::string_view line) {
        inRecord_ = true;
        if (!builder_.Add(line)) {
            EndRecord();
            return;
        }
        const std::optional<std::string_view> name =
            mode_ == Mode::Title ? std::nullopt : DataFieldName(line);
        if (name) {
            mode_ = Reads(*name) ? Mode::Value : Mode::Scan;
        } else if (mode_ != Mode::Value || line.empty()) {
            mode_ = Mode::Scan;
        }
    }

    void EndRecord() {
        ++record_;
        --recordsLeft_;
        if (asker_ != nullptr) {
            RecordRow row = builder_.Take();
            AtomSummary summary;
            const std::optional<bool> decided =
                query_.Decided(row, record_, asker_->Covered(record_), &summary);
            if (kept_ != nullptr && !query_.Question().patterns.empty()) {
                kept_->Keep(record_, summary);
            }
            asker_->Hold(record_, decided, std::move(row));
        } else if (query_.Matches(builder_.Take(), record_)) {
            matched_.push_back(static_cast<std::uint32_t>(record_));
        }
        inRecord_ = false;
        mode_ = Mode::Title;
    }

    // Records held for the asker count as read once they are answered: at the end, or once
    // enough are held for the helpers to be kept busy.
    void Publish(bool last = false) {
        if (asker_ != nullptr && (last || asker_->Full())) {
            asker_->AskHeld(
                [this](const StructureAsker::Held& held, const StructureAnswer* answer) {
                    if (answer != nullptr ? query_.Matches(held.row, held.record, answer)
                                          : *held.decided) {
                        matched_.push_back(static_cast<std::uint32_t>(held.record));
                    }
                },
                last);
        }
        const std::optional<std::int64_t> held =
            asker_ != nullptr ? asker_->FirstHeld() : std::nullopt;
        matches_.Add(held ? *held - 1 : record_, matched_);
        matched_.clear();
    }

    InputFile& file_;
    const RecordQuery& query_;
    MatchSet& matches_;
    StructureAsker* asker_;
    ScreenStore* kept_;
    // Every line goes to the builder, for the molfile.
    bool readsAll_;
    std::vector<std::string> headers_;
    char eventByte_;
    RecordRowBuilder builder_;
    Mode mode_ = Mode::Title;
    bool inRecord_ = false;
    std::int64_t record_;
    std::int64_t recordsLeft_;
    std::vector<std::uint32_t> matched_;
};

} // namespace

// The query, its oracle and its match set, on the pass's thread.
class QueryPass::Matcher final : public RecordPass::Work {
public:
    Matcher(RecordQuery query, std::shared_ptr<const RecordIndex> index,
            std::shared_ptr<StructureOracle> oracle, std::shared_ptr<FingerprintStore> learnt,
            std::shared_ptr<ScreenStore> kept, const MatchSet* within)
        : query_(std::move(query)), question_(QuestionOf(query_, learnt != nullptr)),
          index_(std::move(index)), oracle_(std::move(oracle)), learnt_(std::move(learnt)),
          kept_(std::move(kept)), within_(within != nullptr ? within->Numbers(0, within->Count())
                                                            : std::vector<std::uint32_t>()),
          refining_(within != nullptr) {}

    void Prepare() override;
    void Read(InputFile& file, const std::stop_token& stop) override;
    void Finish(const std::stop_token& /*stop*/) override { matches_.Finish(); }
    // Refining tells its share by the runs of records read; the offset of its seeks would not.
    std::optional<int> PercentAt(std::uint64_t offset, std::uint64_t size) const override {
        if (refining_) {
            return runsPercent_;
        }
        return size > 0 ? std::optional<int>(WholePercent(offset, size)) : std::nullopt;
    }
    const MatchSet& Matches() const { return matches_; }
    const StructureCounts& Structures() const { return structureCounts_; }

private:
    // The query's question; it wants fingerprints where there is a store to keep them.
    static StructureQuestion QuestionOf(const RecordQuery& query, bool learning) {
        StructureQuestion question = query.Question();
        question.fingerprints = learning && !question.patterns.empty();
        return question;
    }
    void ScanWithin(InputFile& file, const std::vector<std::uint32_t>& records,
                    StructureAsker* asker, const std::stop_token& stop);
    // The records the summaries kept may match, where they are kept for the whole file and
    // reading only those is quicker; none for a whole pass.
    std::optional<std::vector<std::uint32_t>> KeptCandidates(InputFile& file) const;
    const RecordIndex* UsableIndex(const InputFile& file) const {
        return index_ && file.Identity() == index_->Identity() ? index_.get() : nullptr;
    }

    const RecordQuery query_;
    const StructureQuestion question_;
    const std::shared_ptr<const RecordIndex> index_;
    const std::shared_ptr<StructureOracle> oracle_;
    const std::shared_ptr<FingerprintStore> learnt_;
    const std::shared_ptr<ScreenStore> kept_;
    // The records a refining pass reads, ascending.
    const std::vector<std::uint32_t> within_;
    // Set too where the pass reads only the candidates of the summaries kept.
    bool refining_ = false;
    int runsPercent_ = 0;
    MatchSet matches_;
    StructureCounts structureCounts_;
};

QueryPass::QueryPass(const std::string& path, RecordQuery query,
                     std::shared_ptr<const RecordIndex> index, std::size_t blockSize,
                     std::shared_ptr<StructureOracle> oracle, Notices notices,
                     std::shared_ptr<FingerprintStore> learnt, std::shared_ptr<ScreenStore> kept)
    : RecordPass(path, blockSize,
                 std::make_unique<Matcher>(std::move(query), std::move(index), std::move(oracle),
                                           std::move(learnt), std::move(kept), nullptr),
                 std::move(notices)) {}

QueryPass::QueryPass(const std::string& path, RecordQuery query,
                     std::shared_ptr<const RecordIndex> index, const MatchSet& within,
                     std::size_t blockSize, std::shared_ptr<StructureOracle> oracle,
                     Notices notices, std::shared_ptr<FingerprintStore> learnt)
    : RecordPass(path, blockSize,
                 std::make_unique<Matcher>(std::move(query), std::move(index), std::move(oracle),
                                           std::move(learnt), nullptr, &within),
                 std::move(notices)) {}

const QueryPass::Matcher& QueryPass::Matching() const {
    return static_cast<const Matcher&>(Result());
}

const MatchSet& QueryPass::Matches() const {
    return Matching().Matches();
}

const QueryPass::StructureCounts& QueryPass::Structures() const {
    return Matching().Structures();
}

bool QueryPass::RefineIsQuicker(const MatchSet& within, const RecordIndex& index, bool compressed) {
    const std::optional<std::int64_t> total = index.Total();
    if (compressed || !total || *total == 0) {
        return false;
    }
    constexpr std::size_t kBatch = std::size_t{1} << 16;
    std::uint64_t runs = 0;
    std::uint32_t last = 0;
    for (std::size_t from = 0; from < within.Count(); from += kBatch) {
        for (const std::uint32_t record : within.Numbers(from, kBatch)) {
            runs += record == last + 1 && last != 0 ? 0 : 1;
            last = record;
        }
    }
    const std::uint64_t fileBytes = index.Identity().size;
    const std::uint64_t recordBytes = fileBytes / static_cast<std::uint64_t>(*total);
    return runs * RecordIndex::kLandmarkSpacing + within.Count() * recordBytes < fileBytes;
}

// Each run of consecutive records is one seek through the index and one scan.
void QueryPass::Matcher::ScanWithin(InputFile& file, const std::vector<std::uint32_t>& records,
                                    StructureAsker* asker, const std::stop_token& stop) {
    const RecordIndex* const usable = UsableIndex(file);
    // One scan for all runs, so that the helpers answer whole batches, not a run at a time.
    QueryScan scan(file, query_, matches_, asker);
    // The record the file stands at the start of; 0 where not known.
    std::int64_t at = 0;
    for (std::size_t run = 0; run < records.size();) {
        std::size_t end = run + 1;
        while (end < records.size() && records[end] == records[end - 1] + 1) {
            ++end;
        }
        if (SkipToRecordFrom(file, usable, at, records[run]) != records[run]) {
            break;
        }
        scan.Within(records[run], static_cast<std::int64_t>(end - run));
        scan.Run(stop, false);
        at = scan.RunRead() ? std::int64_t(records[end - 1]) + 1 : 0;
        run = end;
        runsPercent_ = WholePercent(run, records.size());
    }
    scan.End();
}

std::optional<std::vector<std::uint32_t>>
QueryPass::Matcher::KeptCandidates(InputFile& file) const {
    const RecordIndex* const usable = UsableIndex(file);
    if (!kept_ || question_.patterns.empty() || usable == nullptr ||
        !kept_->Completes(file.Identity())) {
        return std::nullopt;
    }
    // The compression is known once the first bytes are read; a compressed file's seeks decode.
    file.ReadMore();
    if (file.Compressed() != Compression::None || usable->Total() != kept_->Count()) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> candidates =
        kept_->Candidates([this](const AtomSummary& summary) { return query_.MayMatch(summary); });
    // A record passed by costs a search for its separator, a small share of what the whole pass
    // spends on it (its row with its molfile, its atoms counted), so the candidates are read
    // unless they are most of the file.
    if (candidates.size() * 2 > std::size_t(kept_->Count())) {
        return std::nullopt;
    }
    return candidates;
}

void QueryPass::Matcher::Prepare() {
    if (!question_.Empty()) {
        if (!oracle_) {
            throw EStructureQuery("The query asks of the molecules, and no structure helper "
                                  "answers here");
        }
        oracle_->Check(question_);
    }
}

void QueryPass::Matcher::Read(InputFile& file, const std::stop_token& stop) {
    if (learnt_) {
        learnt_->Hold(file.Identity());
    }
    if (kept_) {
        kept_->Hold(file.Identity());
    }
    std::optional<StructureAsker> asker;
    if (!question_.Empty()) {
        asker.emplace(*oracle_, structureCounts_, stop,
                      question_.fingerprints ? learnt_.get() : nullptr);
    }
    if (index_ && file.Identity() == index_->Identity()) {
        index_->ShareAccessPoints(file);
    }
    StructureAsker* const asking = asker ? &*asker : nullptr;
    if (refining_) {
        ScanWithin(file, within_, asking, stop);
    } else if (const std::optional<std::vector<std::uint32_t>> candidates = KeptCandidates(file)) {
        refining_ = true;
        ScanWithin(file, *candidates, asking, stop);
    } else {
        QueryScan scan(file, query_, matches_, asking, 1, std::numeric_limits<std::int64_t>::max(),
                       kept_.get());
        scan.Run(stop);
        if (kept_) {
            kept_->Complete(scan.Records());
        }
    }
}
