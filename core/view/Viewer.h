// One run's state (the input file, the record buffer and the record index) and the viewing
// operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sd/RecordIndex.h"
#include "sd/RecordNumberPass.h"
#include "text/InputFile.h"
#include "text/LineView.h"
#include "view/OpenFileIndex.h"
#include "view/TextTail.h"

// The record buffer: the lines of one record in one byte store, as far as the view will take them.
using PSType = LinesForView;

// What the last operation put on show, for the window's status line.
struct ShownState {
    enum class Kind {
        Nothing,
        Record,
        NoRecordFound,
        NoSuchRecord,
        Lines,
        NoLinesAsked,
        FileEnded
    };
    // Why an operation left the record on show as it was.
    enum class Note { None, NoRecordBefore, NoMatchBefore, NoMatchAfter };
    Kind kind = Kind::Nothing;
    Note note = Note::None;
    // The record's number counted from the file's start; 0 when not known. For NoSuchRecord, the
    // number asked for.
    std::int64_t record = 0;
    // The numbers, from 1, of the first and last line shown by ReadNextText.
    std::int64_t firstLine = 0;
    std::int64_t lastLine = 0;
    // After a search, the view index of the matching header line; its value line follows.
    std::optional<std::size_t> matchedHeader;
};

class Viewer {
public:
    explicit Viewer(std::size_t blockSize = InputFile::kDefaultBlockSize,
                    std::uint64_t landmarkSpacing = RecordIndex::kLandmarkSpacing);
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    InputFile& File() { return file_; }
    // Closes the file open before, ignoring a failure to close it, then assigns path and opens it.
    void Open(const std::string& path);
    // Closes the file; a failure to close is ignored, as nothing is left to do with it.
    void Close();

    // Shows the record that follows the file's position.
    void ReadNextEntry(LineView& view);
    // Shows record number numberText, counted from the file's start.
    void GotoRecord(LineView& view, std::string_view numberText);
    // Loads the rest of the record that follows the file's position into the record buffer, after
    // the lines it holds; from a line the view could not take on, the rest is only passed.
    void ReadNextEntryroot1();
    void FreeRecordBuffer();
    // Shows the next record whose field fieldNameText has a value line holding contentText,
    // both ignoring ASCII case; from the file's start, or from the lines on show.
    void FindEntry(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                   bool fromStart);
    // Shows at most displayText lines after skipping skipText lines from the file's start;
    // an empty text is replaced by its default ("0", "100") for the caller's field.
    void ReadNextText(LineView& view, std::string& skipText, std::string& displayText);

    // Moves among the records as "Go!" does. Before the record on show: the one before it, or,
    // with no record on show, the last record that starts before the file's position; before
    // record 1 there is none, and the view stays.
    void PreviousRecord(LineView& view);
    void FirstRecord(LineView& view);
    // Through the index once its pass has ended, waiting for the pass where one runs.
    void LastRecord(LineView& view);
    // The same for the newest record: the last whose separator was written already.
    void NewestRecord(LineView& view);
    // Shows the last displayText lines of the file, as ReadNextText shows lines; asked again, it
    // reads on from where it stopped while the file stands there, as tail -f does, and never
    // waits for bytes still to come. A pipe's tail begins with the lines on show.
    void FollowText(LineView& view, std::string& displayText);
    // The search of FindEntry in the records after the lines on show, and in those before the
    // record on show (before the file's end when none is), the last of them first. A search
    // back that finds none leaves the view and the file as they were.
    void FindNext(LineView& view, std::string_view fieldNameText, std::string_view contentText);
    void FindPrevious(LineView& view, std::string_view fieldNameText, std::string_view contentText);

    // Cleared when an operation starts, so a failed one leaves Kind::Nothing.
    const ShownState& Shown() const { return shown_; }

    // The record index of an SD file: built for the file open from StartIndexing on, built
    // again when a rewind finds the file changed, dropped by Open and Close. onProgress is
    // called on the pass's thread, at every whole percent and at its end.
    void SetIndexProgress(RecordIndexer::Progress onProgress);
    void StartIndexing();
    void StopIndexing();
    // The file grew by appending, its bytes before the old end unchanged, to the version now: the
    // index goes on from where its pass ended, or starts anew where it cannot; nothing while not
    // indexing. A pass still running reads on by itself, and IndexGrownMeanwhile goes on once it
    // ended.
    void IndexGrownFile(const std::optional<FileIdentity>& now);
    void IndexGrownMeanwhile();
    // The file changed otherwise: no index holds for it until a command looks at it again.
    void ForgetVersion();
    std::int64_t IndexPassesFromStart() const { return index_.PassesFromStart(); }
    // The index, while it holds for the file open, as the system tells it now: for commands.
    std::shared_ptr<const RecordIndex> Index() const;
    // The file's records, once the index holds them all.
    std::optional<std::int64_t> RecordTotal() const;
    // What the status line tells of the index, while it holds for the file's version last learnt:
    // by the open or a command, or as the watch told by IndexGrownFile and ForgetVersion. Nothing
    // asks the system, so a painting never waits on the file.
    struct IndexStatus {
        std::optional<std::int64_t> total;
        // The share of the file the pass has read, while it runs.
        std::optional<int> percent;
        // What the pass failed on, as its message.
        std::optional<std::string> failure;
        // The last record, while a writer still writes it.
        std::optional<std::int64_t> beingWritten;
    };
    IndexStatus IndexState() const;
    // Gives the record on show its number from the index where it has none yet and the index
    // has passed its start; the file stays where it stands.
    void NumberRecordOnShow();
    // The same count on a reader and a thread of its own, for the record on show between
    // commands: nothing waits for it. onCounted is called on that thread once it ends.
    void CountRecordOnShow(std::function<void()> onCounted);
    // Gives the record on show the number counted for it, if it is still on show without one;
    // true when it did.
    bool TakeRecordNumber();

private:
    enum class SearchFrom { Start, LinesOnShow, AfterLinesOnShow };
    // A search's match: the view index of its header line, and where its record starts.
    struct Match {
        std::size_t header;
        std::optional<std::uint64_t> start;
    };

    using FindLast = std::function<std::optional<RecordLandmark>(InputFile&, const RecordIndex*)>;

    void Rewind();
    void ShowLast(LineView& view, const FindLast& find);
    void StartTail(const LineView& view, const ShownState& before, std::int32_t count);
    void GoTo(LineView& view, const std::function<std::int64_t()>& wanted);
    void ShowRecordNumbered(LineView& view, std::int64_t wanted);
    std::int64_t RecordBefore(const ShownState& before, std::optional<std::uint64_t> recordStart);

    void Search(LineView& view, std::string_view fieldNameText, std::string_view contentText,
                SearchFrom from);
    std::optional<Match> SearchGuarded(LineView& view, std::string_view fieldNameText,
                                       std::string_view contentText, SearchFrom from, bool& kept);
    std::optional<Match> ShowMatchingRecord(LineView& view, std::string_view upperField,
                                            std::string_view upperContent,
                                            bool recordEnded = false);
    std::optional<std::uint64_t> LastMatchBefore(std::uint64_t limit, std::string_view upperField,
                                                 std::string_view upperContent);
    std::optional<std::uint64_t> LastMatchIn(RecordLandmark from, std::uint64_t limit,
                                             const RecordIndex* index, std::string_view upperField,
                                             std::string_view upperContent);
    void ShowRecordBuffer(LineView& view);
    // Memory exhaustion reaches the user as the family's own failure; whatever the end, the file
    // gives back the memory a long line made it take.
    void Guarded(const std::function<void()>& operation);
    std::string_view NextLineFor(const LineView& view);

    void LearnVersion();
    std::shared_ptr<const RecordIndex> IndexAsKnown() const;
    std::int64_t NumberOfNextRecord() const;
    // The index that can number the record on show: it has none yet, and the index has passed
    // its start.
    std::shared_ptr<const RecordIndex> IndexToNumberOnShow() const;
    void BeginShowing();
    void NoteRecordShown(const LineView& view, std::int64_t number,
                         std::optional<std::uint64_t> start);
    void NoteSearchEnded(const std::optional<Match>& match, const ShownState& before,
                         std::optional<std::uint64_t> startBefore, bool stayedOnShow);
    void NoteLinesShown(const LineView& view, std::string_view skipText,
                        std::string_view displayText);

    InputFile file_;
    PSType recordBuffer_;
    ShownState shown_;
    // The number of the record that starts at the file's position; 0 when not known.
    std::int64_t nextRecord_ = 0;
    // Where the record on show starts, when it was read from the file.
    std::optional<std::uint64_t> recordOnShowStart_;
    OpenFileIndex index_;
    // The file's identity as last learnt; none for a file changed since, or with none.
    std::optional<FileIdentity> known_;
    std::unique_ptr<RecordNumberPass> counting_;
    TextTail tail_;
    // Where the tail stopped reading: from there it reads on.
    std::optional<InputFile::Mark> tailStop_;
};
