// Saving records: the format by name, the reader placed at each record, the new file committed
// at the end.
#include "sd/SaveRecords.h"

#include <array>
#include <filesystem>

#include "Errors.h"
#include "io/NewFile.h"
#include "io/OutputSinks.h"
#include "sd/RecordCopy.h"
#include "sd/SdGrammar.h"
#include "text/TextRules.h"

namespace {

// The size test comes first because the subtraction would wrap for a text shorter than ending, and
// substr would then throw.
bool EndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

} // namespace

SaveFormat SaveFormatFor(std::string_view name) {
    // Only the last part of the path counts, upper-cased so that the endings compare in any case.
    // With "set.sdf.gz", .GZ is taken off and gives Gzip, and the .SDF left over gives an SD file.
    const std::string upper = UpperAscii(std::filesystem::path(name).filename().string());
    static constexpr std::array<std::pair<std::string_view, Compression>, 4> kCompressions{{
        {".GZ", Compression::Gzip},
        {".ZST", Compression::Zstd},
        {".BZ2", Compression::Bzip2},
        {".XZ", Compression::Xz},
    }};
    std::string_view rest = upper;
    SaveFormat format;
    for (const auto& [ending, compression] : kCompressions) {
        if (EndsWith(rest, ending)) {
            format.compression = compression;
            rest.remove_suffix(ending.size());
            // One compression ending at most is taken off: "a.sdf.gz.xz" leaves "A.SDF.GZ", which
            // no test below accepts, so the name is refused.
            break;
        }
    }
    if (EndsWith(rest, ".SDF") || EndsWith(rest, ".SD")) {
        return format;
    }
    // Tables are written plain only, so "a.csv.gz" falls through to the error.
    if (format.compression == Compression::None && EndsWith(rest, ".CSV")) {
        return {SaveFormat::Kind::Csv, Compression::None};
    }
    if (format.compression == Compression::None && EndsWith(rest, ".TSV")) {
        return {SaveFormat::Kind::Tsv, Compression::None};
    }
    throw EWriteError("Choose a name that ends in .sdf, .sd (either may be followed by .gz, .zst, "
                      ".bz2 or .xz), .csv or .tsv");
}

SavedSource::SavedSource(const std::string& source, const RecordIndex* index, std::size_t blockSize,
                         const std::function<void()>& observer)
    : reader_(blockSize), index_(index) {
    reader_.Assign(source);
    reader_.Reset();
    reader_.SetReadObserver([observer](std::uint64_t, std::uint64_t) { observer(); });
    identity_ = reader_.Identity();
    // Without an identity to compare, or with a different one, the index's places may not fit this
    // file, so records are then found without it.
    if (index_ != nullptr && (!identity_ || index_->Identity() != *identity_)) {
        index_ = nullptr;
    }
    if (index_ != nullptr) {
        index_->ShareAccessPoints(reader_);
    }
}

void SavedSource::PlaceAt(std::int64_t wanted) {
    // Reading on pays unless a landmark lies between here and wanted. Standing at record 10 with
    // 500 wanted, a landmark at 400 is worth the jump, one at 8 is not. A record asked for twice
    // running lies behind current_, so the reader is placed anew.
    const bool readOn =
        wanted >= current_ && (index_ == nullptr || index_->LandmarkFor(wanted).record <= current_);
    if (!readOn) {
        current_ = SkipToRecord(reader_, index_, wanted);
    }
    for (; current_ < wanted && !reader_.AtEnd(); ++current_) {
        reader_.SkipPastLineContaining(RecordSeparator);
    }
    // The count alone is not enough: in a file of three records that ends with its separator line,
    // current_ reaches 4 although no fourth record follows.
    if (current_ != wanted || reader_.AtEnd()) {
        throw EWriteError("Record " + std::to_string(wanted) + " is not in the file");
    }
    // The caller reads the record: the reader then stands at the next.
    ++current_;
}

SavedRecords SaveSdRecords(const std::string& source, const RecordIndex* index,
                           const std::vector<std::int64_t>& records, const std::string& target,
                           const SaveProgress& progress, std::size_t blockSize) {
    // A name that cannot be used is refused before the source is opened or a new file begun.
    const SaveFormat format = SaveFormatFor(target);
    if (format.kind != SaveFormat::Kind::Sd) {
        throw EWriteError(
            "Records are saved as an SD file: choose a name that ends in .sdf or .sd");
    }
    SavedRecords saved;
    // The observer refers to saved, which is therefore declared before the reader that calls it.
    SavedSource from(source, index, blockSize, [&] { progress(saved.records); });
    NewFile file(target, from.Identity());
    const std::unique_ptr<ByteSink> sink = MakeSink(format.compression, file);
    for (const std::int64_t wanted : records) {
        from.PlaceAt(wanted);
        const CopiedRecord copied = CopyRecord(from.File(), *sink);
        sink->Write(ClosingOf(copied, from.File().LineFeedEnds()));
        ++saved.records;
        progress(saved.records);
    }
    // Finish comes before Commit so that what a compressor still holds back reaches the file. An
    // exception earlier on, from progress too, skips the Commit and leaves the target unreplaced.
    sink->Finish();
    file.Commit();
    saved.bytes = file.BytesWritten();
    return saved;
}

namespace {

// Gathers copied bytes, refusing more than the copy takes.
class TextSink : public ByteSink {
public:
    void Write(std::string_view bytes) override {
        // Tested before appending, so the text never outgrows the limit; exactly 16 MiB still
        // passes.
        if (text_.size() + bytes.size() > kMaxCopiedRecordBytes) {
            throw EWriteError("The records chosen hold more than " +
                              WithThousands(kMaxCopiedRecordBytes >> 20) +
                              " MiB of text, more than a copy takes: save them with Save "
                              "Records As instead");
        }
        text_.append(bytes);
    }
    void Finish() override {}
    // Moves the text out rather than copying it, so it is called once, after the last Write.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

} // namespace

std::string SdTextOf(const std::string& source, const RecordIndex* index,
                     const std::vector<std::int64_t>& records, const SaveProgress& progress,
                     std::size_t blockSize) {
    std::int64_t copied = 0;
    SavedSource from(source, index, blockSize, [&] { progress(copied); });
    TextSink sink;
    // The same steps as in SaveSdRecords, which keeps the copied text equal to the bytes a plain
    // save writes.
    for (const std::int64_t wanted : records) {
        from.PlaceAt(wanted);
        const CopiedRecord record = CopyRecord(from.File(), sink);
        sink.Write(ClosingOf(record, from.File().LineFeedEnds()));
        ++copied;
        progress(copied);
    }
    return sink.Take();
}
