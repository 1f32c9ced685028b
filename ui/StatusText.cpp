// The status line's texts.
#include "StatusText.h"

#include <QLocale>
#include <algorithm>

#include "TextRules.h"

namespace {

QString Grouped(std::int64_t number) {
    return QString::fromStdString(
        WithThousands(static_cast<std::uint64_t>(std::max<std::int64_t>(number, 0))));
}

QString RecordTotal(std::int64_t total) {
    return Grouped(total) + (total == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

// A command that found nothing before the record on show left it on show.
QString NoteText(const ShownState& shown) {
    const QString before = shown.note == ShownState::Note::NoRecordBefore
                               ? QStringLiteral("No record before ")
                               : QStringLiteral("No match before ");
    if (shown.kind != ShownState::Kind::Record) {
        return QStringLiteral("No record found");
    }
    return before + (shown.record > 0 ? QStringLiteral("record ") + Grouped(shown.record)
                                      : QStringLiteral("this record"));
}

QString ShownText(const ShownState& shown, const std::optional<std::int64_t>& recordTotal) {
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
    case ShownState::Kind::Lines:
        return QStringLiteral("Lines ") + Grouped(shown.firstLine) + QStringLiteral(" to ") +
               Grouped(shown.lastLine);
    case ShownState::Kind::FileEnded:
        return QStringLiteral("End of file") +
               (recordTotal ? QStringLiteral(": ") + RecordTotal(*recordTotal) : QString());
    }
    return {};
}

} // namespace

StatusLine StatusText(const StatusFacts& facts) {
    if (!facts.fileOpen) {
        return {};
    }
    StatusLine line;
    line.text = ShownText(facts.shown, facts.recordTotal);
    if (facts.indexPercent) {
        line.progress = QStringLiteral("Indexing ") + QString::number(*facts.indexPercent) +
                        QStringLiteral(" %");
    }
    if (facts.fileSize) {
        line.size = QLocale(QLocale::English)
                        .formattedDataSize(qint64(*facts.fileSize), 1, QLocale::DataSizeSIFormat);
    }
    return line;
}
