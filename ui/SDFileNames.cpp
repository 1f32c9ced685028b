// Which names open as SD files.
#include "SDFileNames.h"

#include <QFileInfo>

namespace {

QString FromLatin1(std::string_view text) {
    // The length is passed along because a string_view need not end in a NUL.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

bool IsSDFileName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    for (const std::string_view ending : kCompressedEndings) {
        if (name.endsWith(FromLatin1(ending), Qt::CaseInsensitive)) {
            name.chop(qsizetype(ending.size()));
            // Only one compressed ending comes off: "x.sdf.gz" is tested as "x.sdf" and matches,
            // "x.sdf.gz.gz" as "x.sdf.gz" and does not.
            break;
        }
    }
    for (const std::string_view ending : kSDFileEndings) {
        if (name.endsWith(FromLatin1(ending), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QString SDDefaultSuffix() {
    return FromLatin1(kSDFileEndings.front().substr(1));
}
