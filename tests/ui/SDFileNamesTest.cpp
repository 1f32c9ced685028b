// The one list of names that open as SD files, held against the SD dialog and the MIME types.
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "MainTestSupport.h"
#include "SDFileNames.h"

namespace {

QSet<QString> Listed() {
    QSet<QString> endings;
    for (const std::string_view ending : kSDFileEndings) {
        endings.insert(QString::fromLatin1(ending.data(), qsizetype(ending.size())));
    }
    return endings;
}

// The endings of "*.ending" patterns among texts.
QSet<QString> PatternEndings(const QString& text) {
    QSet<QString> endings;
    const QRegularExpression pattern(QStringLiteral(R"re(\*(\.[^\s;)"*]+))re"));
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
        endings.insert(match.captured(1));
    }
    return endings;
}

TEST(SDFileNames, TheMimeTypesGlobTheListedNames) {
    QFile types(QStringLiteral(SDVIEW_MIME_TYPES));
    ASSERT_TRUE(types.open(QIODevice::ReadOnly));
    QString globs;
    const QRegularExpression glob(QStringLiteral(R"re(<glob pattern="([^"]*)")re"));
    for (const QRegularExpressionMatch& match :
         glob.globalMatch(QString::fromUtf8(types.readAll()))) {
        globs += match.captured(1) + u' ';
    }
    EXPECT_EQ(PatternEndings(globs), Listed());
}

using SDFileDialog = maintest::ShownForm;

TEST_F(SDFileDialog, ListsOnlyListedNamesAndAddsTheFirst) {
    auto& dialog = Get<QFileDialog>("OpenDialogSD");
    const QSet<QString> filtered = PatternEndings(dialog.nameFilters().constFirst());
    ASSERT_FALSE(filtered.isEmpty());
    EXPECT_TRUE(Listed().contains(filtered));
    EXPECT_EQ(u'.' + dialog.defaultSuffix(), QString::fromLatin1(kSDFileEndings.front().data()));
}

} // namespace
