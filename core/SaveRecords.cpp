// Saving records: the format by name, the reader placed at each record, the new file committed
// at the end.
#include "SaveRecords.h"

#include <array>
#include <filesystem>

#include "Errors.h"
#include "NewFile.h"
#include "OutputSinks.h"
#include "RecordCopy.h"
#include "SdGrammar.h"
#include "TextRules.h"

namespace {

// The length test comes first because the subtraction would wrap around for a text shorter than
// the ending.
bool EndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Moves reader to record wanted: on from where it stands when that is nearer than the index's
// landmark before wanted, else from that landmark. current is the record the reader stands at.
void PlaceAtRecord(InputFile& reader, const RecordIndex* index, std::int64_t& current,
                   std::int64_t wanted) {
    // Standing at record 500 and wanting 900, a landmark at 400 means reading on, while one at 800
    // means jumping there. A wanted record behind the reader always goes through SkipToRecord.
    const bool readOn =
        wanted >= current && (index == nullptr || index->LandmarkFor(wanted).record <= current);
    if (!readOn) {
        current = SkipToRecord(reader, index, wanted);
    }
    for (; current < wanted && !reader.AtEnd(); ++current) {
        reader.SkipPastLineContaining(RecordSeparator);
    }
    // The end test matters after the last separator line: current then counts one record more than
    // the file holds.
    if (current != wanted || reader.AtEnd()) {
        throw EWriteError("Record " + std::to_string(wanted) + " is not in the file");
    }
}

} // namespace

SaveFormat SaveFormatFor(std::string_view name) {
    const std::string upper = UpperAscii(std::filesystem::path(name).filename().string());
    static constexpr std::array<std::pair<std::string_view, Compression>, 4> kCompressions{{
        {".GZ", Compression::Gzip},
        {".ZST", Compression::Zstd},
        {".BZ2", Compression::Bzip2},
        {".XZ", Compression::Xz},
    }};
    // A view into upper, shortened in place: "a.sdf.gz" becomes "A.SDF.GZ", then "A.SDF" with Gzip
    // noted.
    std::string_view rest = upper;
    SaveFormat format;
    for (const auto& [ending, compression] : kCompressions) {
        if (EndsWith(rest, ending)) {
            format.compression = compression;
            rest.remove_suffix(ending.size());
            // One compression ending at most is taken off, so "a.sdf.gz.xz" leaves "A.SDF.GZ" and
            // is refused below.
            break;
        }
    }
    if (EndsWith(rest, ".SDF") || EndsWith(rest, ".SD")) {
        return format;
    }
    // A compressed table such as "a.csv.gz" falls through to the refusal.
    if (format.compression == Compression::None && EndsWith(rest, ".CSV")) {
        return {SaveFormat::Kind::Csv, Compression::None};
    }
    if (format.compression == Compression::None && EndsWith(rest, ".TSV")) {
        return {SaveFormat::Kind::Tsv, Compression::None};
    }
    throw EWriteError("Choose a name that ends in .sdf, .sd (either may be followed by .gz, .zst, "
                      ".bz2 or .xz), .csv or .tsv");
}

SavedRecords SaveSdRecords(const std::string& source, const RecordIndex* index,
                           const std::vector<std::int64_t>& records, const std::string& target,
                           const SaveProgress& progress, std::size_t blockSize) {
    // The name is judged before any file is opened, so a refused one costs nothing.
    const SaveFormat format = SaveFormatFor(target);
    if (format.kind != SaveFormat::Kind::Sd) {
        throw EWriteError(
            "Records are saved as an SD file: choose a name that ends in .sdf or .sd");
    }
    InputFile reader(blockSize);
    reader.Assign(source);
    reader.Reset();
    SavedRecords saved;
    reader.SetReadObserver([&](std::uint64_t, std::uint64_t) { progress(saved.records); });
    const std::optional<FileIdentity> identity = reader.Identity();
    // Landmarks of another version of the file would put the reader in the wrong place; without an
    // index, records are found by counting.
    if (index != nullptr && (!identity || index->Identity() != *identity)) {
        index = nullptr;
    }
    if (index != nullptr) {
        index->ShareAccessPoints(reader);
    }
    NewFile file(target, identity);
    const std::unique_ptr<ByteSink> sink = MakeSink(format.compression, file);
    std::int64_t current = 1;
    for (const std::int64_t wanted : records) {
        PlaceAtRecord(reader, index, current, wanted);
        const CopiedRecord copied = CopyRecord(reader, *sink);
        sink->Write(ClosingOf(copied, reader.LineFeedEnds()));
        // CopyRecord has read past the record, so current must follow. For records 5, 6, 5 the
        // second is read straight on, and the third goes back.
        ++current;
        ++saved.records;
        progress(saved.records);
    }
    // The sink must finish before the commit, so that what a compressor still holds gets into the
    // file. An exception before Commit leaves the target unreplaced.
    sink->Finish();
    file.Commit();
    saved.bytes = file.BytesWritten();
    return saved;
}
