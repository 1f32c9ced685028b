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

QString ShownText(const ShownState& shown, const std::optional<std::int64_t>& recordTotal) {
    switch (shown.kind) {
    case ShownState::Kind::Nothing:
        return {};
    case ShownState::Kind::Record:
        // A search counts no records on its way, so a record it found has no number.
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
        return QStringLiteral("End of file");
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
    if (facts.fileSize) {
        line.size = QLocale(QLocale::English)
                        .formattedDataSize(qint64(*facts.fileSize), 1, QLocale::DataSizeSIFormat);
    }
    return line;
}
