// The status line's texts.
#include "StatusText.h"

#include <QLocale>
#include <algorithm>

#include "text/TextRules.h"

namespace {

// Negative numbers become 0 before the cast, which would otherwise turn -1 into
// 18446744073709551615.
QString Grouped(std::int64_t number) {
    return QString::fromStdString(
        WithThousands(static_cast<std::uint64_t>(std::max<std::int64_t>(number, 0))));
}

QString RecordTotal(std::int64_t total) {
    return Grouped(total) + (total == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

// A command that found nothing before or after the record on show left it on show.
QString NoteText(const ShownState& shown) {
    // Called only with a note set: the default branch below takes whatever note is left, and would
    // word None as a failed search too.
    if (shown.kind != ShownState::Kind::Record) {
        return QStringLiteral("No record found");
    }
    QString text;
    switch (shown.note) {
    case ShownState::Note::NoRecordBefore:
        text = QStringLiteral("No record before ");
        break;
    case ShownState::Note::NoMatchAfter:
        text = QStringLiteral("No match after ");
        break;
    default:
        text = QStringLiteral("No match before ");
        break;
    }
    // Without a positive record number the text ends in words instead: "No match after this
    // record".
    return text + (shown.record > 0 ? QStringLiteral("record ") + Grouped(shown.record)
                                    : QStringLiteral("this record"));
}

QString ShownText(const ShownState& shown, const std::optional<std::int64_t>& recordTotal) {
    // The note goes first because the kind still describes the record left on show, and its usual
    // text would hide that the command found nothing.
    if (shown.note != ShownState::Note::None) {
        return NoteText(shown);
    }
    switch (shown.kind) {
    case ShownState::Kind::Nothing:
        return {};
    case ShownState::Kind::Record:
        // A record found by a search has a number only where the index gave it one.
        if (shown.record <= 0) {
            return shown.matchedHeader ? QStringLiteral("Record found")
                                       : QStringLiteral("Next record");
        }
        return QStringLiteral("Record ") + Grouped(shown.record) +
               (recordTotal ? QStringLiteral(" of ") + Grouped(*recordTotal) : QString());
    case ShownState::Kind::NoRecordFound:
        return QStringLiteral("No record found");
    case ShownState::Kind::NoSuchRecord:
        // Printed without Grouped, which would show a negative number as 0: asking for -3 reads
        // "No record -3: records are numbered from 1".
        return QStringLiteral("No record ") + QString::number(shown.record) +
               QStringLiteral(": records are numbered from 1");
    case ShownState::Kind::NoLinesAsked:
        return QStringLiteral("No lines asked for");
    case ShownState::Kind::Lines:
        return QStringLiteral("Lines ") + Grouped(shown.firstLine) + QStringLiteral(" to ") +
               Grouped(shown.lastLine);
    case ShownState::Kind::FileEnded:
        return QStringLiteral("End of file") +
               (recordTotal ? QStringLiteral(": ") + RecordTotal(*recordTotal) : QString());
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return {};
}

// A command that did not run to its end says why, so the line is never left blank after one, and
// how far it got.
QString StoppedText(const StatusFacts& facts) {
    QString text;
    if (facts.outcome.kind == CommandOutcome::Kind::Failed) {
        text = QStringLiteral("Stopped: ") + CommandRunner::ErrorBoxText(facts.outcome.message);
    } else if (!facts.fileSize || *facts.fileSize == 0) {
        text = QStringLiteral("Cancelled");
    } else {
        // The size is known and not zero here, so there is a whole to take the percentage of;
        // otherwise the branch above leaves the figure out.
        const int percent = WholePercent(facts.readOffset, *facts.fileSize);
        text = QStringLiteral("Cancelled at %1 %").arg(percent);
    }
    // Lines that arrived before the stop are counted after either wording, for example "Cancelled
    // at 43 % (200 lines on show)".
    if (facts.fileOpen && facts.linesOnShow > 0) {
        text += QStringLiteral(" (%1 %2 on show)")
                    .arg(Grouped(static_cast<std::int64_t>(facts.linesOnShow)),
                         facts.linesOnShow == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    }
    return text;
}

// In the units the open dialogs list sizes in.
QString DataSize(std::uint64_t bytes) {
    // The locale is fixed to English, so the number format does not follow the system's settings.
    return QLocale(QLocale::English).formattedDataSize(qint64(bytes));
}

QString CompressionName(Compression compression) {
    switch (compression) {
    case Compression::None:
        return {};
    case Compression::Gzip:
        return QStringLiteral("gzip");
    case Compression::Zstd:
        return QStringLiteral("zstd");
    case Compression::Bzip2:
        return QStringLiteral("bzip2");
    case Compression::Xz:
        return QStringLiteral("xz");
    }
    return {};
}

QString SizeText(const StatusFacts& facts) {
    // Needs fileSize to be set; StatusText checks it before calling.
    QString text = DataSize(*facts.fileSize);
    if (facts.compression == Compression::None) {
        return text;
    }
    text += u' ' + CompressionName(facts.compression);
    // The content's size may still be unknown, in which case the text ends at the compression's
    // name, as in "152.59 MiB gzip".
    if (facts.contentSize) {
        text += QStringLiteral(", ") + DataSize(*facts.contentSize) + QStringLiteral(" content");
    }
    return text;
}

} // namespace

// Said beside the total it is counted in.
QString BeingWrittenText(const StatusFacts& facts) {
    const ShownState& shown = facts.shown;
    // These are the cases in which ShownText adds the total when it is known: a numbered record
    // and the end of the file, both without a note. A change to one must be made in the other, or
    // the remark stands beside no total.
    const bool totalShown = shown.note == ShownState::Note::None &&
                            ((shown.kind == ShownState::Kind::Record && shown.record > 0) ||
                             shown.kind == ShownState::Kind::FileEnded);
    if (!facts.recordBeingWritten || !facts.recordTotal || !totalShown) {
        return {};
    }
    // With record 7 being written, showing record 7 gives "Record 7 of 7 (being written)", while
    // showing record 6 gives "Record 6 of 7 (record 7 being written)".
    if (shown.kind == ShownState::Kind::Record && shown.record == *facts.recordBeingWritten) {
        return QStringLiteral(" (being written)");
    }
    return QStringLiteral(" (record ") + Grouped(*facts.recordBeingWritten) +
           QStringLiteral(" being written)");
}

// The three texts are filled independently, and one with nothing to tell stays empty. A command
// that failed or was cancelled is told of even when no file is open; everything else needs an open
// file.
StatusLine StatusText(const StatusFacts& facts) {
    StatusLine line;
    if (facts.outcome.kind != CommandOutcome::Kind::Done) {
        line.text = StoppedText(facts);
    } else if (facts.fileOpen) {
        line.text = ShownText(facts.shown, facts.recordTotal) + BeingWrittenText(facts);
        // The place among the matches goes in front, as in "Match 2 of 9 · Record 6 of 100". With
        // a note set it is left out, since the text then tells of a search that found nothing.
        if (facts.match && facts.shown.note == ShownState::Note::None) {
            line.text = QStringLiteral("Match ") + Grouped(std::int64_t(facts.match->place)) +
                        QStringLiteral(" of ") + Grouped(std::int64_t(facts.match->count)) +
                        QStringLiteral(" \u00B7 ") + line.text;
        }
    }
    if (facts.fileOpen && facts.indexPercent) {
        line.progress = QStringLiteral("Indexing ") + QString::number(*facts.indexPercent) +
                        QStringLiteral(" %");
    }
    // Comes after the percentage so that a failure replaces it when both are set.
    if (facts.fileOpen && facts.indexFailure) {
        line.progress =
            QStringLiteral("Indexing stopped: ") + CommandRunner::ErrorBoxText(*facts.indexFailure);
    }
    if (facts.fileOpen && facts.fileSize) {
        line.size = SizeText(facts);
    }
    return line;
}
